/*
 * Tests the activation server: a request from the same user runs its callback once per request,
 * other or unknown peers and any other message are refused without an answer, a leftover file at
 * the socket path does not stop a new server, and bad runtime folders give no socket path. Each
 * test builds a Served fixture, whose temporary runtime folder yields the socket path, and starts
 * a server there whose callback counts activations. listen() must succeed before any client
 * connects. Since a client request blocks, requestWhileServing runs it on another thread while
 * this thread turns the event loop.
 */
#include "platform/ApplicationActivationChannel.h"
#include "platform/ApplicationActivationServer.h"

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace quorvane;
using quorvane::testing::processEventsUntil;
using namespace std::chrono_literals;

namespace {

// The client blocks, so it runs on another thread while this one serves the socket.
bool requestWhileServing(const QString& path)
{
    // std::launch::async forces a new thread; a deferred future would run the blocking request
    // here, where the server could never answer it.
    auto answer =
        std::async(std::launch::async, [path] { return ApplicationActivationChannel::requestActivation(path, 30s); });
    processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30000);
    // If the 30000 ms loop ran out, get() still blocks until the request's own 30 s wait ends.
    return answer.get();
}

struct Served {
    QTemporaryDir runtime;
    int activations = 0;
    // Members initialize in declaration order, so runtime exists before its path is used here; the
    // dereference expects socketPath to accept the temporary folder's absolute path.
    QString path = *ApplicationActivationChannel::socketPath(runtime.path());
};

} // namespace

TEST(ApplicationActivationServer, ASameUserRequestActivatesOnceAndIsAnswered)
{
    Served served;
    ApplicationActivationServer server(served.path, [&] { ++served.activations; });
    ASSERT_TRUE(server.listen());

    struct stat folder {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(served.runtime.path() + QStringLiteral("/com.zentrel.Quorvane")).constData(), &folder),
        0);
    // Masking with 07777 keeps the permission and setuid/setgid/sticky bits, so 0700 means
    // owner-only access and no special bits.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    EXPECT_TRUE(requestWhileServing(served.path));
    EXPECT_TRUE(processEventsUntil([&] { return served.activations == 1; }));
    EXPECT_TRUE(requestWhileServing(served.path));
    EXPECT_TRUE(processEventsUntil([&] { return served.activations == 2; }));
}

TEST(ApplicationActivationServer, AnotherUserOrAnUnknownPeerIsRefused)
{
    // geteuid() + 1 is a user other than this one; nullopt is a peer whose user could not be told.
    // The third constructor argument gives each connection's user from its socket descriptor.
    const std::optional<uid_t> peers[] = {::geteuid() + 1, std::nullopt};
    for (const auto& peer : peers) {
        Served served;
        ApplicationActivationServer server(
            served.path, [&] { ++served.activations; }, [peer](qintptr) { return peer; });
        ASSERT_TRUE(server.listen());
        EXPECT_FALSE(requestWhileServing(served.path));
        // One pass lets any activation already queued run before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(served.activations, 0);
    }
}

TEST(ApplicationActivationServer, AnythingButTheOneWordIsDropped)
{
    Served served;
    ApplicationActivationServer server(served.path, [&] { ++served.activations; });
    ASSERT_TRUE(server.listen());
    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray("activate now\n"), QByteArray(64, 'a')}) {
        QLocalSocket socket;
        socket.connectToServer(served.path);
        ASSERT_TRUE(socket.waitForConnected(30000));
        socket.write(request);
        socket.flush();
        // The server closes each such connection; reaching the unconnected state and reading
        // nothing shows it closed without answering.
        EXPECT_TRUE(processEventsUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 30000))
            << request.constData();
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(served.activations, 0);
}

TEST(ApplicationActivationServer, AStaleSocketIsReplacedAndNothingListensWithoutARuntimeFolder)
{
    Served served;
    {
        ApplicationActivationServer crashed(served.path, [] {});
        ASSERT_TRUE(crashed.listen());
    }
    // A socket file left behind by an instance that ended.
    QFile(served.path).open(QIODevice::WriteOnly);
    ApplicationActivationServer server(served.path, [&] { ++served.activations; });
    ASSERT_TRUE(server.listen());
    EXPECT_TRUE(requestWhileServing(served.path));

    EXPECT_FALSE(ApplicationActivationChannel::socketPath(QString{}));
    EXPECT_FALSE(ApplicationActivationChannel::socketPath(QStringLiteral("relative/run")));
    // One slash and 120 characters make a folder too long to yield a socket path.
    EXPECT_FALSE(ApplicationActivationChannel::socketPath(QStringLiteral("/") + QString(120, QLatin1Char('r'))));
    EXPECT_FALSE(ApplicationActivationChannel::requestActivation(served.runtime.path() + QStringLiteral("/none"), 1s));
}
