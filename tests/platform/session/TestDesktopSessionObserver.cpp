/*
 * Tests how the desktop-session observers follow logind and the screensaver, using fakes of both
 * that are played on the session bus. FakeDesktop answers the method calls the monitor makes to
 * read the starting state, and it sends the signals that announce later changes. Observed records
 * each change of presentation availability that the monitor reports. Each test builds the
 * FakeDesktop first, because the monitor's first reads need its services and objects to be there.
 * Then it drives signals and waits on the event loop until the monitor's state or its recorded
 * calls match.
 */
#include "platform/DesktopSystemLifecycleObserver.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <functional>

namespace quorvane {
namespace {

using testing::processEventsUntil;

// The object path that GetSessionByPID returns. The user's Display property returns it too, and
// the Properties signals use it. "Get" calls on this path are answered with the Active value.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind and a screensaver played by a second connection to the private session bus, which the
// observer then uses as both its system and its session bus.
class FakeDesktop final : public QDBusVirtualObject {
public:
    // Read again on every incoming call and never announced by a signal. Setting these before
    // Observed is built sets the state the monitor finds at start.
    bool hasSession = true;
    bool sessionActive = true;
    bool screenSaverActive = false;

    // A second named connection, so that its messages come from a peer other than the observer's
    // own session-bus connection.
    FakeDesktop() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop")))
    {
        m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
        m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::SubPath);
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this);
    }
    // Releases the names and objects, then drops the named connection, so the next test's
    // FakeDesktop can claim them again.
    ~FakeDesktop() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"), QDBusConnection::UnregisterTree);
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
    }

    QString introspect(const QString&) const override { return {}; }

    // Replies with true once a reply is sent. Returning false leaves the message unhandled by this
    // object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        // With hasSession false this answers with an error, so the monitor has to find the session
        // another way. The only way the fake offers is GetUserByPID followed by the user's Display
        // property.
        if (member == QLatin1String("GetSessionByPID")) {
            reply = hasSession ? message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)))
                               : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                          QStringLiteral("no session"));
        } else if (member == QLatin1String("GetUserByPID")) {
            reply = message.createReply(
                QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/user/_0"))));
        } else if (member == QLatin1String("Get")
                   && message.arguments().value(1).toString() == QLatin1String("Display")) {
            // Display is a structure of a session id and its object path, wrapped in a variant as
            // Properties.Get returns it.
            QDBusArgument display;
            display.beginStructure();
            display << QStringLiteral("32") << QDBusObjectPath(sessionPath);
            display.endStructure();
            reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(display))));
        } else if (member == QLatin1String("Get") && message.path() == sessionPath) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(sessionActive)));
        } else if (member == QLatin1String("GetActive")) {
            reply = message.createReply(screenSaverActive);
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

    // Changes the stored value first, so that a later Get agrees with the signal that carries it.
    void setSessionActive(bool active)
    {
        sessionActive = active;
        auto signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
               << QStringList();
        m_bus.send(signal);
    }
    // Announces that the session's Active property changed without giving the new value, so
    // that whoever follows it has to read it again.
    void invalidateSessionActive(bool active)
    {
        sessionActive = active;
        auto signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap()
               << QStringList{QStringLiteral("Active")};
        m_bus.send(signal);
    }
    // true says sleep is about to begin and false says the system has woken.
    void prepareForSleep(bool start)
    {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
        signal << start;
        m_bus.send(signal);
    }
    // Sends the signal only. GetActive keeps answering with the screenSaverActive field.
    void setScreenSaverActive(bool active)
    {
        auto signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        signal << active;
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

// The monitor gets the session bus as both its system and its session bus, so it reaches the
// fake's logind there. Every change in availability is appended to calls, which makes the order of
// the reports checkable.
struct Observed {
    WorkspaceAlertPresentationSessionMonitor monitor;
    QList<bool> calls;
    Observed()
    {
        monitor.setOnPresentationAvailabilityChange([this](bool available) { calls.append(available); });
        monitor.observe(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    }
};

TEST(DesktopSessionObserver, FollowsSleepTheSessionAndTheScreenSaver)
{
    FakeDesktop desktop;
    Observed observed;
    // A predicate that never holds makes the event loop run for the whole span given, so the first
    // reads can arrive. They must add no call.
    processEventsUntil([] { return false; }, 200); // initial reads: active, awake, unlocked
    EXPECT_TRUE(observed.calls.isEmpty());

    desktop.prepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([&] { return !observed.monitor.isSystemAwake(); }));
    desktop.prepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([&] { return observed.monitor.isSystemAwake(); }));

    desktop.setScreenSaverActive(true); // blanked or locked
    ASSERT_TRUE(processEventsUntil([&] { return !observed.monitor.areScreensAwake(); }));
    desktop.setScreenSaverActive(false);
    ASSERT_TRUE(processEventsUntil([&] { return observed.monitor.areScreensAwake(); }));

    desktop.setSessionActive(false);
    ASSERT_TRUE(processEventsUntil([&] { return !observed.monitor.isSessionActive(); }));
    // Each of the five transitions flips availability, giving one call each: asleep false, awake
    // true, screensaver on false, off true, session inactive false.
    EXPECT_EQ(observed.calls, (QList<bool>{false, true, false, true, false}));
}

TEST(DesktopSessionObserver, ReadsTheStartingStateOfTheSessionAndScreenSaver)
{
    FakeDesktop desktop;
    desktop.sessionActive = false;
    desktop.screenSaverActive = true;
    Observed observed;
    ASSERT_TRUE(
        processEventsUntil([&] { return !observed.monitor.isSessionActive() && !observed.monitor.areScreensAwake(); }));
}

TEST(DesktopSessionObserver, AProgramOutsideAnySessionFollowsTheUsersDisplaySession)
{
    FakeDesktop desktop;
    desktop.hasSession = false;
    desktop.sessionActive = false;
    Observed observed;
    ASSERT_TRUE(processEventsUntil([&] { return !observed.monitor.isSessionActive(); }));
    desktop.setSessionActive(true);
    ASSERT_TRUE(processEventsUntil([&] { return observed.monitor.isSessionActive(); }));
}

// The program's lifecycle hears "the session became active" only when the session did become
// active: never from the reading of the session's state at start, which the start-up pass
// covers, but from logind's announcement of a change, and from the reading that follows when
// logind says the property changed without giving its value. The monitor takes the first
// reading all the same.
TEST(DesktopSessionObserver, TheLifecycleHearsOnlyChangesOfTheSessionNotItsStartingState)
{
    // activeAtStart seeds the fake. afterStart is the optional change made after start.
    // becameActive is the expected count of announcements, and activeAtEnd is the monitor's final
    // reading.
    struct Case {
        const char* name;
        bool activeAtStart;
        std::function<void(FakeDesktop&)> afterStart;
        int becameActive;
        bool activeAtEnd;
    };
    const Case cases[] = {
        {"active at start", true, nullptr, 0, true},
        {"inactive at start", false, nullptr, 0, false},
        {"inactive at start, then active", false, [](FakeDesktop& desktop) { desktop.setSessionActive(true); }, 1,
         true},
        {"active at start, property invalidated", true,
         [](FakeDesktop& desktop) { desktop.invalidateSessionActive(true); }, 1, true},
        {"inactive at start, property invalidated", false,
         [](FakeDesktop& desktop) { desktop.invalidateSessionActive(true); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.sessionActive = c.activeAtStart;
        // Started before Observed exists, so both take their first readings from the same fake.
        DesktopSystemLifecycleObserver lifecycle(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        int becameActive = 0;
        auto observation = lifecycle.observe(SystemLifecycleEvent::sessionDidBecomeActive, [&] { ++becameActive; });
        lifecycle.start();
        Observed observed;
        ASSERT_TRUE(processEventsUntil([&] { return observed.monitor.isSessionActive() == c.activeAtStart; }));
        processEventsUntil([] { return false; }, 200); // every first reading answered and delivered
        EXPECT_EQ(becameActive, 0) << "the starting state is no change";

        if (c.afterStart)
            c.afterStart(desktop);
        // First waits for the expected count, then runs a full extra span, so that any surplus
        // announcement would show in the count below.
        processEventsUntil([&] { return becameActive >= c.becameActive; });
        processEventsUntil([] { return false; }, 200);
        EXPECT_EQ(becameActive, c.becameActive);
        EXPECT_EQ(observed.monitor.isSessionActive(), c.activeAtEnd);
    }
}

// There is no FakeDesktop here, so neither logind nor the screensaver answers. The monitor must
// then treat the session as active, awake and unblanked, and report no change.
TEST(DesktopSessionObserver, WithoutLogindTheSessionCountsAsActiveAndAwake)
{
    Observed observed;
    processEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(observed.monitor.isPresentationAvailable());
    EXPECT_TRUE(observed.calls.isEmpty());
}

} // namespace
} // namespace quorvane
