#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

int nextStep(double remaining, int maximumStep)
{
    return static_cast<int>(std::min(remaining, static_cast<double>(maximumStep)));
}

// Owns the armed timer; the timer holds the handler, never the token, so the token's holder
// alone decides how long the timer may live.
class RunLoopAlertTimerToken final : public AlertTimerToken {
public:
    RunLoopAlertTimerToken(double delayMilliseconds, int maximumStep, std::function<void()> handler)
        : m_timer(std::make_unique<QTimer>())
    {
        QTimer* timer = m_timer.get();
        timer->setSingleShot(true);
        // A coarse timer may fire up to 5% early, which would show an alert before its time.
        timer->setTimerType(Qt::PreciseTimer);
        double remaining = delayMilliseconds;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, remaining, maximumStep, handler = std::move(handler)]() mutable {
            remaining -= nextStep(remaining, maximumStep);
            if (remaining > 0) {
                timer->start(nextStep(remaining, maximumStep));
                return;
            }
            // The handler runs in a turn of its own, never inside the timer's callout, so that
            // it may arm, cancel or drop timers freely. Once posted it is no longer withdrawn.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(handler), Qt::QueuedConnection);
        });
        timer->start(nextStep(remaining, maximumStep));
    }

    ~RunLoopAlertTimerToken() override { cancel(); }

    void cancel() override
    {
        std::unique_ptr<QTimer> timer = std::move(m_timer);
        if (timer)
            timer->stop();
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

} // namespace

RunLoopAlertTimerScheduler::RunLoopAlertTimerScheduler(int stepMilliseconds)
    : m_stepMilliseconds(std::max(1, stepMilliseconds))
{
}

Date RunLoopAlertTimerScheduler::now() const
{
    return Date::now();
}

double RunLoopAlertTimerScheduler::delayMilliseconds(Date now, Date date)
{
    const double milliseconds = std::ceil(date.timeIntervalSince(now) * 1000.0);
    if (std::isnan(milliseconds) || milliseconds < 1.0)
        return 1.0;
    return milliseconds;
}

std::unique_ptr<AlertTimerToken> RunLoopAlertTimerScheduler::schedule(Date date, std::function<void()> handler)
{
    return std::make_unique<RunLoopAlertTimerToken>(delayMilliseconds(now(), date), m_stepMilliseconds, std::move(handler));
}

} // namespace quorvane
