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
    timespec boottime{};
    clock_gettime(CLOCK_BOOTTIME, &boottime);
    const auto kernel = std::chrono::seconds(boottime.tv_sec) + std::chrono::nanoseconds(boottime.tv_nsec);
    const auto ours = clock.now();
    EXPECT_GE(ours, kernel);
    EXPECT_LT(ours - kernel, 1s);
}

TEST(BoottimeContinuousClock, aSleepEndsOnceItsDeadlineIsReached)
{
    BoottimeContinuousClock clock;
    const auto deadline = clock.now() + 30ms;
    runTask(clock.sleep(deadline, CancellationToken()));
    EXPECT_GE(clock.now(), deadline);
    // A deadline already past ends the sleep at once.
    runTask(clock.sleep(clock.now() - 1s, CancellationToken()), 1000);
}

TEST(BoottimeContinuousClock, aCancelledSleepEndsBeforeItsDeadline)
{
    BoottimeContinuousClock clock;
    const CancellationToken cancellation;
    QTimer::singleShot(10, [cancellation] { cancellation.cancel(); });
    const auto deadline = clock.now() + 1h;
    runTask(clock.sleep(deadline, cancellation), 5000);
    EXPECT_LT(clock.now(), deadline);
    // Cancelled before it starts: no wait at all.
    runTask(clock.sleep(deadline, cancellation), 1000);
}

} // namespace
