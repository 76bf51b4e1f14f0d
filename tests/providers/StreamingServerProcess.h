#pragma once

#include <QByteArray>
#include <QUrl>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

// A hostile HTTP server in a child process of its own, so that it pushes bytes as fast as the
// loopback takes them and none of its memory counts as the test's: it answers one request with
// `head` and then sends `piece` again and again until `limit` bytes of body have gone out or the
// client closes the connection. Everything it sends is prepared before the fork; the child
// uses nothing but plain system calls.
class StreamingServerProcess {
public:
    StreamingServerProcess(QByteArray head, QByteArray piece, qint64 limit)
        : m_head(std::move(head)), m_piece(std::move(piece))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_child = ::fork();
        if (m_child == 0)
            serve(limit);
        ::close(m_listener);
        m_listener = -1;
    }

    StreamingServerProcess(const StreamingServerProcess&) = delete;
    StreamingServerProcess& operator=(const StreamingServerProcess&) = delete;

    ~StreamingServerProcess()
    {
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }

    bool isRunning() const { return m_child > 0; }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    // The frame of one piece of a chunked body.
    static QByteArray chunk(const QByteArray& data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

private:
    [[noreturn]] void serve(qint64 limit)
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            ::_exit(1);
        // The request head, which is all the client sends.
        char request[8192];
        qsizetype received = 0;
        while (received < static_cast<qsizetype>(sizeof request)) {
            const ssize_t count = ::recv(connection, request + received, sizeof request - received, 0);
            if (count <= 0)
                ::_exit(1);
            received += count;
            if (::memmem(request, received, "\r\n\r\n", 4) != nullptr)
                break;
        }
        if (!sendAll(connection, m_head))
            ::_exit(0);
        for (qint64 sent = 0; sent < limit; sent += m_piece.size()) {
            if (!sendAll(connection, m_piece))
                ::_exit(0);
        }
        ::_exit(0);
    }

    static bool sendAll(int connection, const QByteArray& bytes)
    {
        for (qsizetype offset = 0; offset < bytes.size();) {
            const ssize_t count = ::send(connection, bytes.constData() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            offset += count;
        }
        return true;
    }

    QByteArray m_head;
    QByteArray m_piece;
    int m_listener = -1;
    quint16 m_port = 0;
    pid_t m_child = -1;
};

} // namespace quorvane::testing
