#pragma once

#include "records/Json.h"

#include <array>
#include <utility>

namespace quorvane {

// The kind of a calendar's source: the desktop calendar store's source types, the two
// connected providers, or not recognised.
enum class CalendarSourceKind { local, exchange, calDAV, google, microsoft, mobileMe, subscribed, birthdays, unknown };

// The user's calendar permission; only fullAccess lets the program read events.
enum class CalendarAuthorizationState { notDetermined, denied, restricted, writeOnly, fullAccess, unknown };

// The user's own response to an event.
enum class MeetingParticipationStatus {
    unknown,
    pending,
    accepted,
    declined,
    tentative,
    delegated,
    completed,
    inProcess
};

template<>
struct EnumCases<CalendarSourceKind> {
    using K = CalendarSourceKind;
    static constexpr std::array cases = {
        std::pair{K::local, "local"},           std::pair{K::exchange, "exchange"},
        std::pair{K::calDAV, "calDAV"},         std::pair{K::google, "google"},
        std::pair{K::microsoft, "microsoft"},   std::pair{K::mobileMe, "mobileMe"},
        std::pair{K::subscribed, "subscribed"}, std::pair{K::birthdays, "birthdays"},
        std::pair{K::unknown, "unknown"},
    };
};

template<>
struct EnumCases<CalendarAuthorizationState> {
    using S = CalendarAuthorizationState;
    static constexpr std::array cases = {
        std::pair{S::notDetermined, "notDetermined"}, std::pair{S::denied, "denied"},
        std::pair{S::restricted, "restricted"},       std::pair{S::writeOnly, "writeOnly"},
        std::pair{S::fullAccess, "fullAccess"},       std::pair{S::unknown, "unknown"},
    };
};

template<>
struct EnumCases<MeetingParticipationStatus> {
    using S = MeetingParticipationStatus;
    static constexpr std::array cases = {
        std::pair{S::unknown, "unknown"},     std::pair{S::pending, "pending"},
        std::pair{S::accepted, "accepted"},   std::pair{S::declined, "declined"},
        std::pair{S::tentative, "tentative"}, std::pair{S::delegated, "delegated"},
        std::pair{S::completed, "completed"}, std::pair{S::inProcess, "inProcess"},
    };
};

} // namespace quorvane
