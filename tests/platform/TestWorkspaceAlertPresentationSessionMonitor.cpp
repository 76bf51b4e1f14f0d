/*
 * Tests a monitor that combines whether the session is active, the screens are awake and the
 * system is awake into one presentation availability, and calls its listener only when that
 * combined value changes.
 */
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"

#include <gtest/gtest.h>

#include <QList>

namespace quorvane {
namespace {

struct Listener {
    QList<bool> calls;
    void attach(WorkspaceAlertPresentationSessionMonitor& monitor)
    {
        // Each value passed is kept, so the tests compare the whole sequence of calls.
        monitor.setOnPresentationAvailabilityChange([this](bool available) { calls.append(available); });
    }
};

TEST(WorkspaceAlertPresentationSessionMonitor, OnlyChangesOfTheConjunctionReachTheListener)
{
    WorkspaceAlertPresentationSessionMonitor monitor;
    Listener listener;
    listener.attach(monitor);
    EXPECT_TRUE(monitor.isPresentationAvailable());

    monitor.screensDidSleep();
    EXPECT_EQ(listener.calls, QList<bool>{false});
    // With the screens already asleep, sleeping and waking the system leaves the combined value
    // false, so no call is made.
    monitor.systemWillSleep();
    monitor.systemDidWake();
    EXPECT_EQ(listener.calls, QList<bool>{false});
    EXPECT_FALSE(monitor.isPresentationAvailable());
    monitor.screensDidWake();
    EXPECT_EQ(listener.calls, (QList<bool>{false, true}));

    // The session is already active, so nothing changes and no call is added.
    monitor.sessionDidBecomeActive();
    EXPECT_EQ(listener.calls.size(), 2);
    monitor.sessionDidResignActive();
    // The second resign finds it unavailable already and adds no call.
    monitor.sessionDidResignActive();
    EXPECT_EQ(listener.calls, (QList<bool>{false, true, false}));
}

TEST(WorkspaceAlertPresentationSessionMonitor, FlagsFollowWithoutAListener)
{
    WorkspaceAlertPresentationSessionMonitor monitor;
    // With no listener set, the flags and the combined value still update.
    monitor.systemWillSleep();
    EXPECT_FALSE(monitor.isSystemAwake());
    EXPECT_FALSE(monitor.isPresentationAvailable());
    monitor.systemDidWake();
    EXPECT_TRUE(monitor.isPresentationAvailable());
}

TEST(WorkspaceAlertPresentationSessionMonitor, AnInactiveStartIsUnavailableUntilTheSessionBecomesActive)
{
    // Constructed with false first, the monitor starts unavailable even though the other two flags
    // are true.
    WorkspaceAlertPresentationSessionMonitor monitor(false, true, true);
    Listener listener;
    listener.attach(monitor);
    EXPECT_FALSE(monitor.isPresentationAvailable());
    // Screens waking while the session is inactive leaves the combined value false, so the
    // listener is not called.
    monitor.screensDidWake();
    EXPECT_TRUE(listener.calls.isEmpty());
    monitor.sessionDidBecomeActive();
    EXPECT_EQ(listener.calls, QList<bool>{true});
}

} // namespace
} // namespace quorvane
