/*
 * Runs CalendarRepository over a live EdsCalendarStore against the session's calendar service.
 * Each test makes its own calendar, mostly through the shared week fixture, builds a fresh Source,
 * checks what the repository reports, then removes the calendar. The tests check three things:
 * store calendars grouped under their source, store events as occurrences whose series identifiers
 * are the event uid after an "external:" prefix, and change streams whose lifetime decides whether
 * the store keeps watching a calendar.
 */
#include "EdsWeekFixture.h"

#include "calendar/CalendarRepository.h"
#include "platform/eds/EdsCalendarStore.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::runTask;
using testing::utc;

// The store is declared before the repository, so it is built first and the repository gets a live
// pointer; tests also reach the store directly to ask what it watches.
struct Source {
    std::shared_ptr<EdsCalendarStore> store = std::make_shared<EdsCalendarStore>();
    CalendarRepository repository{store};
};

// Keeps the input order, so on a list sorted by start the indices below follow the week's order.
QList<MeetingOccurrence> withSeries(const QList<MeetingOccurrence>& occurrences, const QString& series)
{
    QList<MeetingOccurrence> matching;
    for (const auto& occurrence : occurrences) {
        if (occurrence.identity.seriesIdentifier == series)
            matching.append(occurrence);
    }
    return matching;
}

TEST(EdsCalendarRepository, ListsTheCalendarUnderItsSourceWithItsColour)
{
    const auto fixture = runTask(testing::makeFixture());
    Source source;
    EXPECT_EQ(runTask(source.repository.authorizationState()), CalendarAuthorizationState::fullAccess);
    EXPECT_EQ(runTask(source.repository.requestAccess()), CalendarAuthorizationState::fullAccess);

    const auto groups = runTask(source.repository.calendarGroups());
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [](const auto& g) { return g.sourceIdentifier == QStringLiteral("local-stub"); });
    ASSERT_NE(group, groups.end());
    EXPECT_EQ(group->sourceKind, CalendarSourceKind::local);
    const auto calendar = std::find_if(group->calendars.begin(), group->calendars.end(),
                                       [&](const auto& c) { return c.identifier == fixture.calendar.uid(); });
    ASSERT_NE(calendar, group->calendars.end());
    // The colour was given as "#3465a4" and comes back in upper case.
    EXPECT_EQ(calendar->colorHex, QStringLiteral("#3465A4"));
    EXPECT_EQ(calendar->sourceTitle, group->sourceTitle);
    EXPECT_FALSE(calendar->isSubscribed);
    EXPECT_TRUE(calendar->allowsContentModifications);
    // The fixture is const, so its calendar is removed through a copy.
    runTask(testing::Fixture(fixture).calendar.remove());
}

TEST(EdsCalendarRepository, GivesTheWeekAsOccurrencesWithStableIdentities)
{
    const auto fixture = runTask(testing::makeFixture());
    Source source;
    const auto occurrences =
        runTask(source.repository.occurrences(testing::week, QSet<QString>{fixture.calendar.uid()}));
    // Six: three standups (Monday, the Wednesday moved to Thursday, the next Monday's moved back
    // to Saturday), the review, the holiday and planning; the Friday moved to 10 April and the
    // event on 20 April fall outside.
    ASSERT_EQ(occurrences.size(), 6);
    EXPECT_TRUE(std::is_sorted(occurrences.begin(), occurrences.end(),
                               [](const auto& a, const auto& b) { return a.startDate < b.startDate; }));

    const auto series = withSeries(occurrences, QStringLiteral("external:") + fixture.seriesUid);
    ASSERT_EQ(series.size(), 3) << "one series identifier across the series";
    for (const auto& occurrence : series) {
        EXPECT_TRUE(occurrence.isRecurring);
        EXPECT_EQ(occurrence.identity.calendarIdentifier, fixture.calendar.uid());
        EXPECT_EQ(occurrence.identity.sourceIdentifier, QStringLiteral("local-stub"));
        EXPECT_TRUE(occurrence.identity.calendarFingerprintIsUnique);
        EXPECT_EQ(occurrence.identity.scheduledStart, occurrence.startDate);
    }
    // The Wednesday occurrence was moved to Thursday afternoon: it keeps its place in the series.
    EXPECT_EQ(series[1].startDate, utc(2030, 4, 4, 12));
    // The Wednesday's RECURRENCE-ID is 10:00 in Berlin, UTC+2 in summer, so 08:00 UTC; its new
    // start, 14:00 on Thursday, is 12:00 UTC.
    EXPECT_EQ(series[1].identity.occurrenceStart, utc(2030, 4, 3, 8));
    EXPECT_EQ(series[0].identity.occurrenceStart, series[0].startDate);

    const auto planning = withSeries(occurrences, QStringLiteral("external:planning"));
    ASSERT_EQ(planning.size(), 1);
    // The declining attendee's address differs from the identity the fixture registered only in
    // letter case, yet it is taken as the user's own answer.
    EXPECT_EQ(planning[0].participationStatus, MeetingParticipationStatus::declined);
    EXPECT_TRUE(planning[0].hasAttendees);
    EXPECT_FALSE(planning[0].isRecurring);
    EXPECT_EQ(planning[0].location, QStringLiteral("Room 4"));
    EXPECT_EQ(planning[0].meetingURL, QUrl(QStringLiteral("https://meet.example.com/planning")));

    const auto cancelled = withSeries(occurrences, QStringLiteral("external:cancelled-review"));
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled[0].isCanceled);
    EXPECT_FALSE(cancelled[0].isRecurring);

    const auto holiday = withSeries(occurrences, QStringLiteral("external:holiday"));
    ASSERT_EQ(holiday.size(), 1);
    EXPECT_TRUE(holiday[0].isAllDay);
    EXPECT_FALSE(holiday[0].isRecurring);
    // An all-day event starts at local midnight, not midnight UTC.
    EXPECT_EQ(holiday[0].startDate, testing::localMidnight(2030, 4, 3));
    runTask(testing::Fixture(fixture).calendar.remove());
}

// True when the stream gives a notice, false when it ends without one.
QCoro::Task<bool> nextNotice(ChangeStream* stream)
{
    co_return (co_await stream->next()).has_value();
}

TEST(EdsCalendarRepository, AnEventAddedByAnotherClientReachesAnOpenChangeStream)
{
    auto registry = runTask(testing::connectRegistry());
    auto calendar = runTask(
        EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Team")), QStringLiteral("#aa0000")));
    Source source;
    // Two streams are opened so that dropping one shows the store keeps watching for the other.
    auto dropped = runTask(source.repository.changes());
    auto open = runTask(source.repository.changes());
    ASSERT_TRUE(testing::processEventsUntil([&] { return source.store->isWatchingCalendar(calendar.uid()); }));
    dropped = ChangeStream();

    auto anotherClient = runTask(EdsTestCalendar::connect(calendar.source));
    runTask(EdsTestCalendar::createEvent(
        anotherClient, testing::event(QStringLiteral("UID:late-addition\r\nDTSTART:20300402T150000Z\r\n"
                                                     "DTEND:20300402T160000Z\r\nSUMMARY:Added\r\n"))));
    // Notices arrive a moment after the write, batched by the service.
    EXPECT_TRUE(runTask(nextNotice(&open), 15'000));

    // Once the last stream is cancelled the store stops watching, and that stream yields nothing
    // more.
    open.cancel();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !source.store->isWatchingCalendar(calendar.uid()); }))
        << "with every stream gone the store stops watching";
    EXPECT_FALSE(runTask(nextNotice(&open)));
    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
