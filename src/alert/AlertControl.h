#pragma once

#include "alert/FullScreenAlertAction.h"
#include "records/MeetingIdentity.h"

#include <optional>

namespace quorvane {

// One of the alert's controls, named so that it can be found again in an alert drawn anew for
// other or the same meetings: a card's Join or Exclude by the card's meeting, a snooze button by
// its choice, or Dismiss.
struct AlertControl {
    enum class Kind { join, exclude, snooze, dismiss };

    Kind kind = Kind::dismiss;
    // The card's meeting, for Join and Exclude.
    std::optional<MeetingIdentity> meeting;
    // The snooze button's choice.
    std::optional<FullScreenAlertSnooze> snooze;

    // The control that hands `action` back; none for `expired`, which no control hands back.
    // Escape hands back what Dismiss does.
    static std::optional<AlertControl> handingBack(const FullScreenAlertAction& action);

    bool operator==(const AlertControl&) const = default;
};

} // namespace quorvane
