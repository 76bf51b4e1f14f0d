/*
 * Checks how EventExpansion applies overriding components to a recurring series. A THISANDFUTURE
 * override moves every later occurrence and takes its own length, and a later single override
 * replaces just one occurrence. The test parses the master and the overrides with libical and
 * hands them to addSeries. It then sorts the events it takes and compares each occurrence's
 * original date, start, end and external identifier against a table.
 */
#include "platform/eds/EdsEventExpansion.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane::eds {
namespace {

// Builds a Date at the given month, day and time in the year 2030, in UTC.
Date utc(int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2030, month, day), QTime(hour, minute), QTimeZone::utc()));
}

// Owns the parsed components and frees them when the test ends. add returns null for text that
// does not parse and does not keep it.
struct Components {
    QList<icalcomponent*> list;
    ~Components()
    {
        for (icalcomponent* component : list)
            icalcomponent_free(component);
    }
    icalcomponent* add(const char* text)
    {
        icalcomponent* component = icalcomponent_new_from_string(text);
        if (component)
            list.append(component);
        return component;
    }
};

// A weekly series moved by two hours, and made an hour long, from its third occurrence on (as
// some calendar programs write it), with its fifth occurrence moved on its own afterwards.
TEST(EdsEventExpansion, AMoveOfThisAndFutureOccurrencesMovesEveryLaterOccurrenceUpToTheNextOwnMove)
{
    Components components;
    // The master series starts 1 April 08:00 with 30 minutes per occurrence and 8 weekly
    // occurrences, so the last one is 20 May.
    icalcomponent* master = components.add("BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Sync\r\n"
                                           "DTSTART:20300401T080000Z\r\nDTEND:20300401T083000Z\r\n"
                                           "RRULE:FREQ=WEEKLY;COUNT=8\r\nEND:VEVENT\r\n");
    // From the 15 April occurrence on, the start shifts from 08:00 to 10:00 and the length becomes
    // one hour.
    icalcomponent* moved = components.add("BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Sync\r\n"
                                          "RECURRENCE-ID;RANGE=THISANDFUTURE:20300415T080000Z\r\n"
                                          "DTSTART:20300415T100000Z\r\nDTEND:20300415T110000Z\r\nEND:VEVENT\r\n");
    // Only the 29 April occurrence is moved, to 30 April 09:00, keeping half an hour.
    icalcomponent* single = components.add("BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Sync\r\n"
                                           "RECURRENCE-ID:20300429T080000Z\r\n"
                                           "DTSTART:20300430T090000Z\r\nDTEND:20300430T093000Z\r\nEND:VEVENT\r\n");
    ASSERT_TRUE(master && moved && single);

    CalendarStoreCalendar calendar;
    calendar.identifier = QStringLiteral("calendar");
    // The interval from 31 March to 31 May holds all eight occurrences.
    EventExpansion expansion(nullptr, calendar, {}, DateInterval{utc(3, 31, 0), utc(5, 31, 0)});
    expansion.addSeries(master, {moved, single});
    QList<CalendarStoreEvent> events = expansion.takeEvents();
    // The occurrences are sorted by their original dates, so only the content of takeEvents is
    // checked and not its order.
    std::sort(events.begin(), events.end(),
              [](const auto& a, const auto& b) { return a.occurrenceDate < b.occurrenceDate; });

    struct Expected {
        Date occurrence;
        Date start;
        Date end;
    };
    // For example, 22 April keeps occurrence 08:00 but runs 10:00 to 11:00, taking the +2 h shift
    // and the one-hour length from the override. 29 April takes the single override's own times. 6
    // May returns to the shifted pattern.
    const Expected expected[] = {
        {utc(4, 1, 8), utc(4, 1, 8), utc(4, 1, 8, 30)},    {utc(4, 8, 8), utc(4, 8, 8), utc(4, 8, 8, 30)},
        {utc(4, 15, 8), utc(4, 15, 10), utc(4, 15, 11)},   {utc(4, 22, 8), utc(4, 22, 10), utc(4, 22, 11)},
        {utc(4, 29, 8), utc(4, 30, 9), utc(4, 30, 9, 30)}, {utc(5, 6, 8), utc(5, 6, 10), utc(5, 6, 11)},
        {utc(5, 13, 8), utc(5, 13, 10), utc(5, 13, 11)},   {utc(5, 20, 8), utc(5, 20, 10), utc(5, 20, 11)},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (qsizetype i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].occurrenceDate, expected[i].occurrence);
        EXPECT_EQ(events[i].startDate, expected[i].start);
        EXPECT_EQ(events[i].endDate, expected[i].end);
        // Every occurrence, overridden or not, carries the series UID as its external identifier.
        EXPECT_EQ(events[i].calendarItemExternalIdentifier, QStringLiteral("weekly"));
    }
}

} // namespace
} // namespace quorvane::eds
