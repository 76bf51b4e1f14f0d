#pragma once

// One week of a working calendar in the private session's store, shared by the tests of the
// store and of the calendar source over it.

#include "EdsTestCalendar.h"

#include "records/Date.h"

#include <QDateTime>
#include <QTimeZone>

namespace quorvane::testing {

inline Date utc(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

inline Date localMidnight(int year, int month, int day)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(0, 0)));
}

inline QString event(const QString& body)
{
    return QStringLiteral("BEGIN:VEVENT\r\nDTSTAMP:20300101T000000Z\r\n") + body + QStringLiteral("END:VEVENT\r\n");
}

// The week from Monday 1 April 2030, midnight in Berlin; summer time began the day before, so a
// series that started in winter is an hour earlier in UTC this week.
inline const DateInterval week{utc(2030, 3, 31, 22), utc(2030, 4, 7, 22)};

struct Fixture {
    EdsTestCalendar calendar;
    QString seriesUid;
};

// A weekly series in a named zone with three occurrences moved (within the week, out of it and
// into it), a cancelled event, an all-day event, an event the user declined, and one event
// outside the week.
inline QCoro::Task<Fixture> makeFixture()
{
    auto registry = co_await connectRegistry();
    co_await addMailIdentity(registry, QStringLiteral("me@example.com"));
    // g++ 12 mishandles co_await inside braced initialisers: await first, then build.
    auto created =
        co_await EdsTestCalendar::create(registry, uniqueTitle(QStringLiteral("Work")), QStringLiteral("#3465a4"));
    Fixture fixture;
    fixture.calendar = std::move(created);
    fixture.seriesUid = QStringLiteral("standup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto& calendar = fixture.calendar;
    const QString uid = QStringLiteral("UID:") + fixture.seriesUid + QStringLiteral("\r\n");
    co_await calendar.add(event(uid
                                + QStringLiteral("DTSTART;TZID=Europe/Berlin:20300325T100000\r\n"
                                                 "DTEND;TZID=Europe/Berlin:20300325T103000\r\n"
                                                 "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\nSUMMARY:Standup\r\n")));
    co_await calendar.move(event(uid
                                 + QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20300403T100000\r\n"
                                                  "DTSTART;TZID=Europe/Berlin:20300404T140000\r\n"
                                                  "DTEND;TZID=Europe/Berlin:20300404T143000\r\nSUMMARY:Standup\r\n")));
    co_await calendar.move(event(uid
                                 + QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20300405T100000\r\n"
                                                  "DTSTART;TZID=Europe/Berlin:20300410T100000\r\n"
                                                  "DTEND;TZID=Europe/Berlin:20300410T103000\r\nSUMMARY:Standup\r\n")));
    co_await calendar.move(event(uid
                                 + QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20300408T100000\r\n"
                                                  "DTSTART;TZID=Europe/Berlin:20300406T110000\r\n"
                                                  "DTEND;TZID=Europe/Berlin:20300406T113000\r\nSUMMARY:Standup\r\n")));
    co_await calendar.add(event(QStringLiteral("UID:cancelled-review\r\nDTSTART:20300402T090000Z\r\n"
                                               "DTEND:20300402T100000Z\r\nSTATUS:CANCELLED\r\nSUMMARY:Review\r\n")));
    co_await calendar.add(event(QStringLiteral("UID:holiday\r\nDTSTART;VALUE=DATE:20300403\r\n"
                                               "DTEND;VALUE=DATE:20300404\r\nSUMMARY:Holiday\r\n")));
    co_await calendar.add(event(
        QStringLiteral("UID:planning\r\nDTSTART:20300402T130000Z\r\nDTEND:20300402T140000Z\r\nSUMMARY:Planning\r\n"
                       "LOCATION:Room 4\r\nURL:https://meet.example.com/planning\r\nDESCRIPTION:Agenda\r\n"
                       "ORGANIZER:mailto:boss@example.com\r\n"
                       "ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com\r\n"
                       "ATTENDEE;PARTSTAT=DECLINED;CN=Me:MAILTO:Me@Example.com\r\n")));
    co_await calendar.add(event(QStringLiteral("UID:later\r\nDTSTART:20300420T090000Z\r\n"
                                               "DTEND:20300420T100000Z\r\nSUMMARY:Later\r\n")));
    co_return fixture;
}

} // namespace quorvane::testing
