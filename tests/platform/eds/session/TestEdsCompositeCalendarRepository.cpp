/*
 * Checks that CompositeCalendarRepository answers one query from a real desktop-store calendar and
 * a fake remote account together. A coroutine creates a uniquely titled calendar holding two
 * meetings, 09:00 and 14:00 UTC on 6 May 2030. The fake backend returns the same noon meeting
 * twice. Querying that day for both calendar identifiers must give Early, Noon, Late, with the
 * account meeting under the identifier derived from the account and its calendar. The backend must
 * be asked once and no source health issue reported; the calendar is removed afterwards.
 */
#include "EdsTestCalendar.h"

#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "calendar/StaticRemoteCalendarBackendProvider.h"
#include "platform/eds/EdsCalendarStore.h"
#include "records/RemoteCalendarIdentityNamespace.h"

#include "support/FakeCalendarSources.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::runTask;

// Builds a UTC instant on a day of May 2030 at a whole hour; utcTime(6, 14) is 14:00 on 6 May, the
// Late meeting's start.
Date utcTime(int day, int hour)
{
    return Date::fromDateTime(QDateTime(QDate(2030, 5, day), QTime(hour, 0), QTimeZone::utc()));
}

// Builds a minimal VEVENT with CRLF line ends and a fixed DTSTAMP; the arguments are inserted as
// Latin-1 text.
QString event(const char* uid, const char* start, const char* end, const char* summary)
{
    return QStringLiteral("BEGIN:VEVENT\r\nDTSTAMP:20300101T000000Z\r\nUID:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                          "SUMMARY:%4\r\nEND:VEVENT\r\n")
        .arg(QLatin1String(uid), QLatin1String(start), QLatin1String(end), QLatin1String(summary));
}

// Each add is awaited in turn, so both meetings are stored before the calendar is handed back.
QCoro::Task<EdsTestCalendar> calendarWithTwoMeetings()
{
    auto registry = co_await testing::connectRegistry();
    auto calendar = co_await EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Team")),
                                                     QStringLiteral("#73d216"));
    co_await calendar.add(event("composite-early", "20300506T090000Z", "20300506T093000Z", "Early"));
    co_await calendar.add(event("composite-late", "20300506T140000Z", "20300506T150000Z", "Late"));
    co_return calendar;
}

// The desktop calendar store and one connected account answer one query together: the account's
// meeting falls between the two desktop meetings, and an event that the account delivers twice
// comes back once.
TEST(EdsCompositeCalendarRepository, OneQueryMergesDesktopAndAccountMeetingsInOrder)
{
    auto calendar = runTask(calendarWithTwoMeetings());

    const RemoteCalendarAccountMetadata account(
        QUuid::fromString(QStringLiteral("5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F")), RemoteCalendarProviderKind::google,
        QStringLiteral("g-user"), std::nullopt, std::nullopt, QStringLiteral("ada@example.com"), std::nullopt, Date());
    auto backend = std::make_shared<testing::FakeRemoteCalendarBackend>(account);
    const RemoteCalendarDescriptor primary(QStringLiteral("primary"), QStringLiteral("Personal"), std::nullopt, false,
                                           true);
    const RemoteMeetingOccurrence noon(QStringLiteral("g-user"), QStringLiteral("Google"), primary,
                                       QStringLiteral("noon-sync"), std::nullopt, QStringLiteral("Noon"),
                                       utcTime(6, 12), utcTime(6, 13), false, false,
                                       MeetingParticipationStatus::accepted, true, std::nullopt, false, std::nullopt);
    // Delivering the same occurrence twice is what lets the test check that duplicates come back
    // once.
    backend->meetingList = {noon, noon};

    CompositeCalendarRepository composite(
        std::make_shared<CalendarRepository>(std::make_shared<EdsCalendarStore>()),
        std::make_shared<StaticRemoteCalendarBackendProvider>(QList<std::shared_ptr<RemoteCalendarBackend>>{backend}));
    // The composite names the account's calendar by this derived identifier, not by the backend's
    // own "primary".
    const QString remoteCalendar = RemoteCalendarIdentityNamespace::calendarIdentifier(account, primary.identifier);

    // The interval runs from 00:00 on 6 May to 00:00 on 7 May UTC, and the identifier set keeps
    // other calendars in the session store out of the result.
    const auto occurrences = runTask(composite.occurrences(DateInterval{utcTime(6, 0), utcTime(7, 0)},
                                                           QSet<QString>{calendar.uid(), remoteCalendar}));

    QStringList titles;
    for (const auto& occurrence : occurrences)
        titles.append(occurrence.title);
    // The expected order follows start times: 09:00, 12:00, 14:00.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Early"), QStringLiteral("Noon"), QStringLiteral("Late")}));
    ASSERT_EQ(occurrences.size(), 3);
    EXPECT_EQ(occurrences[0].calendar.identifier, calendar.uid());
    EXPECT_EQ(occurrences[1].calendar.identifier, remoteCalendar);
    EXPECT_EQ(occurrences[1].calendar.sourceTitle, QStringLiteral("Google"));
    // The Late meeting's start must survive the merge unchanged as 14:00 UTC.
    EXPECT_EQ(occurrences[2].startDate, utcTime(6, 14));
    // One query for the whole interval, even though the account's meeting was delivered twice.
    EXPECT_EQ(backend->meetingQueries.size(), 1);
    EXPECT_TRUE(runTask(composite.sourceHealthIssues()).isEmpty());

    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
