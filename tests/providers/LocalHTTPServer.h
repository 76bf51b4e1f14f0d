/*
 * Serves HTTP/1.1 on a port of the loopback interface that the system picks. Each connection gets
 * its own buffer, and readRequest parses it once a full request has arrived. Every request is
 * recorded in arrival order, then handed to the handler. A reply from the handler is written and
 * the connection closed. With no reply, the socket is kept in m_held, and answerHeld, writeHeld or
 * streamToHeld acts on it later. Sockets delete themselves on disconnect, so the held list uses
 * QPointer and skips the entries that have gone null.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvane::testing {

// A small HTTP/1.1 server on 127.0.0.1 for the transport's tests. Each request is parsed
// (request line, headers, a Content-Length body) and handed to the handler, which answers with
// raw response bytes, or with nothing to hold the connection open unanswered until the test
// calls answerHeld(). Every answer closes its connection.
class LocalHTTPServer {
public:
    // Names and values are kept as they arrived, trimmed, in their original order.
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Matches names without regard to case and returns the first match. It returns nullopt
        // when there is none.
        std::optional<QByteArray> header(const QByteArray& name) const
        {
            for (const auto& [fieldName, value] : headers) {
                if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return std::nullopt;
        }
    };

    using Handler = std::function<std::optional<QByteArray>(const Request&)>;

    // Port 0 lets the system choose a free port, which url() and port() then read from the
    // listening server.
    explicit LocalHTTPServer(Handler handler) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptPending(); });
    }

    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
    }

    quint16 port() const { return m_server.serverPort(); }
    const QList<Request>& requests() const { return m_requests; }
    qsizetype heldCount() const { return m_held.size(); }

    // Answers every connection held so far.
    void answerHeld(const QByteArray& response)
    {
        // The list is emptied before answering. Connections held after this call stay held.
        for (const auto& socket : std::exchange(m_held, {})) {
            if (socket)
                answer(socket, response);
        }
    }

    // Writes to every connection held so far and keeps it open.
    void writeHeld(const QByteArray& bytes)
    {
        // Leaves the connections in the held list, so a later answerHeld can still finish them.
        for (const auto& socket : m_held) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->write(bytes);
        }
    }

    // Keeps writing `chunk` to every connection held so far whenever it has sent what it had,
    // for as long as the peer keeps the connection open: a body without end.
    void streamToHeld(const QByteArray& head, const QByteArray& chunk)
    {
        // Each connection leaves the held list. Its head and first chunk go out now, and every
        // later chunk is written from bytesWritten. A new chunk is written only when less than one
        // chunk is still pending, which keeps the socket's output buffer near two chunks at most.
        for (const auto& socket : std::exchange(m_held, {})) {
            if (!socket)
                continue;
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket = socket.data(), chunk] {
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            });
            socket->write(head);
            socket->write(chunk);
        }
    }

    // The reason phrase is always "Status", and the length always matches the body. For example,
    // response(204) gives "HTTP/1.1 204 Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
    static QByteArray response(int status, const QByteArray& body = {},
                               const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
        for (const auto& [name, value] : headers)
            bytes += name + ": " + value + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        return bytes;
    }

private:
    void acceptPending()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Shared by the readyRead handler, so bytes from separate reads build up until a
            // request is complete.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                readRequest(socket, *buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Returns without effect until both the header block and the whole body declared by
    // Content-Length have arrived. Lines are split on '\n' and then trimmed, which also drops each
    // '\r'. Lines with no colon, or with a colon at position 0, are skipped. For example, with the
    // blank line at offset 100 and Content-Length 5, 109 bytes are needed.
    void readRequest(QTcpSocket* socket, QByteArray& buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Cleared once a request is taken, so the next request on this connection starts from an
        // empty buffer.
        buffer.clear();
        // Recorded before the handler runs, so requests() includes held requests as well.
        m_requests.append(request);
        if (const auto response = m_handler(request))
            answer(socket, *response);
        else
            m_held.append(QPointer<QTcpSocket>(socket));
    }

    // disconnectFromHost closes only after the pending bytes are written, so the whole response
    // reaches the client first.
    static void answer(QTcpSocket* socket, const QByteArray& response)
    {
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace quorvane::testing
