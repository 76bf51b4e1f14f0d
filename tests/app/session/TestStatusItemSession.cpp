// The tray item on a private session bus, seen from the side of a StatusNotifier host: a fake
// watcher that appears only after the program started, reads the item and its menu the way a
// desktop's tray does, and chooses entries in it.

#include "app/StatusItemController.h"
#include "platform/StatusNotifierItem.h"
#include "platform/StatusNotifierWire.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/ResidentMemory.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::drainEvents;
using quorvane::testing::meeting;
using quorvane::testing::processEventsUntil;

namespace {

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
    }

    QStringList m_items;
    QStringList m_senders;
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
        processEventsUntil([&] { return pending.isFinished(); }, 5000);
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

const DBusMenuLayoutItem* titled(const DBusMenuLayoutItem& parent, const QString& label)
{
    for (const DBusMenuLayoutItem& child : parent.children)
        if (child.properties.value(QStringLiteral("label")).toString() == label)
            return &child;
    return nullptr;
}

} // namespace

TEST(StatusItemSession, AWatcherThatAppearsLateTakesTheItemAndItsMenuWorks)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence standup =
        meeting(QStringLiteral("standup"), now.addingTimeInterval(600)).titled(QStringLiteral("Stand_up"));
    standup.meetingURL = QUrl(QStringLiteral("https://meet.example.com/abc"));
    state.upcoming = {standup};
    int reads = 0;
    std::vector<StatusMenuCommand> performed;
    StatusItemController controller(
        {.state =
             [&] {
                 ++reads;
                 return state;
             },
         .perform = [&](StatusMenuCommand command,
                        const std::optional<MeetingOccurrence>&) { performed.push_back(command); },
         .now = [now] { return now; }});
    StatusNotifierItem* item = controller.statusNotifierItem();
    ASSERT_TRUE(item);
    processEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(item->isRegistered());
    EXPECT_FALSE(controller.isShownByTrayHost()) << "no watcher and no X display";

    // The desktop's shell starts its tray after the program.
    Host host;
    ASSERT_TRUE(host.startWatching());
    ASSERT_TRUE(processEventsUntil([&] { return item->isRegistered(); }, 5000))
        << "registered once the watcher appeared";
    EXPECT_EQ(host.watcher()->m_items, QStringList{item->serviceName()});
    EXPECT_TRUE(controller.isShownByTrayHost());
    ASSERT_TRUE(controller.trayIcon());
    EXPECT_FALSE(controller.trayIcon()->isVisible()) << "no second icon beside the host's";

    // The host reads the item as a tray does.
    const QString service = item->serviceName();
    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    const QString itemPath = QStringLiteral("/StatusNotifierItem");
    EXPECT_EQ(host.property(service, itemPath, itemInterface, QStringLiteral("Id")).toString(),
              QStringLiteral("com.zentrel.Quorvane"));
    EXPECT_EQ(host.property(service, itemPath, itemInterface, QStringLiteral("Status")).toString(),
              QStringLiteral("Active"));
    const QString menuPath =
        qvariant_cast<QDBusObjectPath>(host.property(service, itemPath, itemInterface, QStringLiteral("Menu"))).path();
    ASSERT_EQ(menuPath, QStringLiteral("/MenuBar"));
    StatusNotifierPixmaps pixmaps;
    host.property(service, itemPath, itemInterface, QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty()) << "the icon travels as pixels for hosts without the program's theme icon";
    EXPECT_EQ(pixmaps.first().pixels.size(), pixmaps.first().width * pixmaps.first().height * 4);

    // Hosts that build their proxies from the introspection data find every member with the
    // signatures the two interfaces define.
    const auto introspect = [&](const QString& path) {
        const QDBusMessage reply = host.call(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                             QStringLiteral("Introspect"), {});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    };
    const QString itemXml = introspect(itemPath);
    for (const char* member :
         {R"x(name="IconPixmap" type="a(iiay)")x", R"x(name="ToolTip" type="(sa(iiay)ss)")x",
          R"x(name="Menu" type="o")x", R"x(name="ItemIsMenu" type="b")x", R"x(<method name="Activate">)x",
          R"x(<method name="ContextMenu">)x", R"x(<signal name="NewIcon">)x"})
        EXPECT_TRUE(itemXml.contains(QLatin1String(member))) << member << "\n" << itemXml.toStdString();
    const QString menuXml = introspect(QStringLiteral("/MenuBar"));
    for (const char* member : {R"x(type="(ia{sv}av)" direction="out")x", R"x(<method name="Event">)x",
                               R"x(<method name="AboutToShow">)x", R"x(type="a(ia{sv})" direction="out")x",
                               R"x(<signal name="LayoutUpdated">)x", R"x(name="Version" type="u")x"})
        EXPECT_TRUE(menuXml.contains(QLatin1String(member))) << member << "\n" << menuXml.toStdString();

    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    const auto readLayout = [&] {
        const QDBusMessage reply =
            host.call(service, menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        DBusMenuLayoutItem root;
        if (reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    };
    // A host asks before it opens the menu: the menu is rebuilt from the current state.
    const int readsBefore = reads;
    const QDBusMessage aboutToShow = host.call(service, menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
    EXPECT_EQ(reads, readsBefore + 1);
    ASSERT_EQ(aboutToShow.arguments().size(), 1);
    EXPECT_TRUE(aboutToShow.arguments().first().toBool()) << "the host is told to read the new menu";

    const DBusMenuLayoutItem root = readLayout();
    QStringList labels;
    for (const DBusMenuLayoutItem& child : root.children)
        labels << (child.properties.value(QStringLiteral("type")) == QStringLiteral("separator")
                       ? QStringLiteral("-")
                       : child.properties.value(QStringLiteral("label")).toString());
    EXPECT_EQ(labels.first(), QStringLiteral("Quorvane"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Quit Quorvane")));
    const DBusMenuLayoutItem* refresh = titled(root, QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    EXPECT_EQ(qdbus_cast<QList<QStringList>>(refresh->properties.value(QStringLiteral("shortcut"))),
              (QList<QStringList>{{QStringLiteral("Control"), QStringLiteral("R")}}));
    const DBusMenuLayoutItem* settings = titled(root, QStringLiteral("Settings…"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(qdbus_cast<QList<QStringList>>(settings->properties.value(QStringLiteral("shortcut"))),
              (QList<QStringList>{{QStringLiteral("Control"), QStringLiteral(",")}}));
    EXPECT_FALSE(titled(root, QStringLiteral("Quorvane"))->properties.value(QStringLiteral("enabled"), true).toBool());
    // The meeting: its title with the underscore kept, its symbol as pixels, its submenu.
    const DBusMenuLayoutItem& meetingEntry = root.children.at(2);
    EXPECT_TRUE(
        meetingEntry.properties.value(QStringLiteral("label")).toString().endsWith(QStringLiteral("  Stand__up")));
    EXPECT_FALSE(meetingEntry.properties.value(QStringLiteral("icon-data")).toByteArray().isEmpty());
    EXPECT_EQ(meetingEntry.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    const DBusMenuLayoutItem* join = titled(meetingEntry, QStringLiteral("Join"));
    ASSERT_TRUE(join);

    // Choosing entries in the host's menu runs their commands.
    host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
              {join->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed.back(), StatusMenuCommand::joinMeeting);
    const int quitId = titled(root, QStringLiteral("Quit Quorvane"))->id;
    host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
              {quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed.back(), StatusMenuCommand::quit);
    // A disabled line, and an entry of a menu that has since been replaced, do nothing.
    const auto click = [&](int id) {
        host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
                  {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    };
    click(root.children.first().id);
    controller.rebuildMenu();
    click(quitId);
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(performed.size(), 2u);

    // The shell restarts: the item goes back to the XEmbed icon meanwhile and registers again,
    // also with a watcher that refuses while its object is not yet there.
    host.stopWatching();
    ASSERT_TRUE(processEventsUntil([&] { return !item->isRegistered(); }, 5000));
    EXPECT_TRUE(controller.trayIcon()->isVisible());
    ASSERT_TRUE(host.startWatching(true));
    ASSERT_TRUE(processEventsUntil([&] { return item->isRegistered(); }, 5000))
        << "asked again once the watcher answers";
    EXPECT_EQ(host.watcher()->m_items, QStringList{service});
    EXPECT_FALSE(controller.trayIcon()->isVisible());
}

namespace {

// A controller with one meeting in its menu, and a host whose watcher has taken its item.
class TrayOnBus {
public:
    TrayOnBus()
    {
        const Date now = Date::fromDateTime(QDateTime::currentDateTime());
        m_state = {.hasCompletedOnboarding = true,
                   .hasUsableCalendarSource = true,
                   .authorizationState = CalendarAuthorizationState::fullAccess};
        MeetingOccurrence review =
            meeting(QStringLiteral("review"), now.addingTimeInterval(900)).titled(QStringLiteral("Review"));
        review.meetingURL = QUrl(QStringLiteral("https://meet.example.com/review"));
        m_state.upcoming = {review};
        controller = std::make_unique<StatusItemController>(StatusItemController::Connections{
            .state =
                [this] {
                    ++reads;
                    return m_state;
                },
            .perform = [this](StatusMenuCommand command,
                              const std::optional<MeetingOccurrence>&) { performed.push_back(command); },
            .now = [now] { return now; }});
        item = controller->statusNotifierItem();
    }

    bool registerItem()
    {
        return item && host.startWatching() && processEventsUntil([&] { return item->isRegistered(); }, 10000);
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

} // namespace

// Every member of both interfaces is on the bus with the signature the interfaces define, and
// answers a call.
TEST(StatusItemSession, EveryMethodOfTheItemAndItsMenuIsExportedAndAnswers)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    ASSERT_TRUE(tray.registerItem());

    const QString menuXml = tray.introspect(QStringLiteral("/MenuBar"));
    for (const char* member :
         {R"x(<method name="GetLayout">)x", R"x(<method name="GetGroupProperties">)x",
          R"x(<method name="GetProperty">)x", R"x(<method name="Event">)x", R"x(<method name="EventGroup">)x",
          R"x(<arg name="events" type="a(isvu)" direction="in"/>)x",
          R"x(<arg name="idErrors" type="ai" direction="out"/>)x", R"x(<method name="AboutToShow">)x",
          R"x(<method name="AboutToShowGroup">)x", R"x(<signal name="ItemsPropertiesUpdated">)x",
          R"x(<arg name="updatedProps" type="a(ia{sv})" direction="out"/>)x",
          R"x(<arg name="removedProps" type="a(ias)" direction="out"/>)x", R"x(<signal name="LayoutUpdated">)x",
          R"x(<signal name="ItemActivationRequested">)x"})
        EXPECT_TRUE(menuXml.contains(QLatin1String(member))) << member << "\n" << menuXml.toStdString();
    const QString itemXml = tray.introspect(QStringLiteral("/StatusNotifierItem"));
    for (const char* member : {R"x(<method name="Activate">)x", R"x(<method name="ContextMenu">)x",
                               R"x(<method name="SecondaryActivate">)x", R"x(<method name="Scroll">)x"})
        EXPECT_TRUE(itemXml.contains(QLatin1String(member))) << member << "\n" << itemXml.toStdString();

    const DBusMenuLayoutItem root = tray.layout();
    const DBusMenuLayoutItem* quit = titled(root, QStringLiteral("Quit Quorvane"));
    ASSERT_TRUE(quit);
    const QVariant empty = QVariant::fromValue(QDBusVariant(QString()));
    struct Call {
        const char* method;
        QVariantList arguments;
        bool onMenu = true;
    };
    const std::vector<Call> calls = {
        {.method = "GetLayout", .arguments = {0, 1, QStringList()}},
        {.method = "GetGroupProperties", .arguments = {QVariant::fromValue(QList<int>{0, quit->id}), QStringList()}},
        {.method = "GetProperty", .arguments = {quit->id, QStringLiteral("label")}},
        {.method = "Event", .arguments = {quit->id, QStringLiteral("hovered"), empty, 0u}},
        {.method = "EventGroup",
         .arguments = {QVariant::fromValue(DBusMenuEventList{
             {.id = quit->id, .eventId = QStringLiteral("clicked"), .data = QDBusVariant(QString()), .timestamp = 0}})}},
        {.method = "AboutToShow", .arguments = {0}},
        {.method = "AboutToShowGroup", .arguments = {QVariant::fromValue(QList<int>{0})}},
        {.method = "Activate", .arguments = {10, 10}, .onMenu = false},
        {.method = "ContextMenu", .arguments = {10, 10}, .onMenu = false},
        {.method = "SecondaryActivate", .arguments = {10, 10}, .onMenu = false},
        {.method = "Scroll", .arguments = {1, QStringLiteral("vertical")}, .onMenu = false},
    };
    for (const Call& call : calls) {
        const QString method = QString::fromLatin1(call.method);
        const QDBusMessage reply =
            call.onMenu ? tray.callMenu(method, call.arguments) : tray.callItem(method, call.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << call.method << ": " << reply.errorMessage().toStdString();
    }
    // A host that sends its clicks as a group runs the entry too.
    ASSERT_TRUE(processEventsUntil([&] { return !tray.performed.empty(); }));
    EXPECT_EQ(tray.performed, std::vector<StatusMenuCommand>{StatusMenuCommand::quit});
    if (QMenu* menu = tray.controller->menu())
        menu->hide();
}

namespace {

// An image that counts how often it is drawn.
class CountingIconEngine : public QIconEngine {
public:
    explicit CountingIconEngine(int* draws) : m_draws(draws) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        ++*m_draws;
        painter->fillRect(rect, Qt::darkCyan);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new CountingIconEngine(m_draws); }

private:
    int* m_draws;
};

} // namespace

// A host that calls the item's methods far more often than any tray does gets every answer,
// and each call costs a bounded amount of work: a group of ids refreshes the menu once, the
// item's images are drawn once per change, and clicks that come faster than the menu opens
// open it once.
TEST(StatusItemSession, AFloodOfCallsIsAnsweredWithBoundedWork)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();
    const auto menuCall = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                              QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        return message;
    };
    const auto itemCall = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
        message.setArguments(arguments);
        return message;
    };
    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const DBusMenuLayoutItem root = tray.layout();
    ASSERT_FALSE(root.children.isEmpty());
    const qint64 residentBefore = residentKiB();

    // One group naming the top menu twenty thousand times, with ids the menu never had.
    QList<int> ids;
    for (int i = 0; i < 20000; ++i)
        ids.append(i % 4 == 0 ? 900000 + i : i % 4 == 1 ? root.children.first().id : 0);
    int readsBefore = tray.reads;
    const QDBusMessage group = tray.callMenu(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(ids)});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    EXPECT_EQ(tray.reads, readsBefore + 1) << "one refresh for the whole group";
    ASSERT_EQ(group.arguments().size(), 2);
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().at(1)).size(), 5000) << "each unknown id told back";

    // The item's image, asked for in every way a host reads it.
    int draws = 0;
    tray.item->setIcon(QIcon(new CountingIconEngine(&draws)));
    Host::Answers answers = tray.host.flood(itemCall(properties, QStringLiteral("GetAll"), {itemInterface}), 400);
    EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    answers = tray.host.flood(
        itemCall(properties, QStringLiteral("Get"), {itemInterface, QStringLiteral("IconPixmap")}), 400);
    EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(draws, 0);
    EXPECT_LE(draws, 6) << "each size drawn once for all the calls";
    const int drawsForOneIcon = draws;
    tray.item->setIcon(QIcon(new CountingIconEngine(&draws)));
    tray.host.flood(itemCall(properties, QStringLiteral("GetAll"), {itemInterface}), 50);
    EXPECT_EQ(draws, 2 * drawsForOneIcon) << "a new image is drawn anew";

    // Clicks on the item open the menu once and leave it open.
    readsBefore = tray.reads;
    for (const QString& method : {QStringLiteral("Activate"), QStringLiteral("ContextMenu")}) {
        answers = tray.host.flood(itemCall(itemInterface, method, {20, 20}), 400);
        EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_TRUE(processEventsUntil([&] { return tray.controller->menu()->isVisible(); }));
    EXPECT_LE(tray.reads, readsBefore + 1);
    tray.controller->menu()->hide();

    // Hosts asking before each opening, and reading the menu, far faster than anyone opens it.
    readsBefore = tray.reads;
    answers = tray.host.flood(menuCall(QStringLiteral("AboutToShow"), {0}), 400);
    EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(tray.reads - readsBefore, 200) << "the menu is refreshed once for calls close together";
    const QVariant anyData = QVariant::fromValue(QDBusVariant(QString()));
    const int header = root.children.first().id;
    for (const QDBusMessage& message :
         {menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()}),
          menuCall(QStringLiteral("GetGroupProperties"), {QVariant::fromValue(QList<int>{0, header}), QStringList()}),
          menuCall(QStringLiteral("GetProperty"), {header, QStringLiteral("icon-data")}),
          menuCall(QStringLiteral("Event"), {header, QStringLiteral("clicked"), anyData, 0u}),
          menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(DBusMenuEventList{{.id = header,
                                                 .eventId = QStringLiteral("clicked"),
                                                 .data = QDBusVariant(QString()),
                                                 .timestamp = 0}})})}) {
        answers = tray.host.flood(message, 400);
        EXPECT_EQ(answers.replies, 400) << message.member().toStdString() << ": "
                                        << answers.errors.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(tray.performed.empty()) << "a disabled line runs nothing, however often it is clicked";

    // The sanitizers' own bookkeeping holds freed memory back; the bound is the plain build's.
    drainEvents();
    if (!underAddressSanitizer)
        EXPECT_LT(residentKiB() - residentBefore, 20 * 1024) << "memory held after the flood";
}

// The desktop's shell restarts its tray many times in a row, quickly and slowly, in the ways real
// shells do: after each start the new watcher holds the item, and goes on holding it.
TEST(StatusItemSession, TheItemRegistersAgainAfterEveryRestartOfTheWatcher)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();

    struct Restart {
        const char* name;
        // How long the watcher is gone; a negative time waits until the item has seen it go.
        int offTime = 0;
        bool crash = false;
        bool objectLater = false;
        int answerDelay = 0;
        // Gone, back, gone and back again before the item looks.
        bool flapping = false;
        // Registrations turned away before the first is taken.
        int refusals = 0;
        int times = 12;
    };
    const Restart restarts[] = {
        {.name = "back at once"},
        {.name = "back at once from a new process", .crash = true},
        {.name = "answering late", .answerDelay = 150},
        {.name = "flapping, answering late", .answerDelay = 150, .flapping = true, .times = 6},
        {.name = "flapping, back at once", .flapping = true, .times = 6},
        {.name = "name before object", .objectLater = true, .times = 4},
        {.name = "off a moment", .offTime = 30},
        {.name = "off until the item saw it go", .offTime = -1, .times = 6},
        {.name = "off a while, answering late", .offTime = 600, .answerDelay = 300, .times = 4},
        {.name = "turning the item away for a while", .offTime = -1, .refusals = 7, .times = 1},
    };
    for (const Restart& restart : restarts) {
        for (int time = 1; time <= restart.times; ++time) {
            SCOPED_TRACE(::testing::Message() << restart.name << ", restart " << time);
            if (restart.crash)
                tray.host.crash();
            else
                tray.host.stopWatching();
            if (restart.flapping) {
                ASSERT_TRUE(tray.host.startWatching(false, restart.answerDelay));
                tray.host.stopWatching();
            }
            if (restart.offTime < 0)
                ASSERT_TRUE(processEventsUntil([&] { return !tray.item->isRegistered(); }));
            else if (restart.offTime > 0)
                processEventsUntil([] { return false; }, restart.offTime);
            ASSERT_TRUE(tray.host.startWatching(restart.objectLater, restart.answerDelay, restart.refusals));
            const FakeWatcher* watcher = tray.host.watcher();
            EXPECT_TRUE(processEventsUntil(
                [&] { return watcher->m_items.contains(service) && tray.item->isRegistered(); }, 30000))
                << "items: " << watcher->m_items.join(QLatin1Char(' ')).toStdString()
                << ", registered: " << tray.item->isRegistered();
            EXPECT_LE(watcher->m_mostAtOnce, 1) << "registrations of the item under way at once";
        }
    }
    // Settled: the last watcher holds the item, and the item knows it.
    processEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(tray.host.watcher()->m_items.contains(service));
    EXPECT_TRUE(tray.item->isRegistered());
}

// A watcher that takes the item and then drops it (GNOME's AppIndicator extension when it fails
// to read the item) is asked again after a pause, until it lists the item; one that keeps
// dropping it at once is asked a few times only, and the next watcher afresh.
TEST(StatusItemSession, AWatcherThatDropsTheItemAfterTakingItIsAskedAgainPacedAndBounded)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    constexpr std::chrono::milliseconds pace(100);
    tray.item->setReRegistrationPace(pace);
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();
    const auto listed = [&] { return tray.host.watcher()->m_items.contains(service) && tray.item->isRegistered(); };

    struct Drops {
        const char* name;
        int drops;
        FakeWatcher::ItemName dropName;
    };
    const Drops cases[] = {
        {"dropped once, named by its connection", 1, FakeWatcher::ItemName::connectionAndPath},
        {"dropped three times, named by its bus name and path", 3, FakeWatcher::ItemName::serviceAndPath},
        {"dropped once, named by its bus name alone", 1, FakeWatcher::ItemName::service},
    };
    for (const Drops& row : cases) {
        SCOPED_TRACE(row.name);
        tray.host.stopWatching();
        ASSERT_TRUE(tray.host.startWatching());
        tray.host.watcher()->m_drops = row.drops;
        tray.host.watcher()->m_dropName = row.dropName;
        QElapsedTimer took;
        took.start();
        // Each drop is answered by one registration, after the pause.
        const auto registeredAfterEachDrop = [&] {
            return listed() && tray.host.watcher()->m_senders.size() == row.drops + 1;
        };
        ASSERT_TRUE(processEventsUntil(registeredAfterEachDrop, 30000))
            << "items: " << tray.host.watcher()->m_items.join(QLatin1Char(' ')).toStdString()
            << ", registrations: " << tray.host.watcher()->m_senders.size();
        EXPECT_GE(took.elapsed(), row.drops * pace.count());
    }

    // Another item dropped is none of the item's business.
    const int registrations = int(tray.host.watcher()->m_senders.size());
    tray.host.watcher()->announceDropped(QStringLiteral(":1.999/StatusNotifierItem"));
    tray.host.watcher()->announceDropped(service + QStringLiteral("/SomeOtherItem"));
    processEventsUntil([] { return false; }, int(4 * pace.count()));
    EXPECT_TRUE(listed());
    EXPECT_EQ(tray.host.watcher()->m_senders.size(), registrations);

    // A watcher that drops the item every time is asked a few times only; the next one takes it.
    tray.host.stopWatching();
    ASSERT_TRUE(tray.host.startWatching());
    tray.host.watcher()->m_drops = 1000;
    const qsizetype bound = StatusNotifierItem::reRegistrationsInARow + 1;
    const auto givenUp = [&] { return tray.host.watcher()->m_senders.size() == bound && !tray.item->isRegistered(); };
    ASSERT_TRUE(processEventsUntil(givenUp, 30000)) << "registrations: " << tray.host.watcher()->m_senders.size();
    processEventsUntil([] { return false; }, int(4 * pace.count()));
    EXPECT_EQ(tray.host.watcher()->m_senders.size(), bound);
    EXPECT_FALSE(tray.item->isRegistered());
    tray.host.watcher()->m_drops = 0;
    tray.host.stopWatching();
    ASSERT_TRUE(tray.host.startWatching());
    EXPECT_TRUE(processEventsUntil(listed, 30000));
}

// Over a long session with one watcher, the shell loses the item now and then, each time after
// it had been listed a while: every loss is answered, after the pause, however many came before.
// Losses that follow each other closely are still answered a few times only.
TEST(StatusItemSession, AnItemLostNowAndThenOverALongSessionComesBackEveryTime)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    TrayOnBus tray;
    constexpr std::chrono::milliseconds pace(50);
    constexpr std::chrono::milliseconds longEnough(300);
    tray.item->setReRegistrationPace(pace);
    tray.item->setListedLongEnoughForAFreshCount(longEnough);
    ASSERT_TRUE(tray.registerItem());
    const QString service = tray.item->serviceName();
    FakeWatcher& watcher = *tray.host.watcher();
    const auto listed = [&] { return watcher.m_items.contains(service) && tray.item->isRegistered(); };

    // Listed a little longer than the span, from now on.
    const auto stayListed = [&] {
        QElapsedTimer listedFor;
        listedFor.start();
        processEventsUntil([&] { return listedFor.elapsed() > longEnough.count() + 50; });
        return listed();
    };

    const int losses = 3 * StatusNotifierItem::reRegistrationsInARow;
    for (int loss = 1; loss <= losses; ++loss) {
        SCOPED_TRACE(::testing::Message() << "loss " << loss);
        ASSERT_TRUE(stayListed());
        const qsizetype registrations = watcher.m_senders.size();
        QElapsedTimer took;
        took.start();
        watcher.dropNow(service);
        ASSERT_TRUE(processEventsUntil([&] { return listed() && watcher.m_senders.size() == registrations + 1; }, 10000))
            << "registrations: " << watcher.m_senders.size() - registrations;
        EXPECT_GE(took.elapsed(), pace.count());
    }

    // A loss after a while, then losses one upon the other: a few are answered, then no more.
    ASSERT_TRUE(stayListed());
    const qsizetype registrations = watcher.m_senders.size();
    watcher.m_drops = 1000;
    watcher.dropNow(service);
    const qsizetype bound = registrations + StatusNotifierItem::reRegistrationsInARow;
    ASSERT_TRUE(
        processEventsUntil([&] { return watcher.m_senders.size() == bound && !tray.item->isRegistered(); }, 30000))
        << "registrations: " << watcher.m_senders.size() - registrations;
    processEventsUntil([] { return false; }, int(4 * pace.count()));
    EXPECT_EQ(watcher.m_senders.size(), bound);
    EXPECT_FALSE(tray.item->isRegistered());
}

#include "TestStatusItemSession.moc"
