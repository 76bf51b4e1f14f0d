#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace quorvane {

// The running instance's end of the activation channel: accepts "activate" from processes of
// the same user only and calls `onActivate` for each. Started only by the instance that holds
// the single-instance lock, so a socket file left at the path is stale and is replaced.
class ApplicationActivationServer : public QObject {
    Q_OBJECT
public:
    // The user id of the process at the other end of a connected local socket, or nothing when
    // the system does not say.
    using PeerUserReader = std::function<std::optional<uid_t>(qintptr socketDescriptor)>;

    ApplicationActivationServer(QString socketPath, std::function<void()> onActivate,
                                PeerUserReader peerUser = &peerCredentialsUser, QObject* parent = nullptr);
    ~ApplicationActivationServer() override;

    // Prepares the 0700 folder, removes a stale socket and listens; false when it cannot.
    bool listen();
    QString socketPath() const { return m_socketPath; }

    // SO_PEERCRED of the socket.
    static std::optional<uid_t> peerCredentialsUser(qintptr socketDescriptor);

private:
    void acceptPending();
    void readRequest(QLocalSocket* socket);

    QString m_socketPath;
    std::function<void()> m_onActivate;
    PeerUserReader m_peerUser;
    QLocalServer* m_server;
};

} // namespace quorvane
