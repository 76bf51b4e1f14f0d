/*
 * Reads CLOCK_BOOTTIME and sleeps until an absolute instant on it. sleep returns at once when
 * already cancelled or past the deadline. Otherwise it arms a timerfd, or a QTimer if that fails,
 * plus a cancellation callback; each of them calls fire on one shared Wake, and the coroutine
 * suspends on it. Only the first fire schedules the resumption. After resuming, the notifier is
 * destroyed before its descriptor is closed.
 */
#include "platform/BoottimeContinuousClock.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace quorvane {

namespace {

// Ends a sleep once, from whichever comes first: the timer or the cancellation. The sleeping
// coroutine is resumed from the event loop, never from inside the notifier or the canceller.
struct Wake {
    bool fired = false;
    std::coroutine_handle<> waiter;

    void fire()
    {
        if (fired)
            return;
        fired = true;
        // exchange clears the handle so the coroutine is resumed once.
        if (const auto handle = std::exchange(waiter, nullptr))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

    struct Awaiter {
        std::shared_ptr<Wake> wake;
        // If fire ran before co_await, the coroutine does not suspend at all.
        bool await_ready() const noexcept { return wake->fired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wake->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

timespec toTimespec(ContinuousClocking::Instant instant)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(instant);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>((instant - seconds).count());
    return result;
}

// An armed timerfd, or -1 when the kernel refused one.
int armedTimer(ContinuousClocking::Instant deadline)
{
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return -1;
    itimerspec spec{};
    spec.it_value = toTimespec(deadline);
    // A zero value would disarm the timer; the earliest instant fires at once all the same.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    // TFD_TIMER_ABSTIME makes the deadline an instant on CLOCK_BOOTTIME, so time spent suspended
    // counts toward it.
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ContinuousClocking::Instant BoottimeContinuousClock::now() const
{
    timespec current{};
    clock_gettime(CLOCK_BOOTTIME, &current);
    return std::chrono::seconds(current.tv_sec) + std::chrono::nanoseconds(current.tv_nsec);
}

QCoro::Task<void> BoottimeContinuousClock::sleep(Instant deadline, CancellationToken cancellation)
{
    if (cancellation.isCancelled() || deadline <= now())
        co_return;
    auto wake = std::make_shared<Wake>();
    const int fd = armedTimer(deadline);
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> fallback;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [wake] { wake->fire(); });
    } else {
        fallback = std::make_unique<QTimer>();
        fallback->setSingleShot(true);
        fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(fallback.get(), &QTimer::timeout, [wake] { wake->fire(); });
        // Rounded up so the fallback never fires early; a deadline already passed gives 0 ms.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        fallback->start(std::max(remaining, std::chrono::milliseconds(0)));
    }
    // Held until the sleep returns; each callback holds the shared Wake, so a late fire still
    // finds it alive.
    const auto registration = cancellation.onCancel([wake] { wake->fire(); });
    co_await Wake::Awaiter{wake};
    // Dropped before close so the notifier never watches a closed descriptor.
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
}

} // namespace quorvane
