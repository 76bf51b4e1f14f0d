#pragma once

#include "scheduling/AlertTimerScheduling.h"

namespace quorvane {

// The timer service of the running program: the system clock and precise one-shot timers on
// the main thread's event loop.
class RunLoopAlertTimerScheduler final : public AlertTimerScheduling {
public:
    // The longest single wait of the underlying timer; longer delays are waited out in steps.
    static constexpr int maximumStepMilliseconds = 0x7fffffff;

    // `stepMilliseconds` bounds each single wait; only tests choose a shorter one.
    explicit RunLoopAlertTimerScheduler(int stepMilliseconds = maximumStepMilliseconds);

    Date now() const override;

    // The delay is fixed now, as an interval from the current system time rounded up to whole
    // milliseconds and never below 1 ms; a later change of the wall clock does not move it.
    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override;

    // The delay in milliseconds that a timer armed now for `date` waits (infinite for an
    // infinitely far date).
    static double delayMilliseconds(Date now, Date date);

private:
    int m_stepMilliseconds;
};

} // namespace quorvane
