#pragma once

#include "records/Date.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quorvane {

// A wall-clock date and time of the proleptic Gregorian calendar, without a zone.
struct CivilDateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CivilDateTime&) const = default;

    // The instant at which a clock `offsetSeconds` ahead of UTC shows this date and time.
    Date date(int offsetSeconds = 0) const;
};

// Internet date-times (RFC 3339): a full date, "T", a time with optional fractional seconds and
// a zone designator, "Z" or a signed hours:minutes offset. A text without a zone designator is
// refused: it names no instant. The letters T and Z may be lower-case; nothing may follow.
std::optional<Date> parseInternetDateTime(QStringView text);

// The fixed wall-clock form "yyyy-MM-ddTHH:mm:ss", exactly 19 characters, read strictly: ASCII
// digits of fixed width, a real calendar day, hours 00-23, minutes and seconds 00-59.
std::optional<CivilDateTime> parseFixedWallTime(QStringView text);

// The instant in UTC as "yyyy-MM-ddTHH:mm:ss.SSSZ", milliseconds cut towards the past. Nothing
// for an instant that is not finite or whose year lies outside 0000 to 9999.
std::optional<QString> formatInternetDateTimeWithMilliseconds(Date date);

} // namespace quorvane
