#pragma once

#include "accounts/OAuthError.h"
#include "records/CancellationToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

class QTcpServer;

namespace quorvane {

// What one loopback receiver allows its peers (LoopbackOAuthReceiver).
struct LoopbackOAuthReceiverLimits {
    // Open connections at most, far below the process's descriptors, which the stores and
    // the session bus need as well. A connection that arrives when they are all taken makes
    // room by ending another one (see LoopbackOAuthReceiver::makeRoom()).
    int maximumConnections = 64;
    // A connection that has not sent a complete request head by then is judged on what it
    // sent, as if it had ended there. A browser sends its head at once; one that opens
    // connections ahead keeps an unused one for about ten seconds.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(30);
};

// The temporary HTTP server on 127.0.0.1 to which the provider sends the browser back at the end
// of a sign-in. It answers every request with a small page and hands back the URL of the first
// request with the right path and state; then it stops listening. One receiver serves one
// sign-in. Without a callback, a cancellation or stop() it listens on; but any local process can
// connect to it, so it holds only so many connections at once and gives each one a limited time
// to send its request (Limits).
class LoopbackOAuthReceiver : public QObject {
    Q_OBJECT

public:
    using Limits = LoopbackOAuthReceiverLimits;

    // Listens on 127.0.0.1 at a port the system picks; the redirect URI names `callbackHost`.
    // Throws OAuthError::unableToListen.
    static std::shared_ptr<LoopbackOAuthReceiver> start(const QString& expectedState, const QString& callbackHost,
                                                        const QString& callbackPath, Limits limits = {});

    ~LoopbackOAuthReceiver() override;

    // "http://" + host + ":" + port + path.
    const QString& redirectURI() const { return m_redirectURI; }
    quint16 port() const;
    bool isListening() const;

    // The accepted request's URL: "http://" + host + the request target as received (no port).
    // Fails with OAuthError::cancelled when `cancellation` fires while waiting or the receiver
    // was stopped. Delivered from the event loop, never from inside the call that ended the
    // receiver.
    QCoro::Task<QUrl> waitForCallback(CancellationToken cancellation = {});

    // Ends the receiver with OAuthError::cancelled unless it has ended already.
    void stop();

private:
    using Result = std::variant<QUrl, OAuthError>;
    struct ResultAwaiter;
    class Connection;

    LoopbackOAuthReceiver(QString expectedState, QString callbackHost, QString callbackPath, Limits limits);

    void accept(int descriptor);
    void makeRoom();
    // Reads what has arrived; judges the request once its head is complete, the peer has ended
    // or failed, or `ending` (the connection is to go now). Returns whether it was answered.
    bool receiveRequest(Connection* connection, bool ending);
    void handleRequest(const QByteArray& buffer, Connection* connection);
    void sendResponse(const QString& status, const QString& message, Connection* connection);
    void finish(Result result);

    QString m_redirectURI;
    QTcpServer* m_listener = nullptr;
    QString m_expectedState;
    QString m_callbackHost;
    QString m_callbackPath;
    Limits m_limits;
    // The connections still waiting for their request, oldest first; a connection leaves once
    // it has its reply.
    std::vector<Connection*> m_connections;
    std::coroutine_handle<> m_callbackContinuation;
    std::optional<Result> m_pendingResult;
    bool m_isFinished = false;
};

} // namespace quorvane
