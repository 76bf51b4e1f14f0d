#pragma once

// A desktop's tray host on a private session bus, seen from the side of the program's tray item:
// a fake StatusNotifier watcher that takes items the way desktops' watchers do (and loses them the
// way they do), the host's own connection that reads the item and its menu, and a controller with
// one meeting in its menu whose item the host's watcher takes.

#include "app/StatusItemController.h"
#include "platform/StatusNotifierItem.h"
#include "platform/StatusNotifierWire.h"

#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

namespace quorvane::testing {

// The part of org.kde.StatusNotifierWatcher that items speak to.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        m_senders.append(message().service());
        m_sinceRegistration.start();
        if (m_sinceDrop.isValid())
            m_afterDrop.append(m_sinceDrop.elapsed());
        // A shell still starting its tray turns items away.
        if (m_refusals > 0) {
            --m_refusals;
            sendErrorReply(QDBusError::Failed, QStringLiteral("the tray is not ready"));
            return;
        }
        if (m_answerDelay <= 0) {
            m_items.append(service);
            if (m_drops > 0) {
                --m_drops;
                dropLater(service, message().service());
            }
            return;
        }
        // A busy shell reads the item before it lists it and answers. Two registrations of one
        // item under way at once leave this watcher without it: it looks for the item before
        // reading it and lists it after, so each takes the other's place and neither stays.
        setDelayedReply(true);
        const bool overlapping = m_underWay.contains(service);
        m_underWay.append(service);
        m_mostAtOnce = std::max<int>(m_mostAtOnce, int(m_underWay.count(service)));
        if (overlapping)
            m_lost.append(service);
        QTimer::singleShot(m_answerDelay, this, [this, service, bus = connection(), reply = message().createReply()] {
            m_underWay.removeOne(service);
            if (!m_lost.contains(service))
                m_items.append(service);
            else if (!m_underWay.contains(service))
                m_lost.removeAll(service);
            bus.send(reply);
        });
    }
    void RegisterStatusNotifierHost(const QString&) {}

public:
    // How a watcher names an item it announces: GNOME's AppIndicator extension by the item's
    // connection and path, KDE's by the name it registered with and path.
    enum class ItemName { connectionAndPath, serviceAndPath, service };

    // Loses an item it listed, as a shell does now and then, and says so.
    void dropNow(const QString& service)
    {
        m_items.removeOne(service);
        announceDropped(m_senders.last() + QStringLiteral("/StatusNotifierItem"));
    }

    // Announces that an item is no longer listed, as a watcher does.
    void announceDropped(const QString& name)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                         QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                         QStringLiteral("StatusNotifierItemUnregistered"));
        signal << name;
        m_bus->send(signal);
        m_sinceDrop.start();
    }

    QStringList m_items;
    QStringList m_senders;
    // For each registration after a drop was announced, the milliseconds since the last one was:
    // the item cannot have heard of a drop before this watcher announced it, so a registration's
    // pause after the drop is at least the item's own, however slow the machine.
    QList<qint64> m_afterDrop;
    // Since this watcher last took a registration: the item cannot have counted itself listed
    // for longer than this, as it hears of the registration only after.
    QElapsedTimer m_sinceRegistration;
    int m_answerDelay = 0;
    int m_refusals = 0;
    // Registrations taken and then dropped again a moment after the answer, as a shell that fails
    // to read the item does.
    int m_drops = 0;
    ItemName m_dropName = ItemName::connectionAndPath;
    QDBusConnection* m_bus = nullptr;
    // The most registrations of one item under way at once.
    int m_mostAtOnce = 0;

private:
    void dropLater(const QString& service, const QString& sender)
    {
        const QString path = QStringLiteral("/StatusNotifierItem");
        const QString name = m_dropName == ItemName::connectionAndPath ? sender + path
                             : m_dropName == ItemName::serviceAndPath  ? service + path
                                                                       : service;
        QTimer::singleShot(10, this, [this, service, name] {
            m_items.removeOne(service);
            announceDropped(name);
        });
    }

    QStringList m_underWay;
    QStringList m_lost;
    QElapsedTimer m_sinceDrop;
};

// A tray host's own connection to the bus.
class Host {
public:
    Host() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())) {}
    ~Host()
    {
        stopWatching();
        QDBusConnection::disconnectFromBus(connectionName());
    }

    // `objectLater` takes the watcher's name first and puts its object on the bus a moment
    // later, as real watchers do.
    bool startWatching(bool objectLater = false, int answerDelay = 0, int refusals = 0)
    {
        m_watcher = std::make_unique<FakeWatcher>();
        m_watcher->m_bus = &m_bus;
        m_watcher->m_answerDelay = answerDelay;
        m_watcher->m_refusals = refusals;
        const auto exportObject = [this] {
            return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher.get(),
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        };
        if (!objectLater)
            return exportObject() && m_bus.registerService(StatusNotifierItem::watcherService);
        if (!m_bus.registerService(StatusNotifierItem::watcherService))
            return false;
        processEventsUntil([] { return false; }, 400);
        return exportObject();
    }
    void stopWatching()
    {
        if (!m_watcher)
            return;
        m_bus.unregisterService(StatusNotifierItem::watcherService);
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_watcher.reset();
    }
    // The host's process ends without a word and a new one starts: the bus drops the old
    // connection's name, and the new connection has a name of its own.
    void crash()
    {
        m_watcher.reset();
        QDBusConnection::disconnectFromBus(connectionName());
        ++m_generation;
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName());
        // The bus lets go of the old connection's name once it has seen the connection close.
        processEventsUntil(
            [&] { return !m_bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value(); });
    }
    const FakeWatcher* watcher() const { return m_watcher.get(); }
    FakeWatcher* watcher() { return m_watcher.get(); }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Asked without blocking the loop that the item itself answers from.
        QDBusPendingCall pending = m_bus.asyncCall(message);
        processEventsUntil([&] { return pending.isFinished(); }, 30000);
        return pending.reply();
    }
    struct Answers {
        int replies = 0;
        QStringList errors;
    };
    // Sends `count` calls at once, as a host gone wild would, and waits until each is answered
    // (or the deadline passes). The answers are let go as they arrive.
    Answers flood(const QDBusMessage& message, int count)
    {
        Answers answers;
        int finished = 0;
        for (int i = 0; i < count; ++i) {
            auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message));
            QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                             [&](QDBusPendingCallWatcher* answer) {
                                 ++finished;
                                 if (answer->isError())
                                     answers.errors.append(answer->error().message());
                                 else
                                     ++answers.replies;
                                 answer->deleteLater();
                             });
        }
        processEventsUntil([&] { return finished == count; }, 120000);
        return answers;
    }
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

private:
    QString connectionName() const { return QStringLiteral("fake-tray-host-%1").arg(m_generation); }

    int m_generation = 0;
    QDBusConnection m_bus;
    std::unique_ptr<FakeWatcher> m_watcher;
};

inline const DBusMenuLayoutItem* titled(const DBusMenuLayoutItem& parent, const QString& label)
{
    for (const DBusMenuLayoutItem& child : parent.children)
        if (child.properties.value(QStringLiteral("label")).toString() == label)
            return &child;
    return nullptr;
}

// A controller with one meeting in its menu, and a host whose watcher has taken its item.
class TrayOnBus {
public:
    TrayOnBus();

    bool registerItem()
    {
        return item && host.startWatching() && processEventsUntil([&] { return item->isRegistered(); }, 30000);
    }

    QDBusMessage callItem(const QString& method, const QVariantList& arguments)
    {
        return host.call(item->serviceName(), QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.kde.StatusNotifierItem"), method, arguments);
    }
    QDBusMessage callMenu(const QString& method, const QVariantList& arguments)
    {
        return host.call(item->serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                         method, arguments);
    }
    QString introspect(const QString& path)
    {
        const QDBusMessage reply =
            host.call(item->serviceName(), path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                      QStringLiteral("Introspect"), {});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }
    DBusMenuLayoutItem layout()
    {
        const QDBusMessage reply = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        DBusMenuLayoutItem root;
        if (reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    }

    int reads = 0;
    std::vector<StatusMenuCommand> performed;
    std::unique_ptr<StatusItemController> controller;
    StatusNotifierItem* item = nullptr;
    Host host;

private:
    StatusMenuState m_state;
};

} // namespace quorvane::testing
