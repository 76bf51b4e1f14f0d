#pragma once

#include "scheduling/AlertTimerScheduling.h"

#include <memory>

namespace quorvane {

// The timer service of the running program: the system clock, and one-shot timers on the main
// thread's event loop that wait for a wall-clock date rather than for an interval. An interval
// stops counting while the machine sleeps, so a timer armed before a suspend would fire late by
// the time slept; a timer set to the date fires at the date, or at once on waking after it.
//
// Each timer is a timerfd on CLOCK_REALTIME, armed with an absolute time and watched by a
// socket notifier on the main loop. One more timerfd, armed with TFD_TIMER_CANCEL_ON_SET, tells
// the owner whenever the wall clock was set (by hand, by a time service stepping it, or on
// waking from sleep), so that it can look at its schedule again.
class RunLoopAlertTimerScheduler final : public AlertTimerScheduling {
public:
    RunLoopAlertTimerScheduler();
    ~RunLoopAlertTimerScheduler() override;

    Date now() const override;

    // Fires at `date` on the wall clock; a date already past, at this instant or not a number
    // fires 1 ms from now. A change of the wall clock moves the firing with it.
    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override;

    // An interval timer of the event loop, on the monotonic clock.
    std::unique_ptr<AlertTimerToken> scheduleAfter(Seconds delay, std::function<void()> handler) override;

    void setOnClockSet(std::function<void()> handler) override;

    // Where a timer armed at `now` for `date` is set: the date itself, or 1 ms after `now`.
    static Date firingDate(Date now, Date date);

    // Tells the owner, in a later turn of the main loop, that the wall clock was set. The kernel's
    // report comes here; tests call it directly, since they may not set the clock.
    void clockWasSet();

    // Whether the clock-set report is being waited for (a handler is set and the kernel gave a
    // timerfd for it).
    bool isWatchingClock() const;

private:
    class ClockWatch;

    std::shared_ptr<std::function<void()>> m_onClockSet;
    std::unique_ptr<ClockWatch> m_clockWatch;
};

} // namespace quorvane
