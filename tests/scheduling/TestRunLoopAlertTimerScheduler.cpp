#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using quorvane::testing::drainEvents;
using quorvane::testing::processEventsUntil;

TEST(RunLoopAlertTimerScheduler, DelayIsRoundedUpToWholeMillisecondsAndAtLeastOne)
{
    const Date now(1000.0);
    struct Case {
        double secondsAhead;
        double expectedMilliseconds;
    };
    const Case cases[] = {
        {600.0, 600'000.0}, {0.0105, 11.0}, {0.001, 1.0}, {0.0001, 1.0},
        {0.0, 1.0},         {-30.0, 1.0},   {2.5, 2500.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLoopAlertTimerScheduler::delayMilliseconds(now, now.addingTimeInterval(c.secondsAhead)),
                  c.expectedMilliseconds)
            << c.secondsAhead;
    }
    EXPECT_EQ(RunLoopAlertTimerScheduler::delayMilliseconds(now, Date(std::nan(""))), 1.0);
    EXPECT_TRUE(std::isinf(
        RunLoopAlertTimerScheduler::delayMilliseconds(now, Date(std::numeric_limits<double>::infinity()))));
}

TEST(RunLoopAlertTimerScheduler, NowReadsTheSystemClock)
{
    RunLoopAlertTimerScheduler timers;
    const Date before = Date::now();
    const Date read = timers.now();
    const Date after = Date::now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

TEST(RunLoopAlertTimerScheduler, PastDateFiresOnceOnTheMainThreadAfterTheCurrentWork)
{
    RunLoopAlertTimerScheduler timers;
    int calls = 0;
    QThread* handlerThread = nullptr;
    auto token = timers.schedule(timers.now().addingTimeInterval(-60), [&] {
        ++calls;
        handlerThread = QThread::currentThread();
    });
    // Nothing runs inside schedule() or before the caller's work has finished.
    EXPECT_EQ(calls, 0);
    drainEvents();
    ASSERT_TRUE(processEventsUntil([&] { return calls > 0; }, 5000));
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    // A second timer for the same instant: when it has fired, the first has not fired again.
    bool secondFired = false;
    auto second = timers.schedule(timers.now(), [&] { secondFired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return secondFired; }, 5000));
    EXPECT_EQ(calls, 1);
    token->cancel(); // after firing: harmless
    token->cancel();
}

TEST(RunLoopAlertTimerScheduler, HandlerRunsInALaterTurnThanTheTimerCallout)
{
    RunLoopAlertTimerScheduler timers;
    // Both timers are due by the time the loop looks; if handlers ran inside the callout, the
    // first handler would see the second timer still armed and able to be cancelled.
    bool firstRan = false;
    bool secondRan = false;
    std::unique_ptr<AlertTimerToken> second;
    auto first = timers.schedule(timers.now(), [&] {
        firstRan = true;
        second.reset();
    });
    second = timers.schedule(timers.now(), [&] { secondRan = true; });
    // Both are due before the loop next looks at its timers.
    const Date bothDue = timers.now().addingTimeInterval(0.005);
    while (timers.now() < bothDue) {
    }
    ASSERT_TRUE(processEventsUntil([&] { return firstRan; }, 5000));
    drainEvents();
    // The second timer fired in the same loop pass and its handler was already posted, so
    // dropping its token did not withdraw it.
    EXPECT_TRUE(secondRan);
}

TEST(RunLoopAlertTimerScheduler, CancelledOrDroppedTimersNeverFire)
{
    RunLoopAlertTimerScheduler timers;
    bool cancelledFired = false;
    bool droppedFired = false;
    bool witnessFired = false;
    auto cancelled = timers.schedule(timers.now().addingTimeInterval(0.01), [&] { cancelledFired = true; });
    cancelled->cancel();
    cancelled->cancel();
    timers.schedule(timers.now().addingTimeInterval(0.01), [&] { droppedFired = true; }); // token dropped at once
    auto witness = timers.schedule(timers.now().addingTimeInterval(0.05), [&] { witnessFired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return witnessFired; }, 5000));
    drainEvents();
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(droppedFired);
}

TEST(RunLoopAlertTimerScheduler, ADateAheadFiresNoEarlierThanItsDelay)
{
    RunLoopAlertTimerScheduler timers;
    const Date due = timers.now().addingTimeInterval(0.05);
    std::optional<Date> firedAt;
    auto token = timers.schedule(due, [&] { firedAt = Date::now(); });
    ASSERT_TRUE(processEventsUntil([&] { return firedAt.has_value(); }, 5000));
    EXPECT_GE(*firedAt, due);
}

TEST(RunLoopAlertTimerScheduler, LongDelaysAreWaitedOutInSteps)
{
    // With 5 ms steps a 40 ms delay takes eight waits; the handler still runs once, not early.
    RunLoopAlertTimerScheduler timers(5);
    const Date due = timers.now().addingTimeInterval(0.04);
    int calls = 0;
    std::optional<Date> firedAt;
    auto token = timers.schedule(due, [&] {
        ++calls;
        firedAt = Date::now();
    });
    ASSERT_TRUE(processEventsUntil([&] { return calls > 0; }, 5000));
    EXPECT_GE(*firedAt, due);
    bool witness = false;
    auto witnessToken = timers.schedule(timers.now().addingTimeInterval(0.03), [&] { witness = true; });
    ASSERT_TRUE(processEventsUntil([&] { return witness; }, 5000));
    EXPECT_EQ(calls, 1);

    // Cancelling between two steps stops the chain.
    bool chainedFired = false;
    auto chained = timers.schedule(timers.now().addingTimeInterval(0.05), [&] { chainedFired = true; });
    bool midway = false;
    auto midwayToken = timers.schedule(timers.now().addingTimeInterval(0.012), [&] {
        midway = true;
        chained->cancel();
    });
    bool after = false;
    auto afterToken = timers.schedule(timers.now().addingTimeInterval(0.1), [&] { after = true; });
    ASSERT_TRUE(processEventsUntil([&] { return after; }, 5000));
    EXPECT_TRUE(midway);
    EXPECT_FALSE(chainedFired);
}

TEST(RunLoopAlertTimerScheduler, FiresWhileANestedLoopRuns)
{
    // A status menu runs a loop of its own while it is open; alerts must still fall due.
    RunLoopAlertTimerScheduler timers;
    QEventLoop menuLoop;
    bool fired = false;
    auto token = timers.schedule(timers.now().addingTimeInterval(0.01), [&] {
        fired = true;
        menuLoop.quit();
    });
    QTimer::singleShot(5000, &menuLoop, &QEventLoop::quit);
    menuLoop.exec();
    EXPECT_TRUE(fired);
}
