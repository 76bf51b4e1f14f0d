#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

using namespace quorvane;
using quorvane::testing::drainEvents;
using quorvane::testing::processEventsUntil;

TEST(RunLoopAlertTimerScheduler, ATimerIsSetToItsDateOrAMillisecondFromNow)
{
    const Date now(1000.0);
    struct Case {
        double secondsAhead;
        double expectedSecondsAhead;
    };
    const Case cases[] = {
        {600.0, 600.0},  {0.0105, 0.0105}, {0.0011, 0.0011}, {0.001, 0.001},
        {0.0001, 0.001}, {0.0, 0.001},     {-30.0, 0.001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLoopAlertTimerScheduler::firingDate(now, now.addingTimeInterval(c.secondsAhead)),
                  now.addingTimeInterval(c.expectedSecondsAhead))
            << c.secondsAhead;
    }
    EXPECT_EQ(RunLoopAlertTimerScheduler::firingDate(now, Date(std::nan(""))), now.addingTimeInterval(0.001));
    const Date far(std::numeric_limits<double>::infinity());
    EXPECT_EQ(RunLoopAlertTimerScheduler::firingDate(now, far), far);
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
    ASSERT_TRUE(processEventsUntil([&] { return calls > 0; }, 30000));
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    // A second timer for the same instant: when it has fired, the first has not fired again.
    bool secondFired = false;
    auto second = timers.schedule(timers.now(), [&] { secondFired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return secondFired; }, 30000));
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
    while (timers.now() < bothDue) {}
    ASSERT_TRUE(processEventsUntil([&] { return firstRan; }, 30000));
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
    ASSERT_TRUE(processEventsUntil([&] { return witnessFired; }, 30000));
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
    ASSERT_TRUE(processEventsUntil([&] { return firedAt.has_value(); }, 30000));
    EXPECT_GE(*firedAt, due);
}

namespace {

// How often a round whose loop the machine held back is set up again before the test gives up.
constexpr int roundsOnABusyMachine = 5;

// One timer `ahead` seconds from now: it fires once, never before its date, and within a second of
// it, unless a plain precise timer armed for the same moment came half a second late too: then the
// machine held the loop back and the round does not count. Returns whether it counted.
bool firesOnItsDate(RunLoopAlertTimerScheduler& timers, double ahead)
{
    const Date due = timers.now().addingTimeInterval(ahead);
    int calls = 0;
    std::optional<Date> firedAt;
    std::optional<Date> witnessAt;
    auto token = timers.schedule(due, [&] {
        ++calls;
        firedAt = Date::now();
    });
    QTimer witness;
    witness.setTimerType(Qt::PreciseTimer);
    witness.setSingleShot(true);
    QObject::connect(&witness, &QTimer::timeout, [&] { witnessAt = Date::now(); });
    witness.start(std::max(0, int(std::ceil(due.timeIntervalSince(timers.now()) * 1000))));
    EXPECT_TRUE(processEventsUntil([&] { return calls > 0 && witnessAt; }, 30000)) << ahead;
    if (!firedAt)
        return true;
    EXPECT_GE(*firedAt, due) << ahead;
    drainEvents();
    EXPECT_EQ(calls, 1) << ahead;
    const bool loopHeldBack = witnessAt && witnessAt->timeIntervalSince(due) >= 0.5;
    if (firedAt->timeIntervalSince(due) >= 1.0 && loopHeldBack) {
        std::cout << "set up again: the loop was held back " << witnessAt->timeIntervalSince(due) << " s\n";
        return false;
    }
    EXPECT_LT(firedAt->timeIntervalSince(due), 1.0) << ahead;
    return true;
}

// A date long past fires at once: well before a timer armed 200 ms ahead. Where the loop first
// looked after those 200 ms, both were due at once and the round does not count.
bool aPastDateFiresBeforeOneAhead(RunLoopAlertTimerScheduler& timers)
{
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    bool witnessFired = false;
    std::optional<qint64> pastFiredAfter;
    auto witness = timers.schedule(timers.now().addingTimeInterval(0.2), [&] { witnessFired = true; });
    auto past =
        timers.schedule(timers.now().addingTimeInterval(-86'400), [&] { pastFiredAfter = sinceArmed.elapsed(); });
    EXPECT_TRUE(processEventsUntil([&] { return pastFiredAfter.has_value(); }, 30000));
    if (witnessFired && pastFiredAfter >= 200) {
        std::cout << "set up again: the loop first looked after " << *pastFiredAfter << " ms\n";
        return false;
    }
    EXPECT_FALSE(witnessFired);
    return true;
}

} // namespace

TEST(RunLoopAlertTimerScheduler, FiresAtItsWallClockDateAFewMillisecondsAheadNeverEarly)
{
    RunLoopAlertTimerScheduler timers;
    for (const double ahead : {0.003, 0.007, 0.02}) {
        int round = 1;
        while (!firesOnItsDate(timers, ahead))
            ASSERT_LT(round++, roundsOnABusyMachine) << "the machine held the loop back every time";
    }
    int round = 1;
    while (!aPastDateFiresBeforeOneAhead(timers))
        ASSERT_LT(round++, roundsOnABusyMachine) << "the machine held the loop back every time";
}

TEST(RunLoopAlertTimerScheduler, TheClockSetNoticeRunsInALaterTurnAndCanBeWithdrawn)
{
    // The kernel reports a set clock through a cancelled timerfd; tests may not set the clock,
    // so they go through the same entry point the report takes.
    RunLoopAlertTimerScheduler timers;
    EXPECT_FALSE(timers.isWatchingClock());
    int notices = 0;
    timers.setOnClockSet([&] { ++notices; });
    EXPECT_TRUE(timers.isWatchingClock());
    timers.clockWasSet();
    EXPECT_EQ(notices, 0);
    ASSERT_TRUE(processEventsUntil([&] { return notices > 0; }, 30000));
    drainEvents();
    EXPECT_EQ(notices, 1);

    // A notice on its way finds the handler withdrawn, or the service gone, and does nothing.
    timers.clockWasSet();
    timers.setOnClockSet(nullptr);
    EXPECT_FALSE(timers.isWatchingClock());
    {
        RunLoopAlertTimerScheduler gone;
        gone.setOnClockSet([&] { ++notices; });
        gone.clockWasSet();
    }
    drainEvents();
    EXPECT_EQ(notices, 1);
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
