#pragma once

#include "records/CalendarKinds.h"
#include "records/Json.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// The provider of a connected calendar account. Its raw value is its case name, which is
// also how it is stored and how it appears inside remote identifiers.
enum class RemoteCalendarProviderKind { google, microsoft };

template<>
struct EnumCases<RemoteCalendarProviderKind> {
    using K = RemoteCalendarProviderKind;
    static constexpr std::array cases = {std::pair{K::google, "google"}, std::pair{K::microsoft, "microsoft"}};
};

inline QString rawValue(RemoteCalendarProviderKind provider)
{
    return caseName(provider);
}

// Exactly "google" or "microsoft", letter case included; anything else names no provider.
inline std::optional<RemoteCalendarProviderKind> remoteCalendarProviderKind(QStringView rawValue)
{
    return caseNamed<RemoteCalendarProviderKind>(rawValue);
}

// The calendar source kind under which the provider's calendars are listed.
inline CalendarSourceKind calendarSourceKind(RemoteCalendarProviderKind provider)
{
    switch (provider) {
    case RemoteCalendarProviderKind::google:
        return CalendarSourceKind::google;
    case RemoteCalendarProviderKind::microsoft:
        return CalendarSourceKind::microsoft;
    }
    return CalendarSourceKind::unknown;
}

} // namespace quorvane
