#include "app/HeapTrimScheduler.h"

#include "support/RunTask.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <vector>

using namespace quorvane;
using quorvane::testing::processEventsUntil;

namespace {

// When each trim came, in milliseconds on a watch started before the scheduler saw any work: a
// trim's time is the scheduler's own moment, which a slow machine only makes later.
struct TrimTimes {
    QElapsedTimer watch;
    std::vector<qint64> at;

    TrimTimes() { watch.start(); }
    int count() const { return int(at.size()); }
    std::function<void()> recorder()
    {
        return [this] { at.push_back(watch.elapsed()); };
    }
};

// A coarse timer may come up to 5 % early, and its deadline is kept in whole milliseconds; the
// watch reads whole milliseconds too, so a time read can seem up to 2 ms shorter still.
qint64 earliest(std::chrono::milliseconds interval)
{
    return interval.count() * 95 / 100 - 2;
}

// How often a step that needs the machine to keep up (a second note of work before the first one's
// quiet time has passed) is set up again before the test gives up on the machine.
constexpr int setUps = 5;

} // namespace

TEST(HeapTrimScheduler, TrimsOnceAfterABurstOfWorkHasQuietenedAndNeverWithoutWork)
{
    const auto quiet = std::chrono::milliseconds(1000);
    TrimTimes trims;
    HeapTrimScheduler scheduler(quiet, std::chrono::hours(1), trims.recorder());
    EXPECT_FALSE(processEventsUntil([&] { return trims.count() > 0; }, 200)) << "nothing happened, nothing to trim";

    const qint64 workAt = trims.watch.elapsed();
    scheduler.noteActivity();
    scheduler.noteActivity();
    scheduler.noteActivity();
    ASSERT_TRUE(processEventsUntil([&] { return trims.count() > 0; }, 30000));
    EXPECT_GE(trims.at[0] - workAt, earliest(quiet)) << "not before the program has been quiet";
    EXPECT_FALSE(processEventsUntil([&] { return trims.count() > 1; }, 1200)) << "one burst, one trim";

    // More work while waiting puts the trim off again: counted from the later work, not the first.
    // The later work must come before the first one's quiet time has passed; on a machine too slow
    // for that, the step is set up again.
    for (int setUp = 1;; ++setUp) {
        ASSERT_LE(setUp, setUps) << "the machine never let the second work come within the quiet time";
        const int before = trims.count();
        const qint64 firstWorkAt = trims.watch.elapsed();
        scheduler.noteActivity();
        processEventsUntil([] { return false; }, 300);
        const qint64 laterWorkAt = trims.watch.elapsed();
        scheduler.noteActivity();
        if (trims.count() > before) {
            std::cout << "set up again: the trim came before the second work (" << laterWorkAt - firstWorkAt
                      << " ms after the first)\n";
            ASSERT_TRUE(processEventsUntil([&] { return trims.count() > before + 1; }, 30000));
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return trims.count() > before; }, 30000));
        EXPECT_GE(trims.at[size_t(before)] - laterWorkAt, earliest(quiet)) << "counted from the later work";
        EXPECT_FALSE(processEventsUntil([&] { return trims.count() > before + 1; }, 1200)) << "one trim for both";
        break;
    }
}

TEST(HeapTrimScheduler, TrimsOnceMoreWhenTheLibrariesHaveSettledAfterTheLastWork)
{
    const auto quiet = std::chrono::milliseconds(200);
    const auto settle = std::chrono::milliseconds(1500);
    TrimTimes trims;
    HeapTrimScheduler scheduler(quiet, settle, trims.recorder());
    // The quiet trim comes first; a second note of work before the settle time puts the settled trim
    // off too. On a machine too slow to make that note within the settle time, it is set up again.
    for (int setUp = 1;; ++setUp) {
        ASSERT_LE(setUp, setUps) << "the machine never let the second work come within the settle time";
        const int before = trims.count();
        const qint64 firstWorkAt = trims.watch.elapsed();
        scheduler.noteActivity();
        ASSERT_TRUE(processEventsUntil([&] { return trims.count() > before; }, 30000));
        EXPECT_GE(trims.at[size_t(before)] - firstWorkAt, earliest(quiet)) << "the quiet trim comes first";
        const qint64 laterWorkAt = trims.watch.elapsed();
        scheduler.noteActivity();
        if (trims.count() > before + 1) {
            std::cout << "set up again: the settled trim came before the second work (" << laterWorkAt - firstWorkAt
                      << " ms after the first)\n";
            ASSERT_TRUE(processEventsUntil([&] { return trims.count() > before + 3; }, 30000));
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return trims.count() >= before + 3; }, 30000))
            << "a quiet trim, then the settled one";
        EXPECT_GE(trims.at[size_t(before + 1)] - laterWorkAt, earliest(quiet));
        EXPECT_GE(trims.at[size_t(before + 2)] - laterWorkAt, earliest(settle))
            << "the settled trim is counted from the last work";
        break;
    }
    const int settled = trims.count();
    EXPECT_FALSE(processEventsUntil([&] { return trims.count() > settled; }, 1500)) << "nothing more without work";
}
