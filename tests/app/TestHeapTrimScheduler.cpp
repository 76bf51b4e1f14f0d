#include "app/HeapTrimScheduler.h"

#include "support/RunTask.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::processEventsUntil;

TEST(HeapTrimScheduler, TrimsOnceAfterABurstOfWorkHasQuietenedAndNeverWithoutWork)
{
    int trims = 0;
    HeapTrimScheduler scheduler(std::chrono::milliseconds(60), [&] { ++trims; });
    EXPECT_FALSE(processEventsUntil([&] { return trims > 0; }, 200)) << "nothing happened, nothing to trim";

    QElapsedTimer sinceLastWork;
    for (int burst = 0; burst < 5; ++burst) {
        scheduler.noteActivity();
        sinceLastWork.start();
        processEventsUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(processEventsUntil([&] { return trims > 0; }, 2000));
    EXPECT_GE(sinceLastWork.elapsed(), 50) << "not before the program has been quiet";
    EXPECT_FALSE(processEventsUntil([&] { return trims > 1; }, 200)) << "one burst, one trim";

    scheduler.noteActivity();
    EXPECT_TRUE(processEventsUntil([&] { return trims == 2; }, 2000));
}
