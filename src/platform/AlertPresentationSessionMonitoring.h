#pragma once

#include <functional>

namespace quorvane {

// Whether a full-screen alert can be seen now: the user's session is the active one on the
// console, the system is awake and the screens are awake. Main thread only.
class AlertPresentationSessionMonitoring {
public:
    using AvailabilityHandler = std::function<void(bool)>;

    virtual ~AlertPresentationSessionMonitoring() = default;

    virtual bool isPresentationAvailable() const = 0;

    // The one listener, told the new availability whenever it changes; never of the initial state.
    virtual void setOnPresentationAvailabilityChange(AvailabilityHandler handler) = 0;
};

} // namespace quorvane
