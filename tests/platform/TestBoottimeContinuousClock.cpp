#include "platform/BoottimeContinuousClock.h"

#include "support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <time.h>

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

namespace {

TEST(BoottimeContinuousClock, readsTheClockThatCountsSleep)
{
    BoottimeContinuousClock clock;
    const auto kernel = [] {
        timespec boottime{};
        clock_gettime(CLOCK_BOOTTIME, &boottime);
        return std::chrono::seconds(boottime.tv_sec) + std::chrono::nanoseconds(boottime.tv_nsec);
    };
    // Between two reads of the kernel's clock, however long the machine took between them.
    const auto before = kernel();
    const auto ours = clock.now();
    const auto after = kernel();
    EXPECT_GE(ours, before);
    EXPECT_LE(ours, after);
}

TEST(BoottimeContinuousClock, aSleepEndsOnceItsDeadlineIsReached)
{
    BoottimeContinuousClock clock;
    const auto deadline = clock.now() + 30ms;
    runTask(clock.sleep(deadline, CancellationToken()));
    EXPECT_GE(clock.now(), deadline);
    // A deadline already past ends the sleep at once.
    runTask(clock.sleep(clock.now() - 1s, CancellationToken()), 30000);
}

TEST(BoottimeContinuousClock, aCancelledSleepEndsBeforeItsDeadline)
{
    BoottimeContinuousClock clock;
    const CancellationToken cancellation;
    QTimer::singleShot(10, [cancellation] { cancellation.cancel(); });
    const auto deadline = clock.now() + 1h;
    runTask(clock.sleep(deadline, cancellation), 30000);
    EXPECT_LT(clock.now(), deadline);
    // Cancelled before it starts: no wait at all.
    runTask(clock.sleep(deadline, cancellation), 30000);
}

} // namespace
