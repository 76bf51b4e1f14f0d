/*
 * Derives the activation socket's path from a runtime directory and, as a client, sends the
 * request word plus a newline, then reads back one short line. It uses raw POSIX calls only.
 * Descriptor closes the socket on every early return. Each read waits through waitFor for whatever
 * is left of one overall deadline.
 */
#include "platform/ApplicationActivationChannel.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane::ApplicationActivationChannel {

namespace {

// Owns one descriptor and closes it when destroyed; a negative value, as ::socket gives on
// failure, is left alone. Copying is deleted so the descriptor is closed once.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// True once the descriptor has one of `events`, false when the deadline passes or poll fails. Each
// turn recomputes the time left, so a poll interrupted by EINTR resumes with only the remaining
// milliseconds.
bool waitFor(int descriptor, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

std::optional<QString> socketPath(const QString& runtimeDirectory)
{
    if (runtimeDirectory.isEmpty() || QDir::isRelativePath(runtimeDirectory))
        return std::nullopt;
    const QString path = QDir::cleanPath(runtimeDirectory) + QStringLiteral("/com.zentrel.Quorvane/activation");
    // sun_path must also hold the terminating zero, so the encoded path has to be strictly shorter
    // than it.
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return std::nullopt;
    return path;
}

std::optional<QString> sessionSocketPath()
{
    return socketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

bool requestActivation(const QString& path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const QByteArray native = QFile::encodeName(path);
    // Zero-initialised, so the copied bytes stay zero-terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return false;
    // Fails when nothing listens at the path, so with no running instance the answer is false.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    const QByteArray request = QByteArray(requestWord) + '\n';
    qsizetype sent = 0;
    // send may write only part of the buffer, so the loop resumes after the bytes already sent.
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    while (sent < request.size()) {
        const ssize_t written =
            ::send(socket.get(), request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += written;
    }
    QByteArray answer;
    // Stops at a newline, at end of stream, or once 8 bytes are gathered.
    while (answer.size() < 8) {
        if (!waitFor(socket.get(), POLLIN, deadline))
            return false;
        char buffer[8];
        const ssize_t received = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            break;
        answer.append(buffer, received);
        if (answer.contains('\n'))
            break;
    }
    // trimmed drops the newline, so "ok\n" matches while an empty or cut-off answer does not.
    return answer.trimmed() == answerWord;
}

} // namespace quorvane::ApplicationActivationChannel
