/*
 * Checks how DesktopSystemLifecycleObserver delivers events: notice() queues an event, and each
 * callback registered with observe() for that event runs on a later event-loop turn, never during
 * notice(). observe() returns a handle; resetting it ends that registration, so later notices
 * reach only the callbacks still registered, each only for its own event.
 */
#include "platform/DesktopSystemLifecycleObserver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quorvane;

TEST(DesktopSystemLifecycleObserver, NoticesReachTheirObserversInALaterTurnWhileRegistered)
{
    // No buses: only the notices given by hand arrive.
    DesktopSystemLifecycleObserver observer(QDBusConnection(QStringLiteral("none")),
                                            QDBusConnection(QStringLiteral("none")));
    observer.start();
    int wakes = 0;
    int zones = 0;
    auto wake = observer.observe(SystemLifecycleEvent::workspaceDidWake, [&] { ++wakes; });
    auto zone = observer.observe(SystemLifecycleEvent::timeZoneDidChange, [&] { ++zones; });

    observer.notice(SystemLifecycleEvent::workspaceDidWake);
    EXPECT_EQ(wakes, 0) << "never inside the turn that noticed it";
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(zones, 0);

    wake.reset();
    observer.notice(SystemLifecycleEvent::workspaceDidWake);
    observer.notice(SystemLifecycleEvent::timeZoneDidChange);
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1) << "a dropped registration hears nothing";
    EXPECT_EQ(zones, 1);
}
