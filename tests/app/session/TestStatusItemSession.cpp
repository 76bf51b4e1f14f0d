// The tray item on a private session bus, seen from the side of a StatusNotifier host: a fake
// watcher that appears only after the program started, reads the item and its menu the way a
// desktop's tray does, and chooses entries in it.

#include "app/session/TrayHostOnBus.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/ResidentMemory.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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

#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// One meeting ahead, whose title has an underscore, with a link to join.
StatusMenuState stateWithStandup(Date now)
{
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence standup =
        meeting(QStringLiteral("standup"), now.addingTimeInterval(600)).titled(QStringLiteral("Stand_up"));
    standup.meetingURL = QUrl(QStringLiteral("https://meet.example.com/abc"));
    state.upcoming = {standup};
    return state;
}

const char* const itemPathName = "/StatusNotifierItem";
const char* const itemInterfaceName = "org.kde.StatusNotifierItem";
const char* const menuInterfaceName = "com.canonical.dbusmenu";

// The desktop's shell starts its tray after the program: the item registers with it, and the
// host's icon is the only one.
void expectATrayStartedLaterTakesTheItem(Host& host, StatusItemController& controller)
{
    StatusNotifierItem* item = controller.statusNotifierItem();
    ASSERT_TRUE(host.startWatching());
    ASSERT_TRUE(processEventsUntil([&] { return item->isRegistered(); }, 30000))
        << "registered once the watcher appeared";
    EXPECT_EQ(host.watcher()->m_items, QStringList{item->serviceName()});
    EXPECT_TRUE(controller.isShownByTrayHost());
    ASSERT_TRUE(controller.trayIcon());
    EXPECT_FALSE(controller.trayIcon()->isVisible()) << "no second icon beside the host's";
}

// The host reads the item as a tray does: its name, its status and its icon as pixels.
void expectTheItemReadsAsATrayReadsIt(Host& host, const QString& service)
{
    const QString path = QString::fromLatin1(itemPathName);
    const QString interface = QString::fromLatin1(itemInterfaceName);
    EXPECT_EQ(host.property(service, path, interface, QStringLiteral("Id")).toString(),
              QStringLiteral("com.zentrel.Quorvane"));
    EXPECT_EQ(host.property(service, path, interface, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    StatusNotifierPixmaps pixmaps;
    host.property(service, path, interface, QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty()) << "the icon travels as pixels for hosts without the program's theme icon";
    EXPECT_EQ(pixmaps.first().pixels.size(), pixmaps.first().width * pixmaps.first().height * 4);
}

QString menuPathOf(Host& host, const QString& service)
{
    return qvariant_cast<QDBusObjectPath>(host.property(service, QString::fromLatin1(itemPathName),
                                                        QString::fromLatin1(itemInterfaceName), QStringLiteral("Menu")))
        .path();
}

// Hosts that build their proxies from the introspection data find every member with the
// signatures the two interfaces define.
void expectIntrospectionNamesEveryMember(Host& host, const QString& service)
{
    const auto introspect = [&](const QString& path) {
        const QDBusMessage reply = host.call(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                             QStringLiteral("Introspect"), {});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    };
    const QString itemXml = introspect(QString::fromLatin1(itemPathName));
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
}

DBusMenuLayoutItem readLayout(Host& host, const QString& service, const QString& menuPath)
{
    const QDBusMessage reply = host.call(service, menuPath, QString::fromLatin1(menuInterfaceName),
                                         QStringLiteral("GetLayout"), {0, -1, QStringList()});
    DBusMenuLayoutItem root;
    if (reply.arguments().size() == 2)
        reply.arguments().at(1).value<QDBusArgument>() >> root;
    return root;
}

void click(Host& host, const QString& service, const QString& menuPath, int id)
{
    host.call(service, menuPath, QString::fromLatin1(menuInterfaceName), QStringLiteral("Event"),
              {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
}

// The menu as the host reads it: the product line, the commands with their shortcuts, and the
// meeting with its title, its symbol as pixels and its submenu.
void expectTheMenuShowsTheState(const DBusMenuLayoutItem& root)
{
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
}

// The shell restarts: the item goes back to the XEmbed icon meanwhile and registers again,
// also with a watcher that refuses while its object is not yet there.
void expectItRegistersAgainWhenTheShellRestarts(Host& host, StatusItemController& controller)
{
    StatusNotifierItem* item = controller.statusNotifierItem();
    const QString service = item->serviceName();
    host.stopWatching();
    ASSERT_TRUE(processEventsUntil([&] { return !item->isRegistered(); }, 30000));
    EXPECT_TRUE(controller.trayIcon()->isVisible());
    ASSERT_TRUE(host.startWatching(true));
    ASSERT_TRUE(processEventsUntil([&] { return item->isRegistered(); }, 30000))
        << "asked again once the watcher answers";
    EXPECT_EQ(host.watcher()->m_items, QStringList{service});
    EXPECT_FALSE(controller.trayIcon()->isVisible());
}

// Notes a command chosen; it fails at nothing.
StatusItemController::Outcome noted(std::vector<StatusMenuCommand>& performed, StatusMenuCommand command)
{
    performed.push_back(command);
    return StatusItemController::nothingFailed();
}

} // namespace

TEST(StatusItemSession, AWatcherThatAppearsLateTakesTheItemAndItsMenuWorks)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state = stateWithStandup(now);
    int reads = 0;
    std::vector<StatusMenuCommand> performed;
    StatusItemController controller(
        {.state =
             [&] {
                 ++reads;
                 return state;
             },
         .perform = [&](StatusMenuCommand command,
                        const std::optional<MeetingOccurrence>&) { return noted(performed, command); },
         .now = [now] { return now; }});
    StatusNotifierItem* item = controller.statusNotifierItem();
    ASSERT_TRUE(item);
    processEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(item->isRegistered());
    EXPECT_FALSE(controller.isShownByTrayHost()) << "no watcher and no X display";

    Host host;
    ASSERT_NO_FATAL_FAILURE(expectATrayStartedLaterTakesTheItem(host, controller));

    const QString service = item->serviceName();
    ASSERT_NO_FATAL_FAILURE(expectTheItemReadsAsATrayReadsIt(host, service));
    const QString menuPath = menuPathOf(host, service);
    ASSERT_EQ(menuPath, QStringLiteral("/MenuBar"));
    expectIntrospectionNamesEveryMember(host, service);

    // A host asks before it opens the menu: the menu is rebuilt from the current state.
    const int readsBefore = reads;
    const QDBusMessage aboutToShow =
        host.call(service, menuPath, QString::fromLatin1(menuInterfaceName), QStringLiteral("AboutToShow"), {0});
    EXPECT_EQ(reads, readsBefore + 1);
    ASSERT_EQ(aboutToShow.arguments().size(), 1);
    EXPECT_TRUE(aboutToShow.arguments().first().toBool()) << "the host is told to read the new menu";

    const DBusMenuLayoutItem root = readLayout(host, service, menuPath);
    ASSERT_NO_FATAL_FAILURE(expectTheMenuShowsTheState(root));
    const DBusMenuLayoutItem* join = titled(root.children.at(2), QStringLiteral("Join"));
    ASSERT_TRUE(join);

    // Choosing entries in the host's menu runs their commands.
    click(host, service, menuPath, join->id);
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed.back(), StatusMenuCommand::joinMeeting);
    const int quitId = titled(root, QStringLiteral("Quit Quorvane"))->id;
    click(host, service, menuPath, quitId);
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed.back(), StatusMenuCommand::quit);
    // A disabled line, and an entry of a menu that has since been replaced, do nothing.
    click(host, service, menuPath, root.children.first().id);
    controller.rebuildMenu();
    click(host, service, menuPath, quitId);
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(performed.size(), 2u);

    expectItRegistersAgainWhenTheShellRestarts(host, controller);
}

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

QDBusMessage menuCallTo(const QString& service, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                          QString::fromLatin1(menuInterfaceName), method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage itemCallTo(const QString& service, const QString& interface, const QString& method,
                        const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
    message.setArguments(arguments);
    return message;
}

// The item's image, asked for in every way a host reads it: each size is drawn once for all the
// calls, and a new image anew.
void expectTheImageIsDrawnOncePerChange(TrayOnBus& tray)
{
    const QString service = tray.item->serviceName();
    const QString itemInterface = QString::fromLatin1(itemInterfaceName);
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    int draws = 0;
    tray.item->setIcon(QIcon(new CountingIconEngine(&draws)));
    Host::Answers answers =
        tray.host.flood(itemCallTo(service, properties, QStringLiteral("GetAll"), {itemInterface}), 400);
    EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    answers = tray.host.flood(
        itemCallTo(service, properties, QStringLiteral("Get"), {itemInterface, QStringLiteral("IconPixmap")}), 400);
    EXPECT_EQ(answers.replies, 400) << answers.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(draws, 0);
    EXPECT_LE(draws, 6) << "each size drawn once for all the calls";
    const int drawsForOneIcon = draws;
    tray.item->setIcon(QIcon(new CountingIconEngine(&draws)));
    tray.host.flood(itemCallTo(service, properties, QStringLiteral("GetAll"), {itemInterface}), 50);
    EXPECT_EQ(draws, 2 * drawsForOneIcon) << "a new image is drawn anew";
}

// A host's reads of the menu and clicks on its line `header`.
std::vector<QDBusMessage> readsAndClicksOfTheMenu(const QString& service, int header)
{
    const QVariant anyData = QVariant::fromValue(QDBusVariant(QString()));
    return {
        menuCallTo(service, QStringLiteral("GetLayout"), {0, -1, QStringList()}),
        menuCallTo(service, QStringLiteral("GetGroupProperties"),
                   {QVariant::fromValue(QList<int>{0, header}), QStringList()}),
        menuCallTo(service, QStringLiteral("GetProperty"), {header, QStringLiteral("icon-data")}),
        menuCallTo(service, QStringLiteral("Event"), {header, QStringLiteral("clicked"), anyData, 0u}),
        menuCallTo(service, QStringLiteral("EventGroup"),
                   {QVariant::fromValue(DBusMenuEventList{{.id = header,
                                                           .eventId = QStringLiteral("clicked"),
                                                           .data = QDBusVariant(QString()),
                                                           .timestamp = 0}})}),
    };
}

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
        return menuCallTo(service, method, arguments);
    };
    const auto itemCall = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        return itemCallTo(service, interface, method, arguments);
    };
    const QString itemInterface = QString::fromLatin1(itemInterfaceName);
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

    expectTheImageIsDrawnOncePerChange(tray);
    Host::Answers answers;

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
    for (const QDBusMessage& message : readsAndClicksOfTheMenu(service, root.children.first().id)) {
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

// A host draws the menu as wide as its longest label: a meeting's 300-character title comes cut
// to 80 characters, whole as the entry's accessible description. A failure that comes while the
// host shows the menu (between its "opened" and "closed" events) is seen there and asks for no
// attention, neither then nor once the host has closed the menu.
TEST(StatusItemSession, AHostGetsLongTitlesCutAndFailuresSeenInItsOpenMenu)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state = stateWithStandup(now);
    QString title = QStringLiteral("Cross-team architecture review");
    while (title.size() < 300)
        title += QStringLiteral(" and the follow-up");
    title.truncate(300);
    state.upcoming.first().title = title;
    const StatusMenuFailure failure{QStringLiteral("Could not open the meeting."), std::nullopt};
    StatusItemController controller(
        {.state = [&] { return state; },
         .perform = [&](StatusMenuCommand, const std::optional<MeetingOccurrence>&) -> StatusItemController::Outcome {
             state.errorLine = failure.text;
             co_return failure;
         },
         .now = [now] { return now; },
         .announceFailure = [](const StatusMenuFailure&, std::function<void(bool)> told) { told(false); }});
    Host host;
    ASSERT_NO_FATAL_FAILURE(expectATrayStartedLaterTakesTheItem(host, controller));
    const QString service = controller.statusNotifierItem()->serviceName();
    const QString menuPath = menuPathOf(host, service);

    const DBusMenuLayoutItem root = readLayout(host, service, menuPath);
    const DBusMenuLayoutItem& meetingEntry = root.children.at(2);
    const QString label = meetingEntry.properties.value(QStringLiteral("label")).toString();
    EXPECT_EQ(label.size(), 80) << label.toStdString();
    EXPECT_TRUE(label.endsWith(QChar(0x2026)));
    EXPECT_TRUE(meetingEntry.properties.value(QStringLiteral("accessible-desc")).toString().endsWith(title));
    EXPECT_FALSE(titled(root, QStringLiteral("Refresh"))->properties.contains(QStringLiteral("accessible-desc")));

    const auto menuEvent = [&](const QString& event) {
        host.call(service, menuPath, QString::fromLatin1(menuInterfaceName), QStringLiteral("Event"),
                  {0, event, QVariant::fromValue(QDBusVariant(QString())), 0u});
    };
    menuEvent(QStringLiteral("opened"));
    const DBusMenuLayoutItem* join = titled(meetingEntry, QStringLiteral("Join"));
    ASSERT_TRUE(join);
    click(host, service, menuPath, join->id);
    // The command's answer, and with it whether to ask for attention, comes in the same turn as
    // its failure's line.
    ASSERT_TRUE(processEventsUntil([&] { return state.errorLine.has_value(); }, 30000));
    EXPECT_FALSE(controller.attentionFailure().has_value()) << "seen in the open menu";
    // The host's call returns once the item has handled the event.
    menuEvent(QStringLiteral("closed"));
    EXPECT_FALSE(controller.attentionFailure().has_value()) << "and not asked for once it closed";
}
