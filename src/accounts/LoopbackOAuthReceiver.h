#pragma once

#include "accounts/OAuthError.h"
#include "records/CancellationToken.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace quorvane {

// The temporary HTTP server on 127.0.0.1 to which the provider sends the browser back at the end
// of a sign-in. It answers every request with a small page and hands back the URL of the first
// request with the right path and state; then it stops listening. One receiver serves one
// sign-in. It keeps no timer: without a callback, a cancellation or stop() it listens on.
class LoopbackOAuthReceiver : public QObject {
    Q_OBJECT

public:
    // Listens on 127.0.0.1 at a port the system picks; the redirect URI names `callbackHost`.
    // Throws OAuthError::unableToListen.
    static std::shared_ptr<LoopbackOAuthReceiver> start(const QString& expectedState, const QString& callbackHost,
                                                        const QString& callbackPath);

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

    LoopbackOAuthReceiver(QString expectedState, QString callbackHost, QString callbackPath);

    void accept();
    void receiveRequest(QTcpSocket* connection, bool peerEnded);
    void handleRequest(const QByteArray& buffer, QTcpSocket* connection);
    void sendResponse(const QString& status, const QString& message, QTcpSocket* connection);
    void finish(Result result);

    QString m_redirectURI;
    QTcpServer* m_listener = nullptr;
    QString m_expectedState;
    QString m_callbackHost;
    QString m_callbackPath;
    // What each open connection has sent so far; a connection leaves once it has its reply.
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::coroutine_handle<> m_callbackContinuation;
    std::optional<Result> m_pendingResult;
    bool m_isFinished = false;
};

} // namespace quorvane
