#include "accounts/LoopbackOAuthReceiver.h"

#include "accounts/LoopbackOAuthRequest.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace quorvane {

namespace {

constexpr qint64 readChunkSize = 32'768;

} // namespace

// Suspends until the receiver holds a result for its waiter.
struct LoopbackOAuthReceiver::ResultAwaiter {
    LoopbackOAuthReceiver* receiver;

    explicit ResultAwaiter(LoopbackOAuthReceiver* receiver) : receiver(receiver) {}
    ResultAwaiter(const ResultAwaiter&) = delete;
    ResultAwaiter& operator=(const ResultAwaiter&) = delete;

    bool await_ready() const noexcept { return receiver->m_pendingResult.has_value() || receiver->m_isFinished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { receiver->m_callbackContinuation = handle; }
    Result await_resume() const
    {
        if (receiver->m_pendingResult)
            return *std::exchange(receiver->m_pendingResult, std::nullopt);
        // Finished, and the result has gone to an earlier waiter.
        return OAuthError::cancelled();
    }
};

std::shared_ptr<LoopbackOAuthReceiver> LoopbackOAuthReceiver::start(const QString& expectedState,
                                                                    const QString& callbackHost,
                                                                    const QString& callbackPath)
{
    std::shared_ptr<LoopbackOAuthReceiver> receiver(
        new LoopbackOAuthReceiver(expectedState, callbackHost, callbackPath));
    // Only the IPv4 loopback address, also when the redirect URI says "localhost": nothing
    // outside this machine can reach the listener.
    if (!receiver->m_listener->listen(QHostAddress::LocalHost, 0) || receiver->m_listener->serverPort() == 0)
        throw OAuthError::unableToListen();
    receiver->m_redirectURI = QStringLiteral("http://") + callbackHost + QLatin1Char(':') +
                              QString::number(receiver->m_listener->serverPort()) + callbackPath;
    return receiver;
}

LoopbackOAuthReceiver::LoopbackOAuthReceiver(QString expectedState, QString callbackHost, QString callbackPath)
    : m_listener(new QTcpServer(this)), m_expectedState(std::move(expectedState)),
      m_callbackHost(std::move(callbackHost)), m_callbackPath(std::move(callbackPath))
{
    connect(m_listener, &QTcpServer::newConnection, this, &LoopbackOAuthReceiver::accept);
}

LoopbackOAuthReceiver::~LoopbackOAuthReceiver()
{
    // Connections still waiting for their request go with the receiver; those that have their
    // reply close themselves once it is written.
    for (QTcpSocket* connection : m_buffers.keys()) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

quint16 LoopbackOAuthReceiver::port() const
{
    return m_listener->serverPort();
}

bool LoopbackOAuthReceiver::isListening() const
{
    return m_listener->isListening();
}

void LoopbackOAuthReceiver::accept()
{
    while (QTcpSocket* connection = m_listener->nextPendingConnection()) {
        // The connection outlives the receiver only to finish writing its reply.
        connection->setParent(nullptr);
        m_buffers.insert(connection, {});
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { receiveRequest(connection, false); });
        // The peer ended its side or the connection failed: what arrived is judged all the same.
        const auto ended = [this, connection] { receiveRequest(connection, true); };
        connect(connection, &QTcpSocket::readChannelFinished, this, ended);
        connect(connection, &QTcpSocket::errorOccurred, this, ended);
        receiveRequest(connection, false);
    }
}

void LoopbackOAuthReceiver::receiveRequest(QTcpSocket* connection, bool peerEnded)
{
    auto found = m_buffers.find(connection);
    if (found == m_buffers.end())
        return;
    while (connection->bytesAvailable() > 0) {
        found.value().append(connection->read(readChunkSize));
        if (found.value().size() > LoopbackOAuthRequest::maximumRequestSize) {
            const auto judgement = LoopbackOAuthRequest::tooLarge();
            sendResponse(judgement.status, judgement.message, connection);
            return;
        }
        if (found.value().contains("\r\n\r\n")) {
            handleRequest(found.value(), connection);
            return;
        }
    }
    if (peerEnded || connection->state() != QAbstractSocket::ConnectedState)
        handleRequest(found.value(), connection);
}

void LoopbackOAuthReceiver::handleRequest(const QByteArray& buffer, QTcpSocket* connection)
{
    const auto judgement = LoopbackOAuthRequest::judge(buffer, m_callbackHost, m_callbackPath, m_expectedState);
    sendResponse(judgement.status, judgement.message, connection);
    if (judgement.acceptedURL)
        finish(*judgement.acceptedURL);
}

void LoopbackOAuthReceiver::sendResponse(const QString& status, const QString& message, QTcpSocket* connection)
{
    // One reply per connection; nothing it sends afterwards is read.
    m_buffers.remove(connection);
    connection->disconnect(this);
    QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    QObject::connect(connection, &QTcpSocket::errorOccurred, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    connection->write(LoopbackOAuthRequest::response(status, message));
    // Closes once the reply is written.
    connection->disconnectFromHost();
    if (connection->state() == QAbstractSocket::UnconnectedState)
        connection->deleteLater();
}

void LoopbackOAuthReceiver::finish(Result result)
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    m_listener->close();
    m_listener->disconnect(this);
    m_pendingResult = std::move(result);
    if (m_callbackContinuation) {
        QTimer::singleShot(0, this, [this] {
            if (auto waiter = std::exchange(m_callbackContinuation, nullptr))
                waiter.resume();
        });
    }
}

void LoopbackOAuthReceiver::stop()
{
    finish(OAuthError::cancelled());
}

QCoro::Task<QUrl> LoopbackOAuthReceiver::waitForCallback(CancellationToken cancellation)
{
    const auto registration = cancellation.onCancel([this] { finish(OAuthError::cancelled()); });
    Result result = co_await ResultAwaiter(this);
    if (auto* error = std::get_if<OAuthError>(&result))
        throw *error;
    co_return std::get<QUrl>(std::move(result));
}

} // namespace quorvane
