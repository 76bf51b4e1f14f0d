/*
 * Checks the parsing and formatting of timestamps in the internet date-time form that carries a
 * zone designator. It also checks the strict zoneless wall-clock form with its conversion through
 * a fixed offset, and posixDouble, which reads a whole string as a number.
 */
#include "providers/InternetDateTime.h"
#include "providers/PosixNumber.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;

namespace {

// Builds an instant from UTC calendar fields, then adds the fractional second on top.
Date utc(int year, int month, int day, int hour, int minute, int second, double fraction = 0.0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()))
        .addingTimeInterval(fraction);
}

} // namespace

TEST(InternetDateTime, ReadsTextsWithAZoneDesignator)
{
    struct Case {
        const char* text;
        Date expected;
    };
    // Offsets are subtracted to reach UTC. At +01:00, 14:30 becomes 13:30. At -00:30, 14:30:00.5
    // becomes 15:00:00.5. At +23:59, 23:59:59 becomes 00:00:59 on the same day. Lowercase t and z
    // are accepted, nine fraction digits are read, a leap second 60 lands on the first second of
    // the next day, and instants before the Unix epoch parse too.
    const Case cases[] = {
        {"2026-03-02T14:30:00Z", utc(2026, 3, 2, 14, 30, 0)},
        {"2026-03-02t14:30:00z", utc(2026, 3, 2, 14, 30, 0)},
        {"2026-03-02T14:30:00+01:00", utc(2026, 3, 2, 13, 30, 0)},
        {"2026-03-02T14:30:00.5-00:30", utc(2026, 3, 2, 15, 0, 0, 0.5)},
        {"2026-03-02T14:30:00.123456789Z", utc(2026, 3, 2, 14, 30, 0, 0.123456789)},
        {"2024-02-29T23:59:59+23:59", utc(2024, 2, 29, 0, 0, 59)},
        {"2016-12-31T23:59:60Z", utc(2017, 1, 1, 0, 0, 0)},
        {"1969-07-20T20:17:40Z", utc(1969, 7, 20, 20, 17, 40)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseInternetDateTime(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(InternetDateTime, RefusesTextsWithoutAZoneOrOutsideTheForm)
{
    // Besides needing a zone, the text must match the shape exactly: two-digit fields, seconds
    // present, a colon in the offset, digits after a dot, and no spaces or leading sign. Every
    // field must also be in range, including the true length of the month; second 61 and offset
    // hour 24 are refused.
    for (const char* text : {
             "2026-03-02T14:30:00",        // no zone: not an instant, never local time
             "2026-03-02T14:30:00.000000", // the same with a fraction
             "2026-03-02",
             "2026-03-02 14:30:00Z",
             "2026-03-02T14:30Z",
             "2026-03-02T14:30:00.Z",
             "2026-03-02T14:30:00+0100",
             "2026-03-02T14:30:00+01",
             "2026-03-02T14:30:00Z ",
             " 2026-03-02T14:30:00Z",
             "2026-3-02T14:30:00Z",
             "2023-02-29T00:00:00Z",
             "2026-04-31T00:00:00Z",
             "2026-13-01T00:00:00Z",
             "2026-03-02T24:00:00Z",
             "2026-03-02T14:60:00Z",
             "2026-03-02T14:30:61Z",
             "2026-03-02T14:30:00+24:00",
             "+2026-03-02T14:30:00Z",
             "",
         }) {
        EXPECT_EQ(parseInternetDateTime(QString::fromLatin1(text)), std::nullopt) << text;
    }
    // Digits of other scripts are not digits of this form.
    EXPECT_EQ(parseInternetDateTime(QStringLiteral("٢٠٢٦-03-02T14:30:00Z")), std::nullopt);
}

TEST(InternetDateTime, ReadsTheFixedWallClockFormStrictly)
{
    // Unlike the zoned form, this form takes only an uppercase T, refuses second 60 and year 0000,
    // and refuses any zone suffix.
    EXPECT_EQ(parseFixedWallTime(u"2026-03-02T14:30:00"), (CivilDateTime{2026, 3, 2, 14, 30, 0}));
    EXPECT_EQ(parseFixedWallTime(u"2024-02-29T23:59:59"), (CivilDateTime{2024, 2, 29, 23, 59, 59}));
    for (const char16_t* text : {u"2026-03-02T14:30:0", u"2026-03-02T14:30:00Z", u"2026-03-02t14:30:00",
                                 u"2026-03-02 14:30:00", u"2025-02-29T00:00:00", u"0000-01-01T00:00:00",
                                 u"2026-03-02T14:30:60", u"2026-03-02T24:00:00", u"2026-03-0xT14:30:00"}) {
        EXPECT_EQ(parseFixedWallTime(text), std::nullopt) << QString::fromUtf16(text).toStdString();
    }
    // The argument is the offset in seconds east of UTC, so 14:30 at 3600 becomes 13:30 UTC.
    EXPECT_EQ((CivilDateTime{2026, 3, 2, 14, 30, 0}).date(3600), utc(2026, 3, 2, 13, 30, 0));
}

TEST(InternetDateTime, WritesUTCWithMillisecondsCutTowardsThePast)
{
    struct Case {
        Date date;
        const char* text;
    };
    // Date(0) is the reference instant, so Date(-0.0005) lies half a millisecond before it.
    // Cutting toward the past gives .999 of the previous second, and 0.1239 gives .123 instead of
    // rounding up.
    const Case cases[] = {
        {Date(0), "2001-01-01T00:00:00.000Z"},
        {utc(2026, 3, 2, 14, 30, 0, 0.1239), "2026-03-02T14:30:00.123Z"},
        {Date(-0.0005), "2000-12-31T23:59:59.999Z"},
        {utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00.000Z"},
        {utc(9999, 12, 31, 23, 59, 59, 0.5), "9999-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatInternetDateTimeWithMilliseconds(c.date), QString::fromLatin1(c.text)) << c.text;

    // Values that are not finite, or that fall after the last second of year 9999, cannot be
    // written in this form.
    EXPECT_EQ(formatInternetDateTimeWithMilliseconds(Date(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(formatInternetDateTimeWithMilliseconds(Date(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(formatInternetDateTimeWithMilliseconds(utc(9999, 12, 31, 23, 59, 59).addingTimeInterval(1)),
              std::nullopt);
    EXPECT_EQ(formatInternetDateTimeWithMilliseconds(Date(1e300)), std::nullopt);
}

TEST(PosixNumber, ReadsWholeTextsByTheCLibraryRules)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Hex, exponent and signed forms are read, but the whole text must be consumed: surrounding
    // spaces, a comma as decimal mark and trailing letters all fail.
    const Case cases[] = {
        {"120", 120.0},
        {"30", 30.0},
        {"1.5", 1.5},
        {"-2", -2.0},
        {"+2", 2.0},
        {"1e3", 1000.0},
        {"0x10", 16.0},
        {"", std::nullopt},
        {" 120", std::nullopt},
        {"120 ", std::nullopt},
        {"1,5", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posixDouble(QString::fromLatin1(c.text)), c.value) << c.text;
    // A NUL inside the text makes the whole text unreadable; it does not end the number at 12.
    EXPECT_EQ(posixDouble(QStringLiteral("12") + QChar(0) + QStringLiteral("3")), std::nullopt);
}
