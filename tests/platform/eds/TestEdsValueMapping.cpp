/*
 * Checks the pure mappings from store values to the record enums. Backend names map to source
 * type, calendar type and read-only flag. Colour texts parse into a CalendarStoreColor or into
 * nothing. Attendee addresses are normalised for comparison.
 */
#include "platform/eds/EdsValueMapping.h"

#include <gtest/gtest.h>

namespace quorvane::eds {
namespace {

// The collection backend, when set, can change the result. A caldav calendar under a microsoft365
// collection counts as exchange, while a google collection leaves caldav as calDAV.
TEST(EdsValueMapping, ClassifiesCalendarsByTheirBackends)
{
    using S = CalendarStoreSourceType;
    using C = CalendarStoreCalendarType;
    // Each row gives a calendar backend, a collection backend (which may be empty) and the three
    // expected results.
    struct Case {
        const char* calendarBackend;
        const char* collectionBackend;
        S source;
        C calendar;
        bool readOnly;
    };
    // Only webcal and contacts are read-only. A backend name that is not recognised, including an
    // empty one, maps to an unknown source but a local calendar type.
    const Case cases[] = {
        {"local", "", S::local, C::local, false},
        {"caldav", "", S::calDAV, C::calDAV, false},
        {"caldav", "google", S::calDAV, C::calDAV, false},
        {"google", "", S::calDAV, C::calDAV, false},
        {"webcal", "", S::subscribed, C::subscription, true},
        {"contacts", "", S::birthdays, C::birthday, true},
        {"ews", "ews", S::exchange, C::exchange, false},
        {"microsoft365", "microsoft365", S::exchange, C::exchange, false},
        {"caldav", "microsoft365", S::exchange, C::exchange, false},
        {"weather", "", S::unknown, C::local, false},
        {"", "", S::unknown, C::local, false},
    };
    for (const auto& c : cases) {
        // Labels each row by both backend names, so a failure shows which pair it came from.
        SCOPED_TRACE(std::string(c.calendarBackend) + " / " + c.collectionBackend);
        const QString calendar = QString::fromLatin1(c.calendarBackend);
        const QString collection = QString::fromLatin1(c.collectionBackend);
        EXPECT_EQ(sourceTypeForBackends(calendar, collection), c.source);
        EXPECT_EQ(calendarTypeForBackends(calendar, collection), c.calendar);
        EXPECT_EQ(backendIsReadOnly(calendar), c.readOnly);
    }
}

TEST(EdsValueMapping, ReadsTheColourFormsTheStoreKeeps)
{
    struct Case {
        const char* text;
        std::optional<CalendarStoreColor> expected;
    };
    // Channel values are scaled by the largest value their digit count allows. "#f80" gives 8/15
    // for green, and 16-bit "#ffff80000000" gives 0x8000/65535. The rgba alpha is taken as given.
    // Out-of-range values, a wrong number of arguments, a four-digit hex string and colour names
    // give nothing.
    const Case cases[] = {
        {"#ff8000", CalendarStoreColor{1.0, 128 / 255.0, 0.0, 1.0}},
        {"#FF8000", CalendarStoreColor{1.0, 128 / 255.0, 0.0, 1.0}},
        {" #3465a4 ", CalendarStoreColor{0x34 / 255.0, 0x65 / 255.0, 0xa4 / 255.0, 1.0}},
        {"#f80", CalendarStoreColor{1.0, 8 / 15.0, 0.0, 1.0}},
        {"#ffff80000000", CalendarStoreColor{1.0, 0x8000 / 65535.0, 0.0, 1.0}},
        {"rgb(255,128,0)", CalendarStoreColor{1.0, 128 / 255.0, 0.0, 1.0}},
        {"rgba(0, 0, 255, 0.5)", CalendarStoreColor{0.0, 0.0, 1.0, 0.5}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#ff80", std::nullopt},
        {"#gg0000", std::nullopt},
        {"blue", std::nullopt},
        {"rgb(256,0,0)", std::nullopt},
        {"rgb(1,2,3,0.5)", std::nullopt},
        {"rgba(1,2,3)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseColor(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// A mailto scheme in any letter case is removed, along with spaces around the scheme and the
// address, and the result is lower-cased.
TEST(EdsValueMapping, ComparesAddressesWithoutSchemeOrCase)
{
    EXPECT_EQ(normalizedAddress(QStringLiteral("MAILTO:Me@Example.COM")), QStringLiteral("me@example.com"));
    EXPECT_EQ(normalizedAddress(QStringLiteral(" mailto: me@example.com ")), QStringLiteral("me@example.com"));
    EXPECT_EQ(normalizedAddress(QStringLiteral("me@example.com")), QStringLiteral("me@example.com"));
    // An address that is only the scheme normalises to an empty text.
    EXPECT_TRUE(normalizedAddress(QStringLiteral("mailto:")).isEmpty());
}

} // namespace
} // namespace quorvane::eds
