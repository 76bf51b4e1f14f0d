#pragma once

#include "records/Json.h"

#include <array>
#include <utility>

namespace quorvane {

// Why an alert exists: the alert at the meeting's start minus the lead time, or the alert at the
// end of a snooze. Coded as its case name ("initial", "snoozed"); no other text makes a reason.
enum class AlertReason { initial, snoozed };

template<>
struct EnumCases<AlertReason> {
    static constexpr std::array cases = {
        std::pair{AlertReason::initial, "initial"},
        std::pair{AlertReason::snoozed, "snoozed"},
    };
};

} // namespace quorvane
