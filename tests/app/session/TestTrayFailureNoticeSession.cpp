// A failure of a command chosen in the tray menu, told by a desktop notification on a private
// session bus: a fake notification service takes the notices the way desktops' services do.

#include "app/StatusItemController.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopOpenError.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/RunTask.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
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

struct NoticeCase {
    const char* name;
    bool service = true;
    bool readsMarkup = false;
};

std::vector<NoticeCase> noticeCases()
{
    return {
        {.name = "a service that shows text as it stands"},
        {.name = "a service that reads markup", .readsMarkup = true},
        {.name = "no notification service", .service = false},
    };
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

} // namespace

// A command of the tray menu that fails is told at once by a desktop notification, whichever tray
// shows the item: the notice says what failed, with the address as written (escaped for a service
// that reads markup in it), and its "Copy Address" button puts the whole address on the
// clipboard; a second failure replaces the first notice. Without a notification service the menu
// opens again with the failure on top.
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
            notifications = std::make_unique<FakeNotifications>(
                c.readsMarkup ? QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")}
                              : QStringList{QStringLiteral("actions")});
            ASSERT_TRUE(notifications->start());
        }
        const Date now = Date::fromDateTime(QDateTime::currentDateTime());
        StatusMenuState state = stateWithAMeetingAt(address, now);
        StatusItemController* tray = nullptr;
        StatusItemController controller(
            {.state = [&] { return state; },
             .perform =
                 [&](StatusMenuCommand, const std::optional<MeetingOccurrence>& meeting) {
                     state.errorLine = DesktopOpenError::webAddressNotOpened(*meeting->meetingURL).message();
                     state.unopenedAddress = meeting->meetingURL;
                     tray->noteErrorLine();
                 },
             .now = [now] { return now; }});
        tray = &controller;
        QMenu* menu = controller.menu();
        const auto join = [&] {
            for (QAction* action : menu->actions())
                if (action->menu())
                    action->menu()->actions().first()->trigger();
        };
        join();
        if (!c.service) {
            EXPECT_TRUE(processEventsUntil([&] { return menu->isVisible(); }, 10000));
            EXPECT_TRUE(menu->actions()[1]->text().startsWith(QStringLiteral("Could not open")));
            menu->hide();
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return notifications->notices.size() == 1; }, 10000));
        const FakeNotifications::Notice notice = notifications->notices.first();
        EXPECT_EQ(notice.appName, QStringLiteral("Quorvane"));
        EXPECT_EQ(notice.body, c.readsMarkup ? failure.toHtmlEscaped() : failure);
        EXPECT_EQ(notice.actions, (QStringList{QStringLiteral("0"), QStringLiteral("Copy Address")}));
        EXPECT_FALSE(menu->isVisible());

        QGuiApplication::clipboard()->clear();
        notifications->press(1, QStringLiteral("0"));
        EXPECT_TRUE(processEventsUntil([&] { return QGuiApplication::clipboard()->text() == address; }, 10000))
            << QGuiApplication::clipboard()->text().toStdString();

        join();
        ASSERT_TRUE(processEventsUntil([&] { return notifications->notices.size() == 2; }, 10000));
        EXPECT_EQ(notifications->notices[1].replaces, 1u) << "the second notice takes the first one's place";
    }
}

#include "TestTrayFailureNoticeSession.moc"
