// A failure of a command chosen in the tray menu, told by a desktop notification on a private
// session bus: a fake notification service takes the notices the way desktops' services do.

#include "app/StatusItemController.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopOpenError.h"
#include "platform/StatusNotifierItem.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/RunTask.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvane;
using quorvane::testing::meeting;
using quorvane::testing::processEventsUntil;

namespace {

// The part of org.freedesktop.Notifications that programs speak to.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString appName;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit FakeNotifications(QStringList capabilities)
        : m_capabilities(std::move(capabilities)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {
    }
    ~FakeNotifications() override
    {
        m_bus.unregisterService(DesktopNotifications::service);
        m_bus.unregisterObject(path());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    bool start()
    {
        return m_bus.registerObject(path(), this, QDBusConnection::ExportAllSlots)
               && m_bus.registerService(DesktopNotifications::service);
    }
    // The user presses a notice's button.
    void press(uint id, const QString& key)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path(), DesktopNotifications::service, QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

    QList<Notice> notices;

public Q_SLOTS:
    QStringList GetCapabilities() { return m_capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        notices.append({appName, replacesId, summary, body, actions});
        return replacesId != 0 ? replacesId : uint(notices.size());
    }
    void CloseNotification(uint) {}

private:
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    QStringList m_capabilities;
    QDBusConnection m_bus;
};

// What the tray item's StatusNotifier object says of itself on the bus, read as a tray host reads it.
QVariant itemProperty(const StatusItemController& tray, const QString& name)
{
    QDBusConnection reader = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sni-reader"));
    QDBusMessage get =
        QDBusMessage::createMethodCall(tray.statusNotifierItem()->serviceName(), QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    QDBusPendingCall pending = reader.asyncCall(get, 5000);
    processEventsUntil([&] { return pending.isFinished(); }, 10000);
    const QDBusMessage reply = pending.reply();
    QDBusConnection::disconnectFromBus(QStringLiteral("sni-reader"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

struct NoticeCase {
    const char* name;
    bool service = true;
    bool readsMarkup = false;
    bool buttons = true;
};

std::vector<NoticeCase> noticeCases()
{
    return {
        {.name = "a service that shows text as it stands"},
        {.name = "a service that reads markup", .readsMarkup = true},
        {.name = "a service without buttons", .buttons = false},
        {.name = "no notification service", .service = false},
    };
}

QStringList capabilitiesOf(const NoticeCase& c)
{
    QStringList capabilities{QStringLiteral("body")};
    if (c.buttons)
        capabilities << QStringLiteral("actions");
    if (c.readsMarkup)
        capabilities << QStringLiteral("body-markup");
    return capabilities;
}

// One meeting ahead, to be joined at `address`.
StatusMenuState stateWithAMeetingAt(const QString& address, Date now)
{
    MeetingOccurrence review = meeting(QStringLiteral("review"), now.addingTimeInterval(900));
    review.meetingURL = QUrl(address);
    return StatusMenuState{.hasCompletedOnboarding = true,
                           .hasUsableCalendarSource = true,
                           .authorizationState = CalendarAuthorizationState::fullAccess,
                           .upcoming = {review}};
}

// A tray whose Join fails as a desktop without a browser fails it.
struct FailingTray {
    explicit FailingTray(const QString& address)
        : state(stateWithAMeetingAt(address, now)),
          controller(
              {.state = [this] { return state; },
               .perform = [this](StatusMenuCommand,
                                 const std::optional<MeetingOccurrence>& meeting) -> StatusItemController::Outcome {
                   const StatusMenuFailure failure{
                       DesktopOpenError::webAddressNotOpened(*meeting->meetingURL).message(), meeting->meetingURL};
                   state.errorLine = failure.text;
                   state.unopenedAddress = failure.address;
                   co_return failure;
               },
               .now = [this] { return now; }})
    {
    }
    void join()
    {
        for (QAction* action : controller.menu()->actions())
            if (action->menu())
                action->menu()->actions().first()->trigger();
    }

    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state;
    StatusItemController controller;
};

} // namespace

// A command of the tray menu that fails is told at once by a desktop notification, whichever tray
// shows the item: the notice says what failed, with the address as written (escaped for a service
// that reads markup in it), and its "Copy Address" button puts the whole address on the
// clipboard; a second failure replaces the first notice. A service that shows no buttons gets
// none, and the text says where the address can be copied. Without a notification service the
// menu stays closed and the item asks for attention, its tooltip naming the failure.
TEST(TrayFailureNoticeSession, AFailedMenuCommandIsToldByANotificationWithACopyButton)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    const QString address = QStringLiteral("https://meet.example.com/j/1?pwd=a&b=c%3Cd%3E");
    const QString failure = DesktopOpenError::webAddressNotOpened(QUrl(address)).message();
    ASSERT_TRUE(failure.contains(address));
    for (const NoticeCase& c : noticeCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeNotifications> notifications;
        if (c.service) {
            notifications = std::make_unique<FakeNotifications>(capabilitiesOf(c));
            ASSERT_TRUE(notifications->start());
        }
        FailingTray tray(address);
        QMenu* menu = tray.controller.menu();
        tray.join();
        if (!c.service) {
            ASSERT_TRUE(processEventsUntil([&] { return tray.controller.attentionFailure().has_value(); }, 10000));
            EXPECT_EQ(itemProperty(tray.controller, QStringLiteral("Status")).toString(),
                      QStringLiteral("NeedsAttention"));
            EXPECT_FALSE(menu->isVisible()) << "the menu never opens by itself";
            // The menu shows the failure on top when the user opens it, which ends the call.
            menu->popup(QPoint(40, 40));
            EXPECT_TRUE(menu->actions()[1]->text().startsWith(QStringLiteral("Could not open")));
            EXPECT_EQ(itemProperty(tray.controller, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
            menu->hide();
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return notifications->notices.size() == 1; }, 10000));
        const FakeNotifications::Notice notice = notifications->notices.first();
        EXPECT_EQ(notice.appName, QStringLiteral("Quorvane"));
        const QString body = c.buttons ? failure
                                       : failure
                                             + QStringLiteral("\nThe address can be copied from the Quorvane "
                                                              "menu in the tray.");
        EXPECT_EQ(notice.body, c.readsMarkup ? body.toHtmlEscaped() : body);
        EXPECT_EQ(notice.actions,
                  (c.buttons ? QStringList{QStringLiteral("0"), QStringLiteral("Copy Address")} : QStringList()));
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(tray.controller.attentionFailure());

        if (c.buttons) {
            QGuiApplication::clipboard()->clear();
            notifications->press(1, QStringLiteral("0"));
            EXPECT_TRUE(processEventsUntil([&] { return QGuiApplication::clipboard()->text() == address; }, 10000))
                << QGuiApplication::clipboard()->text().toStdString();
        }

        tray.join();
        ASSERT_TRUE(processEventsUntil([&] { return notifications->notices.size() == 2; }, 10000));
        EXPECT_EQ(notifications->notices[1].replaces, 1u) << "the second notice takes the first one's place";
    }
}

// What the service can do is asked again when another service takes the name: one without
// buttons replaced by one with them gets the copy button from the next notice on.
TEST(TrayFailureNoticeSession, CapabilitiesAreAskedAgainWhenTheServiceChanges)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the private session bus";
    const QString address = QStringLiteral("https://meet.example.com/j/2");
    FailingTray tray(address);
    auto plain = std::make_unique<FakeNotifications>(QStringList{QStringLiteral("body")});
    ASSERT_TRUE(plain->start());
    tray.join();
    ASSERT_TRUE(processEventsUntil([&] { return plain->notices.size() == 1; }, 10000));
    EXPECT_TRUE(plain->notices.first().actions.isEmpty());

    // The bus tells of a new owner to everyone who follows the name on the program's connection
    // by one signal: once this watcher has heard it, so has the tray's.
    QDBusServiceWatcher owner(DesktopNotifications::service, QDBusConnection::sessionBus(),
                              QDBusServiceWatcher::WatchForOwnerChange);
    bool newOwner = false;
    QObject::connect(&owner, &QDBusServiceWatcher::serviceOwnerChanged,
                     [&](const QString&, const QString&, const QString& now) { newOwner = !now.isEmpty(); });
    plain.reset();
    FakeNotifications buttons(QStringList{QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(buttons.start());
    ASSERT_TRUE(processEventsUntil([&] { return newOwner; }, 10000));
    tray.join();
    ASSERT_TRUE(processEventsUntil([&] { return buttons.notices.size() == 1; }, 10000));
    EXPECT_EQ(buttons.notices.first().actions, (QStringList{QStringLiteral("0"), QStringLiteral("Copy Address")}));
    EXPECT_EQ(buttons.notices.first().replaces, 0u) << "the old service's notice is not the new one's to replace";
}

#include "TestTrayFailureNoticeSession.moc"
