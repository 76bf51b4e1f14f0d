#include "support/ManualAlertTimerScheduler.h"

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::ManualAlertTimerScheduler;

// The substitute clock is what every scheduler test stands on, so its own rules are pinned.
TEST(ManualAlertTimerScheduler, FiresInDeadlineOrderWithTheClockAtEachDate)
{
    ManualAlertTimerScheduler timers(Date(1000));
    QList<std::pair<int, Date>> fired;
    auto late = timers.schedule(Date(1010), [&] { fired.append({2, timers.now()}); });
    auto early = timers.schedule(Date(1005), [&] { fired.append({1, timers.now()}); });
    auto cancelled = timers.schedule(Date(1007), [&] { fired.append({3, timers.now()}); });
    cancelled->cancel();
    timers.advance(20);
    ASSERT_EQ(fired.size(), 2);
    EXPECT_EQ(fired[0], std::make_pair(1, Date(1005)));
    EXPECT_EQ(fired[1], std::make_pair(2, Date(1010)));
    EXPECT_EQ(timers.now(), Date(1020));
}

TEST(ManualAlertTimerScheduler, TimersKeepTheirDatesAcrossClockChangesAndSleep)
{
    ManualAlertTimerScheduler timers(Date(1000));
    int notices = 0;
    timers.setOnClockSet([&] { ++notices; });
    std::optional<Date> firedAt;

    // Set back: the timer waits for its date, an hour and 100 s later.
    auto token = timers.schedule(Date(1100), [&] { firedAt = timers.now(); });
    timers.jumpClock(-3600);
    EXPECT_EQ(notices, 1);
    timers.advance(100);
    EXPECT_FALSE(firedAt);
    timers.advanceTo(Date(1100));
    EXPECT_EQ(firedAt, Date(1100));

    // Set forward past the date: it fires at once, at the new time, before the notice.
    firedAt.reset();
    token = timers.schedule(Date(1200), [&] {
        firedAt = timers.now();
        EXPECT_EQ(notices, 1);
    });
    timers.jumpClock(300);
    EXPECT_EQ(firedAt, Date(1400));
    EXPECT_EQ(notices, 2);

    // Asleep past the date: it fires on waking; one still ahead keeps waiting.
    firedAt.reset();
    bool laterFired = false;
    token = timers.schedule(Date(1410), [&] { firedAt = timers.now(); });
    auto later = timers.schedule(Date(2000), [&] { laterFired = true; });
    timers.sleep(500);
    EXPECT_EQ(firedAt, Date(1900));
    EXPECT_FALSE(laterFired);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(timers.armedDates(), QList<Date>({Date(2000)}));
}

TEST(ManualAlertTimerScheduler, PastDatesAndDroppedTokens)
{
    ManualAlertTimerScheduler timers(Date(1000));
    int calls = 0;
    timers.schedule(Date(1010), [&] { ++calls; }); // dropped at once
    auto past = timers.schedule(Date(900), [&] { ++calls; });
    EXPECT_EQ(timers.armedCount(), 1);
    timers.advance(0);
    EXPECT_EQ(calls, 0);
    timers.advance(0.001);
    EXPECT_EQ(calls, 1);
    timers.advance(100);
    EXPECT_EQ(calls, 1);
    past->cancel();
}
