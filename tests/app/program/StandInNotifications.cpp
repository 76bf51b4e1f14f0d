// A desktop notification service for the whole-program tests, of the kind the bus starts only when
// a program first asks for it (dunst, mate-notification-daemon): it answers
// org.freedesktop.Notifications with the given capabilities and writes each notice it is given to
// a file, one line each: the summary, the text (its line breaks as "\n") and the buttons' labels,
// separated by tabs.
//   quorvane_stand_in_notifications <notice file> [capability...]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {

class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    StandInNotifications(QString file, QStringList capabilities)
        : m_file(std::move(file)), m_capabilities(std::move(capabilities))
    {
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return m_capabilities; }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        QStringList labels;
        for (qsizetype i = 1; i < actions.size(); i += 2)
            labels << actions[i];
        QString text = body;
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        QFile notices(m_file);
        if (notices.open(QIODevice::Append | QIODevice::Text))
            notices.write(
                (QStringList{summary, text, labels.join(QLatin1Char(','))}.join(QLatin1Char('\t')) + '\n').toUtf8());
        return replacesId != 0 ? replacesId : ++m_lastId;
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Quorvane tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

private:
    QString m_file;
    QStringList m_capabilities;
    uint m_lastId = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <notice file> [capability...]\n", argv[0]);
        return 2;
    }
    QStringList capabilities;
    for (int i = 2; i < argc; ++i)
        capabilities << QString::fromLocal8Bit(argv[i]);
    StandInNotifications service(QString::fromLocal8Bit(argv[1]), capabilities);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "the notification service's name is taken\n");
        return 1;
    }
    // It ends with its bus, as the desktop's services do, rather than hold the test's output open.
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, [] {
        if (!QDBusConnection::sessionBus().isConnected())
            QCoreApplication::quit();
    });
    busCheck.start(200);
    return QCoreApplication::exec();
}

#include "StandInNotifications.moc"
