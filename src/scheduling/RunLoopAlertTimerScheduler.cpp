#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane {

namespace {

// The latest wall-clock second a timerfd is armed for; later dates wait there (about the year
// 2255), which no timer of the program reaches.
constexpr double latestUnixSeconds = 9'000'000'000.0;

itimerspec absoluteTime(Date date)
{
    const double unixSeconds = std::clamp(date.unixSeconds(), 0.0, latestUnixSeconds);
    double whole = std::floor(unixSeconds);
    auto nanoseconds = static_cast<long>(std::ceil((unixSeconds - whole) * 1e9));
    if (nanoseconds >= 1'000'000'000L) {
        whole += 1;
        nanoseconds -= 1'000'000'000L;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    spec.it_value.tv_nsec = nanoseconds;
    // A zero time would disarm the timer rather than fire it.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    return spec;
}

// Runs `handler` in a turn of its own on the main thread, never inside the notifier's callout,
// so that it may arm, cancel or drop timers freely. Once posted it is no longer withdrawn.
void post(QObject* context, std::function<void()> handler)
{
    QMetaObject::invokeMethod(context, std::move(handler), Qt::QueuedConnection);
}

// Owns one armed timer; the armed timer holds the handler, never the token, so the token's
// holder alone decides how long the timer may live.
class RunLoopAlertTimerToken final : public AlertTimerToken {
public:
    RunLoopAlertTimerToken(Date firing, std::function<void()> handler) : m_firing(firing), m_handler(std::move(handler))
    {
        m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        const itimerspec spec = absoluteTime(firing);
        if (m_fd >= 0 && timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { onReadable(); });
            return;
        }
        // Without a timerfd (out of descriptors) an interval timer stands in; it checks the
        // clock when it fires and waits again while the date lies ahead.
        closeDescriptor();
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_fallback.get(), &QTimer::timeout, m_fallback.get(), [this] { onFallbackTimeout(); });
        startFallback();
    }

    ~RunLoopAlertTimerToken() override { cancel(); }

    void cancel() override
    {
        m_notifier.reset();
        m_fallback.reset();
        closeDescriptor();
        m_handler = nullptr;
    }

private:
    void onReadable()
    {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return; // nothing to read after all (EAGAIN): keep waiting
        m_notifier->setEnabled(false);
        fire();
    }

    void startFallback()
    {
        const double milliseconds = std::ceil(m_firing.timeIntervalSince(Date::now()) * 1000.0);
        const double bounded = std::clamp(milliseconds, 1.0, static_cast<double>(std::numeric_limits<int>::max()));
        m_fallback->start(static_cast<int>(bounded));
    }

    void onFallbackTimeout()
    {
        if (Date::now() < m_firing) {
            startFallback();
            return;
        }
        fire();
    }

    void fire()
    {
        if (std::function<void()> handler = std::move(m_handler)) {
            m_handler = nullptr;
            post(QCoreApplication::instance(), std::move(handler));
        }
    }

    void closeDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    Date m_firing;
    std::function<void()> m_handler;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
};

// One interval timer: Qt's timers count on the monotonic clock, which setting the wall clock
// does not move.
class IntervalTimerToken final : public AlertTimerToken {
public:
    IntervalTimerToken(Seconds delay, std::function<void()> handler)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [handler = std::move(handler)] {
            // Posted, as every timer's handler is: it may drop this very token.
            post(QCoreApplication::instance(), handler);
        });
        const double milliseconds = std::clamp(delay.count() * 1000.0, 1.0, double(std::numeric_limits<int>::max()));
        m_timer.start(static_cast<int>(std::ceil(milliseconds)));
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

// A timerfd armed far ahead with TFD_TIMER_CANCEL_ON_SET: the kernel cancels it, and reports
// ECANCELED on the next read, whenever the wall clock is set or the machine resumes.
class RunLoopAlertTimerScheduler::ClockWatch final : public QObject {
public:
    explicit ClockWatch(RunLoopAlertTimerScheduler* owner) : m_owner(owner)
    {
        m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0 || !arm()) {
            closeDescriptor();
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    }

    ~ClockWatch() override
    {
        m_notifier.reset();
        closeDescriptor();
    }

    bool isWatching() const { return m_notifier != nullptr; }

private:
    bool arm()
    {
        const itimerspec spec = absoluteTime(Date::fromUnixSeconds(latestUnixSeconds));
        return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
    }

    void onReadable()
    {
        std::uint64_t expirations = 0;
        const ssize_t read = ::read(m_fd, &expirations, sizeof expirations);
        if (read < 0 && errno == ECANCELED) {
            // Cancelled by the clock change: wait for the next one, then tell the owner.
            arm();
            m_owner->clockWasSet();
        }
    }

    void closeDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    RunLoopAlertTimerScheduler* m_owner;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

RunLoopAlertTimerScheduler::RunLoopAlertTimerScheduler() : m_onClockSet(std::make_shared<std::function<void()>>()) {}

RunLoopAlertTimerScheduler::~RunLoopAlertTimerScheduler() = default;

Date RunLoopAlertTimerScheduler::now() const
{
    return Date::now();
}

Date RunLoopAlertTimerScheduler::firingDate(Date now, Date date)
{
    const Date earliest = now.addingTimeInterval(0.001);
    if (std::isnan(date.timeIntervalSinceReferenceDate()) || !(date > earliest))
        return earliest;
    return date;
}

std::unique_ptr<AlertTimerToken> RunLoopAlertTimerScheduler::schedule(Date date, std::function<void()> handler)
{
    return std::make_unique<RunLoopAlertTimerToken>(firingDate(now(), date), std::move(handler));
}

std::unique_ptr<AlertTimerToken> RunLoopAlertTimerScheduler::scheduleAfter(Seconds delay, std::function<void()> handler)
{
    return std::make_unique<IntervalTimerToken>(delay, std::move(handler));
}

void RunLoopAlertTimerScheduler::setOnClockSet(std::function<void()> handler)
{
    *m_onClockSet = std::move(handler);
    if (*m_onClockSet && !m_clockWatch)
        m_clockWatch = std::make_unique<ClockWatch>(this);
    else if (!*m_onClockSet)
        m_clockWatch.reset();
}

void RunLoopAlertTimerScheduler::clockWasSet()
{
    // The handler is looked up when its turn comes, so a handler replaced or removed meanwhile,
    // or a service gone meanwhile, is not called.
    post(QCoreApplication::instance(), [weakHandler = std::weak_ptr<std::function<void()>>(m_onClockSet)] {
        // A copy: the handler may replace itself while it runs.
        const std::shared_ptr<std::function<void()>> current = weakHandler.lock();
        if (const std::function<void()> handler = current ? *current : nullptr)
            handler();
    });
}

bool RunLoopAlertTimerScheduler::isWatchingClock() const
{
    return m_clockWatch && m_clockWatch->isWatching();
}

} // namespace quorvane
