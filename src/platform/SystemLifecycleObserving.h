#pragma once

#include <functional>
#include <memory>

namespace quorvane {

// The moments at which the system may have moved under the program: the clock was set, the time
// zone changed, the program became the active application, the machine woke, the user's session
// became the active one again, or the screens woke.
enum class SystemLifecycleEvent {
    clockDidChange,
    timeZoneDidChange,
    applicationDidBecomeActive,
    workspaceDidWake,
    sessionDidBecomeActive,
    screensDidWake,
};

// One registration; dropping it removes the handler.
class SystemLifecycleObservation {
public:
    virtual ~SystemLifecycleObservation() = default;
};

// Tells its observers about the system's lifecycle moments, each on the main thread in a later
// turn of the main loop than the one that noticed it.
class SystemLifecycleObserving {
public:
    virtual ~SystemLifecycleObserving() = default;

    // Calls `handler` each time `event` happens, for as long as the returned registration lives.
    [[nodiscard]] virtual std::unique_ptr<SystemLifecycleObservation> observe(SystemLifecycleEvent event,
                                                                              std::function<void()> handler) = 0;
};

} // namespace quorvane
