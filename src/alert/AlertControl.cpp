/*
 * Maps an action the alert handed back to the control that produced it, keeping only what
 * identifies that control.
 */
#include "alert/AlertControl.h"

namespace quorvane {

std::optional<AlertControl> AlertControl::handingBack(const FullScreenAlertAction& action)
{
    switch (action.kind()) {
    case FullScreenAlertAction::Kind::join:
        return AlertControl{.kind = Kind::join, .meeting = action.meeting().identity, .snooze = std::nullopt};
    case FullScreenAlertAction::Kind::exclude:
        return AlertControl{.kind = Kind::exclude, .meeting = action.meeting().identity, .snooze = std::nullopt};
    case FullScreenAlertAction::Kind::snooze:
        // A snooze button is found again by its choice alone, so no meeting is kept.
        return AlertControl{.kind = Kind::snooze, .meeting = std::nullopt, .snooze = action.option()};
    case FullScreenAlertAction::Kind::dismiss:
        // The default control is Dismiss, with neither a meeting nor a choice.
        return AlertControl{};
    case FullScreenAlertAction::Kind::expired:
        break;
    }
    // Expired, and any value outside the enumeration, gives no control.
    return std::nullopt;
}

} // namespace quorvane
