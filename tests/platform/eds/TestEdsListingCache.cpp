/*
 * Checks when ListingCache will serve a listing it was given. The sequence is: begin records the
 * calendar's change mark and returns a ticket, keep stores the occurrences for a covered interval
 * together with a context, and find answers for an asked interval and context. The marks come from
 * a reader function that a small map stands in for, and the tests change the map between the three
 * calls. A listing is served only while its mark has stayed the same and present throughout, the
 * asked interval lies inside the kept one, and the context is unchanged. Only overlapping
 * occurrences are served, in their kept order.
 */
#include "platform/eds/EdsListingCache.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace quorvane::eds {
namespace {

// Builds a Date at the given day and time in April 2030, in UTC.
Date at(int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2030, 4, day), QTime(hour, minute), QTimeZone::utc()));
}

// The identifier is "calendar-" plus the title, so Work becomes "calendar-Work". Building it from
// UTF-8 at run time gives a text made as the store would make one.
CalendarStoreCalendar calendarNamed(const QString& title)
{
    CalendarStoreCalendar calendar;
    // Run-time texts, as the store makes them.
    calendar.identifier = QString::fromUtf8(QByteArray("calendar-") + title.toUtf8());
    calendar.title = title;
    return calendar;
}

// An occurrence as the expansion makes it: with its calendar, and the identifier made of the
// calendar's and the event's.
CalendarStoreEvent meeting(const CalendarStoreCalendar& calendar, const QString& title, Date start, Date end)
{
    CalendarStoreEvent event;
    event.calendar = calendar;
    // The external identifier is the title in lower case with spaces turned into hyphens, so "runs
    // into it" becomes "runs-into-it".
    event.calendarItemExternalIdentifier = title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    // The item identifier joins the calendar's identifier and the event's, so an event titled
    // "inside" gets "calendar-Team/inside".
    event.calendarItemIdentifier = calendar.identifier + QLatin1Char('/') + *event.calendarItemExternalIdentifier;
    event.title = title;
    event.startDate = start;
    event.endDate = end;
    return event;
}

// Collects the titles in order; an event without a title contributes an empty string.
QStringList titles(const QList<CalendarStoreEvent>& events)
{
    QStringList result;
    for (const auto& event : events)
        result.append(event.title.value_or(QString()));
    return result;
}

// The calendars' change marks as the watcher would give them; absent: not watched.
struct Marks {
    // Maps each calendar identifier to its mark. An entry that holds nullopt and a missing entry
    // both mean the calendar is not watched.
    std::map<QString, std::optional<quint64>> marks;

    // The reader captures this object, so later changes to the map are seen by the cache. The
    // Marks object must outlive the cache.
    ListingCache::MarkReading reader()
    {
        return [this](const QString& uid) {
            const auto found = marks.find(uid);
            return found == marks.end() ? std::nullopt : found->second;
        };
    }
};

// One listing of [1 April 00:00, 9 April 00:00) kept, then a listing asked for, with the
// calendar's mark at the listing's start, when it was kept and when the next one is asked.
TEST(EdsListingCache, AKeptListingIsServedOnlyWhileNothingWasHeardOfItsCalendarSinceItBegan)
{
    // The kept interval runs from 1 April 00:00 to 9 April 00:00; the asked interval from 1 April
    // 12:00 to 8 April 12:00 lies inside it.
    const DateInterval covered{at(1, 0), at(9, 0)};
    const DateInterval inside{at(1, 12), at(8, 12)};
    enum class Differs { nothing, calendarTitle, userAddresses, timeZone };
    // Each row gives the mark at three moments (at begin, at keep and at find), the asked
    // interval, which part of the context differs, and whether the cache should serve the listing.
    struct Case {
        const char* name;
        std::optional<quint64> markAtBegin;
        std::optional<quint64> markAtKeep;
        std::optional<quint64> markAtFind;
        DateInterval asked;
        Differs differs;
        bool served;
    };
    const std::optional<quint64> unwatched;
    // Only rows where the mark stays 4 at all three moments, the asked interval is within the kept
    // one and the context is unchanged expect true. The interval rows reach one second beyond the
    // kept interval on either side.
    const Case cases[] = {
        {"nothing heard since", 4, 4, 4, inside, Differs::nothing, true},
        {"the whole kept interval", 4, 4, 4, covered, Differs::nothing, true},
        {"a change heard after the listing", 4, 4, 5, inside, Differs::nothing, false},
        {"a change heard while the listing was under way", 4, 5, 5, inside, Differs::nothing, false},
        {"not watched when the listing began", unwatched, 4, 4, inside, Differs::nothing, false},
        {"watching stopped while the listing was under way", 4, unwatched, unwatched, inside, Differs::nothing, false},
        {"watching stopped since", 4, 4, unwatched, inside, Differs::nothing, false},
        {"asked from before the kept interval",
         4,
         4,
         4,
         {at(1, 0).addingTimeInterval(-1), at(5, 0)},
         Differs::nothing,
         false},
        {"asked past the kept interval", 4, 4, 4, {at(2, 0), at(9, 0).addingTimeInterval(1)}, Differs::nothing, false},
        {"the calendar renamed", 4, 4, 4, inside, Differs::calendarTitle, false},
        {"other addresses of the user", 4, 4, 4, inside, Differs::userAddresses, false},
        {"another time zone", 4, 4, 4, inside, Differs::timeZone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListingCache::Context context{
            calendarNamed(QStringLiteral("Work")), {QStringLiteral("me@example.com")}, QByteArray("Europe/Berlin")};
        Marks marks;
        // Every row starts with a fresh cache, so nothing carries over between rows.
        ListingCache cache(marks.reader());
        marks.marks[context.calendar.identifier] = c.markAtBegin;
        // The ticket holds the mark read at this moment; keep and find then see the marks set
        // after it.
        const auto ticket = cache.begin(context.calendar.identifier);
        marks.marks[context.calendar.identifier] = c.markAtKeep;
        cache.keep(ticket, context, covered,
                   {meeting(context.calendar, QStringLiteral("Planning"), at(3, 9), at(3, 10))});
        marks.marks[context.calendar.identifier] = c.markAtFind;

        // The asked context starts as a copy of the kept one, and at most one field is changed:
        // the calendar title, the user addresses or the time zone.
        ListingCache::Context asked = context;
        if (c.differs == Differs::calendarTitle)
            asked.calendar.title = QStringLiteral("Office");
        if (c.differs == Differs::userAddresses)
            asked.userAddresses.insert(QStringLiteral("alias@example.com"));
        if (c.differs == Differs::timeZone)
            asked.timeZone = QByteArray("America/New_York");
        // A hit must return the one kept occurrence, "Planning".
        const auto found = cache.find(asked, c.asked);
        EXPECT_EQ(found.has_value(), c.served);
        if (found)
            EXPECT_EQ(titles(*found), QStringList{QStringLiteral("Planning")});
    }
}

// What is served is what the listing of the asked interval itself holds, every field as listed:
// the occurrences that start before the interval ends and end after it starts (those without
// length count where they start), in the listing's order.
TEST(EdsListingCache, ServesTheKeptOccurrencesThatOverlapTheAskedIntervalInTheirOrder)
{
    // Uses a watched calendar with mark 1 and a UTC context that has no user addresses.
    Marks marks;
    ListingCache cache(marks.reader());
    const ListingCache::Context context{calendarNamed(QStringLiteral("Team")), {}, QByteArray("UTC")};
    marks.marks[context.calendar.identifier] = 1;
    // The asked interval is 2 April, 09:00 to 17:00.
    const DateInterval asked{at(2, 9), at(2, 17)};
    const auto& team = context.calendar;
    // Traced against [09:00, 17:00): 08:00–09:00 ends at the start and is left out. 08:00–09:30 is
    // in. 09:00–09:00 has no length and counts at 09:00, so it is in. 17:00–17:00 and 17:00–18:00
    // start at the end and are left out. The day-spanning one is in, and 16:30–18:00 is in.
    QList<CalendarStoreEvent> kept = {
        meeting(team, QStringLiteral("ends as it begins"), at(2, 8), at(2, 9)),
        meeting(team, QStringLiteral("runs into it"), at(2, 8), at(2, 9, 30)),
        meeting(team, QStringLiteral("no length at its start"), at(2, 9), at(2, 9)),
        meeting(team, QStringLiteral("inside"), at(2, 12), at(2, 13)),
        meeting(team, QStringLiteral("the day before"), at(1, 12), at(1, 13)),
        meeting(team, QStringLiteral("across it"), at(1, 0), at(3, 0)),
        meeting(team, QStringLiteral("no length at its end"), at(2, 17), at(2, 17)),
        meeting(team, QStringLiteral("begins as it ends"), at(2, 17), at(2, 18)),
        meeting(team, QStringLiteral("runs out of it"), at(2, 16, 30), at(2, 18)),
        meeting(team, QStringLiteral("the next day"), at(3, 9), at(3, 10)),
    };
    // The event that is served is given every optional field, to check that each comes back
    // exactly as it was kept.
    CalendarStoreEvent& inside = kept[3];
    inside.occurrenceDate = at(2, 11);
    inside.location = QStringLiteral("Room 4");
    inside.notes = QStringLiteral("Agenda");
    inside.url = QUrl(QStringLiteral("https://meet.example.com/inside"));
    inside.attendees = QList<CalendarStoreAttendee>{
        {QStringLiteral("me@example.com"), true, CalendarStoreParticipantStatus::accepted}};
    inside.status = CalendarStoreEventStatus::tentative;
    inside.hasRecurrenceRules = true;
    kept[5].isAllDay = true;
    // Keeps the listing for 1 April 00:00 to 4 April 00:00 under a fresh ticket.
    cache.keep(cache.begin(team.identifier), context, {at(1, 0), at(4, 0)}, kept);

    const auto found = cache.find(context, asked);
    ASSERT_TRUE(found.has_value());
    // Of the kept events, indices 1, 2, 3, 5 and 8 are expected, in their kept order.
    const QList<CalendarStoreEvent> expected = {kept[1], kept[2], kept[3], kept[5], kept[8]};
    EXPECT_EQ(*found, expected);

    // A listing whose occurrences do not all carry its calendar is not kept.
    kept[4].calendar = calendarNamed(QStringLiteral("Other"));
    cache.keep(cache.begin(team.identifier), context, {at(1, 0), at(4, 0)}, kept);
    // After the rejected keep, the listing kept earlier for the same calendar is not served
    // either.
    EXPECT_FALSE(cache.find(context, asked).has_value());
}

} // namespace
} // namespace quorvane::eds
