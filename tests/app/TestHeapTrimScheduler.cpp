#include "app/HeapTrimScheduler.h"

#include "support/RunTask.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::processEventsUntil;

TEST(HeapTrimScheduler, TrimsOnceAfterABurstOfWorkHasQuietenedAndNeverWithoutWork)
{
    int trims = 0;
    const auto quiet = std::chrono::milliseconds(1000);
    // A coarse timer may come up to 5 % early.
    const qint64 earliest = 900;
    HeapTrimScheduler scheduler(quiet, std::chrono::hours(1), [&] { ++trims; });
    EXPECT_FALSE(processEventsUntil([&] { return trims > 0; }, 200)) << "nothing happened, nothing to trim";

    scheduler.noteActivity();
    scheduler.noteActivity();
    scheduler.noteActivity();
    QElapsedTimer sinceWork;
    sinceWork.start();
    ASSERT_TRUE(processEventsUntil([&] { return trims > 0; }, 5000));
    EXPECT_GE(sinceWork.elapsed(), earliest) << "not before the program has been quiet";
    EXPECT_FALSE(processEventsUntil([&] { return trims > 1; }, 1200)) << "one burst, one trim";

    // More work while waiting puts the trim off again.
    scheduler.noteActivity();
    processEventsUntil([] { return false; }, 100);
    ASSERT_EQ(trims, 1);
    scheduler.noteActivity();
    sinceWork.start();
    ASSERT_TRUE(processEventsUntil([&] { return trims == 2; }, 5000));
    EXPECT_GE(sinceWork.elapsed(), earliest);
}

TEST(HeapTrimScheduler, TrimsOnceMoreWhenTheLibrariesHaveSettledAfterTheLastWork)
{
    int trims = 0;
    HeapTrimScheduler scheduler(std::chrono::milliseconds(200), std::chrono::milliseconds(1500), [&] { ++trims; });
    scheduler.noteActivity();
    ASSERT_TRUE(processEventsUntil([&] { return trims >= 1; }, 5000));
    ASSERT_EQ(trims, 1) << "the quiet trim comes first";

    // Work before the settle time puts the settled trim off too.
    scheduler.noteActivity();
    QElapsedTimer sinceWork;
    sinceWork.start();
    ASSERT_TRUE(processEventsUntil([&] { return trims >= 3; }, 5000)) << "a quiet trim, then the settled one";
    // A coarse timer may come up to 5 % early.
    EXPECT_GE(sinceWork.elapsed(), 1400) << "the settled trim is counted from the last work";
    EXPECT_FALSE(processEventsUntil([&] { return trims > 3; }, 1500)) << "nothing more without work";
}
