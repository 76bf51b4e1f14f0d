#pragma once

#include "records/Date.h"

#include <functional>
#include <memory>

namespace quorvane {

// One armed one-shot timer. Dropping the token cancels the timer, so a holder that wants the
// timer to fire keeps its token until then.
class AlertTimerToken {
public:
    virtual ~AlertTimerToken() = default;

    // Stops the timer unless it has fired already. Harmless to call again, and after firing;
    // a handler call already on its way when the timer fired is not withdrawn.
    virtual void cancel() = 0;
};

// The clock and the one-shot timers of everything that acts at a given time. Nothing reads the
// wall clock any other way, so that every part can run against a substitute clock.
class AlertTimerScheduling {
public:
    virtual ~AlertTimerScheduling() = default;

    // The current date.
    virtual Date now() const = 0;

    // Arms a timer that runs `handler` once on the main thread, in a later turn of the main
    // loop, when the wall clock reaches `date` (also across a sleep of the machine or a change
    // of the clock). A date already past fires as soon as possible.
    virtual std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) = 0;

    // Arms a timer that runs `handler` once on the main thread, in a later turn of the main
    // loop, once `delay` has passed on a clock that only counts forward: setting the wall clock,
    // back or ahead, moves it neither way. For waits measured from now (the next try of a write),
    // never for a date. By default the wall-clock date that far ahead, for clocks nobody sets.
    virtual std::unique_ptr<AlertTimerToken> scheduleAfter(Seconds delay, std::function<void()> handler)
    {
        return schedule(now().addingTimeInterval(delay.count()), std::move(handler));
    }

    // Sets what runs, on the main thread in a turn of its own, each time the wall clock was set
    // (by hand, by a time service stepping it, or on waking from sleep): the owner looks at its
    // schedule again then. Armed timers need no help: they follow the wall clock by themselves.
    // An empty handler stops the notices. A clock that is never set ignores the handler.
    virtual void setOnClockSet(std::function<void()> handler) { static_cast<void>(handler); }
};

} // namespace quorvane
