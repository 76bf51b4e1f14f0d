/*
 * Parses and formats RFC 3339 timestamps by converting between civil dates and day counts, with no
 * time-zone data. A civil date becomes days since 1970-01-01, then days since 2001-01-01, then
 * seconds for a Date, and formatting runs the inverse. parseInternetDateTime takes a date, a T, a
 * time, an optional fraction and a Z or ±HH:MM offset. parseFixedWallTime takes only a bare
 * 19-character local time. The small readers all advance one shared position, and any failed step
 * ends the parse with nothing.
 */
#include "providers/InternetDateTime.h"

#include "providers/PosixNumber.h"

#include <cmath>

namespace quorvane {

namespace {

constexpr qint64 secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
constexpr qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Years are counted from March here, so January and February belong to the previous year and a
    // leap day falls at the end of the shifted year.
    year -= month <= 2 ? 1 : 0;
    // An era is a 400-year cycle of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Maps March through February to 0 through 11 and counts the days before the month: for May,
    // (153*2+2)/5 = 61, which is March's 31 days plus April's 30.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The offset makes 1970-01-01 come out as 0: that date gives era 4, dayOfEra 135080, and
    // 4*146097 + 135080 = 719468.
    return era * 146097 + static_cast<qint64>(dayOfEra) - 719468;
}

struct YearMonthDay {
    qint64 year;
    unsigned month;
    unsigned day;
};

constexpr YearMonthDay civilFromDays(qint64 days)
{
    // Inverse of daysFromCivil: it shifts to a March-based count, then takes off eras, years of
    // the era and months in turn.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Removing the leap days inside the era before dividing by 365 gives the year of the era, from
    // 0 to 399.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<qint64>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day 11323 after 1970-01-01, the day from which a Date counts its seconds.
constexpr qint64 referenceDay = daysFromCivil(2001, 1, 1);

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be between 1 and 12; readDate checks this before it calls here.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` ASCII digits at `position`, advancing it.
std::optional<int> digits(QStringView text, qsizetype& position, int count)
{
    // Fails without moving the position when the text runs out or holds a non-digit.
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[position + i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    position += count;
    return value;
}

bool literal(QStringView text, qsizetype& position, char16_t expected)
{
    if (position >= text.size() || text[position].unicode() != expected)
        return false;
    ++position;
    return true;
}

bool literalEitherCase(QStringView text, qsizetype& position, char16_t upper)
{
    // upper + 32 is the ASCII lower-case letter, so 'T' also accepts 't', and 'Z' also accepts
    // 'z'.
    return literal(text, position, upper) || literal(text, position, static_cast<char16_t>(upper + 32));
}

struct DateFields {
    int year;
    int month;
    int day;
};

// "yyyy-MM-dd", with a real calendar day; `minimumYear` is 0 or 1.
std::optional<DateFields> readDate(QStringView text, qsizetype& position, int minimumYear)
{
    const auto year = digits(text, position, 4);
    // A minimumYear of 0 admits the year 0000 here, while parseFixedWallTime passes 1.
    if (!year || *year < minimumYear || !literal(text, position, u'-'))
        return std::nullopt;
    const auto month = digits(text, position, 2);
    if (!month || *month < 1 || *month > 12 || !literal(text, position, u'-'))
        return std::nullopt;
    const auto day = digits(text, position, 2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    return DateFields{*year, *month, *day};
}

struct TimeFields {
    int hour;
    int minute;
    int second;
};

// "HH:mm:ss"; `maximumSecond` is 59, or 60 where a leap second is allowed.
std::optional<TimeFields> readTimeOfDay(QStringView text, qsizetype& position, int maximumSecond)
{
    const auto hour = digits(text, position, 2);
    if (!hour || *hour > 23 || !literal(text, position, u':'))
        return std::nullopt;
    const auto minute = digits(text, position, 2);
    if (!minute || *minute > 59 || !literal(text, position, u':'))
        return std::nullopt;
    const auto second = digits(text, position, 2);
    if (!second || *second > maximumSecond)
        return std::nullopt;
    return TimeFields{*hour, *minute, *second};
}

} // namespace

Date CivilDateTime::date(int offsetSeconds) const
{
    const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - referenceDay;
    // The offset is subtracted to reach UTC, so 10:00 at +02:00 becomes 08:00.
    const qint64 seconds = days * secondsPerDay + hour * 3600 + minute * 60 + second - offsetSeconds;
    return Date(static_cast<double>(seconds));
}

std::optional<Date> parseInternetDateTime(QStringView text)
{
    qsizetype position = 0;
    const auto date = readDate(text, position, 0);
    if (!date || !literalEitherCase(text, position, u'T'))
        return std::nullopt;
    // A leap second (60) is allowed and counts as the first second of the next minute.
    const auto time = readTimeOfDay(text, position, 60);
    if (!time)
        return std::nullopt;

    double fraction = 0.0;
    if (literal(text, position, u'.')) {
        const qsizetype start = position;
        while (position < text.size() && text[position] >= u'0' && text[position] <= u'9')
            ++position;
        if (position == start)
            return std::nullopt;
        // The digits are read again as "0.<digits>", so any number of them is allowed; ".5" adds
        // half a second.
        const auto value = posixDouble(QStringLiteral("0.") + text.sliced(start, position - start).toString());
        if (!value)
            return std::nullopt;
        fraction = *value;
    }

    int offsetSeconds = 0;
    if (!literalEitherCase(text, position, u'Z')) {
        int sign = 0;
        if (literal(text, position, u'+'))
            sign = 1;
        else if (literal(text, position, u'-'))
            sign = -1;
        else
            return std::nullopt;
        const auto offsetHour = digits(text, position, 2);
        if (!offsetHour || *offsetHour > 23 || !literal(text, position, u':'))
            return std::nullopt;
        const auto offsetMinute = digits(text, position, 2);
        if (!offsetMinute || *offsetMinute > 59)
            return std::nullopt;
        // "-05:30" gives -19800, and date() subtracts it, which moves the instant 5.5 hours later.
        offsetSeconds = sign * (*offsetHour * 3600 + *offsetMinute * 60);
    }
    // Any text left after the offset makes the whole string invalid.
    if (position != text.size())
        return std::nullopt;

    const CivilDateTime civil{date->year, date->month, date->day, time->hour, time->minute, time->second};
    return civil.date(offsetSeconds).addingTimeInterval(fraction);
}

std::optional<CivilDateTime> parseFixedWallTime(QStringView text)
{
    // The length check and the reads below allow exactly "yyyy-MM-ddTHH:mm:ss", with nothing
    // before or after, no lower-case t and no second 60.
    if (text.size() != 19)
        return std::nullopt;
    qsizetype position = 0;
    const auto date = readDate(text, position, 1);
    if (!date || !literal(text, position, u'T'))
        return std::nullopt;
    const auto time = readTimeOfDay(text, position, 59);
    if (!time)
        return std::nullopt;
    return CivilDateTime{date->year, date->month, date->day, time->hour, time->minute, time->second};
}

std::optional<QString> formatInternetDateTimeWithMilliseconds(Date date)
{
    const double seconds = date.timeIntervalSinceReferenceDate();
    // Far beyond the years 0000-9999 either way; keeps the conversion to integers defined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return std::nullopt;
    // floor rounds down, so the fraction is cut to whole milliseconds rather than rounded, for
    // instants both before and after the reference.
    const auto milliseconds = static_cast<qint64>(std::floor(seconds * 1000.0));
    qint64 days = milliseconds / (secondsPerDay * 1000);
    qint64 millisecondOfDay = milliseconds % (secondsPerDay * 1000);
    // Division rounds toward zero, so before 2001 the remainder is negative and a day is borrowed:
    // -1 ms becomes day -1 at 86399999, which is 2000-12-31T23:59:59.999Z.
    if (millisecondOfDay < 0) {
        millisecondOfDay += secondsPerDay * 1000;
        --days;
    }
    const YearMonthDay civil = civilFromDays(days + referenceDay);
    // Only four-digit years are written, so any year outside 0000 to 9999 yields nothing.
    if (civil.year < 0 || civil.year > 9999)
        return std::nullopt;
    const qint64 secondOfDay = millisecondOfDay / 1000;
    // Every field is zero-padded, so second 0 gives 2001-01-01T00:00:00.000Z.
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(civil.year, 4, 10, QLatin1Char('0'))
        .arg(civil.month, 2, 10, QLatin1Char('0'))
        .arg(civil.day, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'))
        .arg(millisecondOfDay % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace quorvane
