#include "platform/WorkspaceAlertPresentationSessionMonitor.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace quorvane {
namespace {

using testing::processEventsUntil;

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind and a screensaver played by a second connection to the private session bus, which the
// observer then uses as both its system and its session bus.
class FakeDesktop final : public QDBusVirtualObject {
public:
    bool hasSession = true;
    bool sessionActive = true;
    bool screenSaverActive = false;

    FakeDesktop() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop")))
    {
        m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
        m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::SubPath);
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this);
    }
    ~FakeDesktop() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"), QDBusConnection::UnregisterTree);
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("GetSessionByPID")) {
            reply = hasSession ? message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)))
                               : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                          QStringLiteral("no session"));
        } else if (member == QLatin1String("GetUserByPID")) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/user/_0"))));
        } else if (member == QLatin1String("Get") && message.arguments().value(1).toString() == QLatin1String("Display")) {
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

    void setSessionActive(bool active)
    {
        sessionActive = active;
        auto signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session")
               << QVariantMap{{QStringLiteral("Active"), active}} << QStringList();
        m_bus.send(signal);
    }
    void prepareForSleep(bool start)
    {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
        signal << start;
        m_bus.send(signal);
    }
    void setScreenSaverActive(bool active)
    {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 QStringLiteral("org.freedesktop.ScreenSaver"),
                                                 QStringLiteral("ActiveChanged"));
        signal << active;
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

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
    EXPECT_EQ(observed.calls, (QList<bool>{false, true, false, true, false}));
}

TEST(DesktopSessionObserver, ReadsTheStartingStateOfTheSessionAndScreenSaver)
{
    FakeDesktop desktop;
    desktop.sessionActive = false;
    desktop.screenSaverActive = true;
    Observed observed;
    ASSERT_TRUE(processEventsUntil([&] {
        return !observed.monitor.isSessionActive() && !observed.monitor.areScreensAwake();
    }));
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

TEST(DesktopSessionObserver, WithoutLogindTheSessionCountsAsActiveAndAwake)
{
    Observed observed;
    processEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(observed.monitor.isPresentationAvailable());
    EXPECT_TRUE(observed.calls.isEmpty());
}

} // namespace
} // namespace quorvane
