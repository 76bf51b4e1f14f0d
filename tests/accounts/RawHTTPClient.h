#pragma once

#include "support/RunTask.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

#include <sys/socket.h>

namespace quorvane::testing {

// A plain TCP client for the loopback listener: sends bytes as given and collects the reply
// until the server closes the connection.
class RawHTTPClient {
public:
    explicit RawHTTPClient(quint16 port) : m_socket(std::make_unique<QTcpSocket>())
    {
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { m_reply += m_socket->readAll(); });
        QObject::connect(m_socket.get(), &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        m_connected = m_socket->waitForConnected(30000);
    }

    bool isConnected() const { return m_connected; }

    void send(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
        processEventsUntil([&] { return m_socket->bytesToWrite() == 0; }, 30000);
    }

    // Ends the sending side; the reply can still be read.
    void closeWriting() { ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR); }

    // The whole reply, once the server has closed the connection.
    QByteArray reply(int timeoutMs = 30000)
    {
        processEventsUntil([&] { return m_closed; }, timeoutMs);
        m_reply += m_socket->readAll();
        return m_reply;
    }

    bool isClosed() const { return m_closed; }
    const QByteArray& receivedSoFar() const { return m_reply; }

    // What a reply's status line says, e.g. "200 OK".
    static QByteArray status(const QByteArray& reply)
    {
        const qsizetype end = reply.indexOf("\r\n");
        return end < 9 ? QByteArray() : reply.mid(9, end - 9);
    }

    static QByteArray body(const QByteArray& reply)
    {
        const qsizetype end = reply.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : reply.mid(end + 4);
    }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_reply;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace quorvane::testing
