/*
 * Listens on the activation socket, answers each same-user client that sends the request word on a
 * line, and then runs onActivate. listen prepares the folder before binding. acceptPending filters
 * peers through the injected user reader and arms a per-socket timeout. readRequest gathers bytes
 * across readyRead calls in a property on the socket until a whole line has arrived.
 */
#include "platform/ApplicationActivationServer.h"

#include "platform/ApplicationActivationChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// A client that says nothing useful within this time is dropped.
constexpr int requestTimeoutMs = 2000;
// A client that sends this many bytes without a newline is dropped.
constexpr qsizetype longestRequest = 16;

} // namespace

ApplicationActivationServer::ApplicationActivationServer(QString socketPath, std::function<void()> onActivate,
                                                         PeerUserReader peerUser, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_onActivate(std::move(onActivate)),
      m_peerUser(std::move(peerUser)), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &ApplicationActivationServer::acceptPending);
}

ApplicationActivationServer::~ApplicationActivationServer()
{
    m_server->close();
}

std::optional<uid_t> ApplicationActivationServer::peerCredentialsUser(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The whole ucred must be filled; a shorter answer counts as unknown.
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

bool ApplicationActivationServer::listen()
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // EEXIST is accepted; the lstat below decides whether the existing entry may be used.
    if (::mkdir(nativeFolder.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the folder's place, or a folder of
    // another user, makes listen fail.
    if (::lstat(nativeFolder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if (::chmod(nativeFolder.constData(), S_IRWXU) != 0)
        return false;
    // Only the lock holder gets here, so whatever socket is at the path belongs to an instance
    // that has ended.
    QLocalServer::removeServer(m_socketPath);
    // Limits access to the socket to the owning user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(m_socketPath);
}

void ApplicationActivationServer::acceptPending()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Every accepted socket deletes itself once disconnected, however it ends below.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<uid_t> peer = m_peerUser(socket->socketDescriptor());
        // A peer whose user cannot be read is refused like one of another user.
        if (!peer || *peer != ::geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // The timer's context is the socket, so it is dropped with the socket; otherwise it aborts
        // a client still connected after two seconds.
        QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived with the connection are read now rather than waiting for a readyRead.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void ApplicationActivationServer::readRequest(QLocalSocket* socket)
{
    // Appends at most 16 new bytes to what earlier calls stored; e.g. "acti" then "vate\n" give
    // "activate\n".
    const QByteArray received = socket->property("request").toByteArray() + socket->read(longestRequest);
    socket->setProperty("request", received);
    if (!received.contains('\n')) {
        if (received.size() >= longestRequest)
            socket->abort();
        return;
    }
    // Any other line, such as "close\n", is refused without an answer.
    if (received.trimmed() != ApplicationActivationChannel::requestWord) {
        socket->abort();
        return;
    }
    socket->write(QByteArray(ApplicationActivationChannel::answerWord) + '\n');
    socket->flush();
    socket->disconnectFromServer();
    // The window work runs in a later turn of the loop, after the socket is answered.
    QTimer::singleShot(0, this, [this] {
        if (m_onActivate)
            m_onActivate();
    });
}

} // namespace quorvane
