#include "accounts/LoopbackOAuthReceiver.h"

#include "accounts/LoopbackOAuthRequest.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr qint64 readChunkSize = 32'768;

// Hands each accepted connection over as its bare descriptor.
class DescriptorListener final : public QTcpServer {
public:
    explicit DescriptorListener(std::function<void(int)> accepted, QObject* parent)
        : QTcpServer(parent), m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_accepted(static_cast<int>(descriptor)); }

private:
    std::function<void(int)> m_accepted;
};

} // namespace

// One accepted connection, read and written on its descriptor directly. A QTcpSocket closes its
// descriptor as soon as it reads the end of the peer's stream, so a browser that shuts its
// sending side after the request would never see the page; here the connection stays open for
// the reply until the reply has been written.
class LoopbackOAuthReceiver::Connection final : public QObject {
public:
    enum class Read { data, nothingYet, ended };

    Connection(int descriptor, QObject* parent)
        : QObject(parent), m_descriptor(descriptor),
          m_readable(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)), m_deadline(new QTimer(this))
    {
        m_deadline->setSingleShot(true);
        connect(m_readable, &QSocketNotifier::activated, this, [this] {
            if (onReadable)
                onReadable();
        });
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() override { ::close(m_descriptor); }

    // The deadline for the whole request head, counted from now.
    void startDeadline(std::chrono::milliseconds timeout, std::function<void()> expired)
    {
        m_deadline->setInterval(timeout);
        connect(m_deadline, &QTimer::timeout, this, std::move(expired));
        m_deadline->start();
    }

    // Appends at most `size` bytes that have arrived, without waiting.
    Read read(qint64 size)
    {
        const qsizetype before = buffer.size();
        buffer.resize(before + size);
        ssize_t count;
        do {
            count = ::recv(m_descriptor, buffer.data() + before, static_cast<size_t>(size), 0);
        } while (count < 0 && errno == EINTR);
        buffer.resize(before + std::max<ssize_t>(count, 0));
        if (count > 0)
            return Read::data;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Read::nothingYet;
        // The end of the peer's stream, or a failed connection.
        return Read::ended;
    }

    // Sends `reply` and closes once it is written, failed or out of time. From here on the
    // connection belongs to itself: it may outlive the receiver.
    void reply(QByteArray reply)
    {
        onReadable = nullptr;
        m_readable->setEnabled(false);
        m_deadline->disconnect();
        connect(m_deadline, &QTimer::timeout, this, &Connection::close);
        setParent(nullptr);
        m_unsent = std::move(reply);
        writeSome();
    }

    // What the peer has sent so far.
    QByteArray buffer;
    std::function<void()> onReadable;

private:
    void writeSome()
    {
        while (!m_unsent.isEmpty()) {
            const ssize_t count =
                ::send(m_descriptor, m_unsent.constData(), static_cast<size_t>(m_unsent.size()), MSG_NOSIGNAL);
            if (count > 0) {
                m_unsent.remove(0, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writable) {
                    m_writable = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
                    connect(m_writable, &QSocketNotifier::activated, this, &Connection::writeSome);
                }
                return;
            }
            break;
        }
        close();
    }

    void close()
    {
        if (m_writable)
            m_writable->setEnabled(false);
        m_deadline->stop();
        // What the peer sent beyond its request is read and dropped first: closing with unread
        // bytes resets the connection, and a reset can destroy the reply before the peer reads it.
        char discard[4096];
        for (int i = 0; i < 16 && ::recv(m_descriptor, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {}
        ::shutdown(m_descriptor, SHUT_WR);
        deleteLater();
    }

    int m_descriptor;
    QSocketNotifier* m_readable;
    QSocketNotifier* m_writable = nullptr;
    QTimer* m_deadline;
    QByteArray m_unsent;
};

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
                                                                    const QString& callbackPath, Limits limits)
{
    std::shared_ptr<LoopbackOAuthReceiver> receiver(
        new LoopbackOAuthReceiver(expectedState, callbackHost, callbackPath, limits));
    // Only the IPv4 loopback address, also when the redirect URI says "localhost": nothing
    // outside this machine can reach the listener.
    if (!receiver->m_listener->listen(QHostAddress::LocalHost, 0) || receiver->m_listener->serverPort() == 0)
        throw OAuthError::unableToListen();
    receiver->m_redirectURI = QStringLiteral("http://") + callbackHost + QLatin1Char(':')
                              + QString::number(receiver->m_listener->serverPort()) + callbackPath;
    return receiver;
}

LoopbackOAuthReceiver::LoopbackOAuthReceiver(QString expectedState, QString callbackHost, QString callbackPath,
                                             Limits limits)
    : m_listener(new DescriptorListener([this](int descriptor) { accept(descriptor); }, this)),
      m_expectedState(std::move(expectedState)), m_callbackHost(std::move(callbackHost)),
      m_callbackPath(std::move(callbackPath)), m_limits(limits)
{
    m_limits.maximumConnections = std::max(1, m_limits.maximumConnections);
}

LoopbackOAuthReceiver::~LoopbackOAuthReceiver()
{
    // Connections still waiting for their request go with the receiver, unanswered; those that
    // have their reply close themselves once it is written.
    for (Connection* connection : std::exchange(m_connections, {}))
        delete connection;
}

quint16 LoopbackOAuthReceiver::port() const
{
    return m_listener->serverPort();
}

bool LoopbackOAuthReceiver::isListening() const
{
    return m_listener->isListening();
}

void LoopbackOAuthReceiver::accept(int descriptor)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    if (std::ssize(m_connections) >= m_limits.maximumConnections)
        makeRoom();
    auto* connection = new Connection(descriptor, this);
    m_connections.push_back(connection);
    connection->onReadable = [this, connection] { receiveRequest(connection, false); };
    // A connection that has not sent its head in time is judged on what it sent, as if it had
    // ended there.
    connection->startDeadline(m_limits.headTimeout, [this, connection] { receiveRequest(connection, true); });
    receiveRequest(connection, false);
}

// Every place is taken and one more connection has arrived; one of those open must go. A
// connection whose head has arrived meanwhile is answered first, and may leave by itself.
// Otherwise the one that goes is the connection that has waited longest with part of a head (a
// browser sends its head at once), or else the newest that has sent nothing at all: connections
// that a browser opened ahead, before any flood began, keep their place, while a flood of silent
// connections only ever replaces its own latest ones. The newcomer itself is never the one to
// go, so a browser that connects during a flood gets its chance to send.
void LoopbackOAuthReceiver::makeRoom()
{
    for (Connection* connection : std::vector(m_connections)) {
        if (std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end())
            receiveRequest(connection, false);
    }
    if (std::ssize(m_connections) < m_limits.maximumConnections)
        return;
    const auto partial = std::find_if(m_connections.begin(), m_connections.end(),
                                      [](const Connection* connection) { return !connection->buffer.isEmpty(); });
    receiveRequest(partial != m_connections.end() ? *partial : m_connections.back(), true);
}

bool LoopbackOAuthReceiver::receiveRequest(Connection* connection, bool ending)
{
    for (;;) {
        switch (connection->read(readChunkSize)) {
        case Connection::Read::data:
            if (connection->buffer.size() > LoopbackOAuthRequest::maximumRequestSize) {
                const auto judgement = LoopbackOAuthRequest::tooLarge();
                sendResponse(judgement.status, judgement.message, connection);
                return true;
            }
            if (connection->buffer.contains("\r\n\r\n")) {
                handleRequest(connection->buffer, connection);
                return true;
            }
            continue;
        case Connection::Read::nothingYet:
            if (!ending)
                return false;
            [[fallthrough]];
        case Connection::Read::ended:
            // The peer ended its side, the connection failed or its time is up: what arrived is
            // judged all the same.
            handleRequest(connection->buffer, connection);
            return true;
        }
    }
}

void LoopbackOAuthReceiver::handleRequest(const QByteArray& buffer, Connection* connection)
{
    const auto judgement = LoopbackOAuthRequest::judge(buffer, m_callbackHost, m_callbackPath, m_expectedState);
    sendResponse(judgement.status, judgement.message, connection);
    if (judgement.acceptedURL)
        finish(*judgement.acceptedURL);
}

void LoopbackOAuthReceiver::sendResponse(const QString& status, const QString& message, Connection* connection)
{
    // One reply per connection; nothing it sends afterwards is read.
    std::erase(m_connections, connection);
    connection->reply(LoopbackOAuthRequest::response(status, message));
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
