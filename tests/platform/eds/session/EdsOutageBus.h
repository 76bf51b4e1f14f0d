#pragma once

// A message bus of the test's own on which the desktop calendar service starts on demand, as on
// the session bus, and can be taken away: every one of its processes ended at once (as in a
// crash), and its starts made to fail (as when it crashes at every start, or an update removed
// it for a while) until they are allowed again.
//
// It becomes the process's session bus, and the service keeps its sources and calendars in
// folders of the bus's own: it must be made before anything in the process touches the session
// bus. ctest runs every test in a process of its own.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>
#include <utility>

namespace quorvane::testing {

class EdsOutageBus {
public:
    EdsOutageBus()
    {
        // The process's session bus can be set once: a second bus in one process is not made
        // (isUp() is false), and its test fails rather than reading the first bus's service.
        static bool made = false;
        if (std::exchange(made, true))
            return;
        const QString root = m_folder.path();
        for (const char* folder : {"config", "data", "cache", "services"})
            QDir(root).mkpath(QLatin1String(folder));
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
        // The service talks back to the bus that started it; a start fails at once while the
        // service is made unstartable.
        writeFile(QStringLiteral("start-service.sh"),
                  QStringLiteral("#!/bin/sh\n[ -e '%1/unstartable' ] && exit 1\n"
                                 "export DBUS_SESSION_BUS_ADDRESS=\"$DBUS_STARTER_ADDRESS\"\nexec \"$@\"\n")
                      .arg(root));
        const std::pair<const char*, const char*> services[] = {
            {"org.gnome.evolution.dataserver.Sources5", "evolution-source-registry"},
            {"org.gnome.evolution.dataserver.Calendar8", "evolution-calendar-factory"},
            {"org.gnome.evolution.dataserver.AddressBook10", "evolution-addressbook-factory"},
            {"org.gnome.evolution.dataserver.UserPrompter0", "evolution-user-prompter"},
        };
        for (const auto& [name, program] : services) {
            writeFile(QStringLiteral("services/%1.service").arg(QLatin1String(name)),
                      QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/sh %2/start-service.sh /usr/libexec/%3\n")
                          .arg(QLatin1String(name), root, QLatin1String(program)));
        }
        writeFile(QStringLiteral("bus.conf"),
                  QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                 "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                 "<servicedir>%1/services</servicedir><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                      .arg(root));
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + root + "/bus.conf", QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(10'000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning)
            m_daemon.waitForReadyRead(100);
        m_address = m_daemon.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        // The process outlives its bus: the end of the bus is no reason to end the process.
        m_sessionBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (m_sessionBus)
            g_dbus_connection_set_exit_on_close(m_sessionBus, FALSE);
    }

    ~EdsOutageBus()
    {
        if (!isUp())
            return;
        setStartable(false);
        endService();
        m_daemon.terminate();
        m_daemon.waitForFinished(5'000);
        if (m_sessionBus)
            g_object_unref(m_sessionBus);
    }

    EdsOutageBus(const EdsOutageBus&) = delete;
    EdsOutageBus& operator=(const EdsOutageBus&) = delete;

    bool isUp() const { return !m_address.isEmpty(); }

    void setStartable(bool startable)
    {
        QFile flag(m_folder.filePath(QStringLiteral("unstartable")));
        if (startable)
            flag.remove();
        else if (flag.open(QIODevice::WriteOnly))
            flag.close();
    }

    // Ends every process of the calendar service at once, as a crash would, and waits until the
    // bus has seen them go.
    void endService()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        for (const QString& name : bus->registeredServiceNames().value()) {
            const auto pid = bus->servicePid(name);
            if (!name.startsWith(QLatin1Char(':')) || !pid.isValid() || pid_t(pid.value()) == ::getpid())
                continue;
            QFile command(QStringLiteral("/proc/%1/comm").arg(pid.value()));
            const bool ours = command.open(QIODevice::ReadOnly) && command.readAll().startsWith("evolution");
            if (ours)
                ::kill(pid_t(pid.value()), SIGKILL);
        }
        QDeadlineTimer deadline(10'000);
        while (isServiceRunning() && !deadline.hasExpired())
            QThread::msleep(20);
    }

    // Whether any of the service's names has an owner.
    static bool isServiceRunning()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        return bus->isServiceRegistered(QStringLiteral("org.gnome.evolution.dataserver.Sources5")).value()
               || bus->isServiceRegistered(QStringLiteral("org.gnome.evolution.dataserver.Calendar8")).value();
    }

private:
    void writeFile(const QString& name, const QString& text)
    {
        QFile file(m_folder.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
    GDBusConnection* m_sessionBus = nullptr;
};

} // namespace quorvane::testing
