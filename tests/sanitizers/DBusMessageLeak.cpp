// Receives one D-Bus call over a private peer connection and, given --leak, never gives back its
// reference to the received message. The sanitized test run checks that the leak check reports
// that message under its suppressions, and nothing without --leak.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTimer>

#include <new>

namespace {

class Receiver final : public QDBusVirtualObject {
public:
    explicit Receiver(bool leak) : m_leak(leak) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (m_leak) {
            // A copy whose storage goes without its destructor: the message is never released.
            void* storage = ::operator new(sizeof(QDBusMessage));
            new (storage) QDBusMessage(message);
            ::operator delete(storage);
        }
        connection.send(message.createReply());
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return true;
    }

private:
    bool m_leak;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Receiver receiver(application.arguments().contains(QStringLiteral("--leak")));
    QDBusServer server(QStringLiteral("unix:tmpdir=") + QDir::tempPath());
    if (!server.isConnected())
        return 2;
    QDBusConnection client = QDBusConnection::connectToPeer(server.address(), QStringLiteral("client"));
    QObject::connect(&server, &QDBusServer::newConnection, &server, [&](const QDBusConnection& connection) {
        QDBusConnection(connection).registerVirtualObject(QStringLiteral("/leak"), &receiver);
        client.asyncCall(QDBusMessage::createMethodCall(QString(), QStringLiteral("/leak"),
                                                        QStringLiteral("local.Leak"), QStringLiteral("Call")));
    });
    QTimer::singleShot(20'000, &application, [] { QCoreApplication::exit(3); });
    const int status = QCoreApplication::exec();
    QDBusConnection::disconnectFromPeer(QStringLiteral("client"));
    return status;
}
