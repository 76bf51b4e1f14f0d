// A desktop calendar that cannot be opened fails alone: the composite asks the local source again
// without it, the other desktop calendars answer, and the failure names the calendar, both in the
// answer's failed sources and in the local source's health issue. The service itself not
// answering, or no calendar answering, is still the local source's failure.

#include "calendar/CompositeTesting.h"
#include "platform/CalendarStoreUnavailableError.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A desktop store of three calendars, one meeting each; the broken ones fail the query that
// names them, as the store does, the first broken one it meets.
class DesktopWithBrokenCalendars final : public CalendarProviding {
public:
    // Three calendars in a fixed order; a query walks them in this order, so with work and soak
    // both broken, work is the one named.
    QList<CalendarDescriptor> calendars{localCalendar(QStringLiteral("work"), QStringLiteral("Work")),
                                        localCalendar(QStringLiteral("soak"), QStringLiteral("Soak")),
                                        localCalendar(QStringLiteral("home"), QStringLiteral("Home"))};
    // Identifiers whose turn in a query throws. A broken calendar outside the asked set is skipped
    // before this check, so it never fails the query.
    QSet<QString> broken;
    // When set, every query throws before any calendar is looked at, standing for the whole
    // service being unreachable.
    bool serviceAway = false;
    // Counts every call of occurrences, failed or not, so the test can bound how many retries the
    // composite makes.
    int queries = 0;

    QCoro::Task<CalendarAuthorizationState> authorizationState() override
    {
        co_return CalendarAuthorizationState::fullAccess;
    }
    QCoro::Task<CalendarAuthorizationState> requestAccess() override
    {
        co_return CalendarAuthorizationState::fullAccess;
    }
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override
    {
        co_return QList<CalendarGroup>{CalendarGroup(QStringLiteral("local-source"), QStringLiteral("On This Computer"),
                                                     CalendarSourceKind::local, calendars)};
    }
    QCoro::Task<QList<CalendarReconciliationIssue>> resolvePersistentIdentities(QList<MeetingIdentity>) override
    {
        co_return QList<CalendarReconciliationIssue>();
    }
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord>) override
    {
        co_return CalendarPersistentIdentityResolution();
    }
    // A null filter means every calendar. Otherwise, calendars missing from the filter are passed
    // over.
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval, std::optional<QSet<QString>> asked) override
    {
        ++queries;
        if (serviceAway)
            throw CalendarStoreUnavailableError::serviceUnreachable();
        QList<MeetingOccurrence> meetings;
        for (const CalendarDescriptor& calendar : calendars) {
            if (asked && !asked->contains(calendar.identifier))
                continue;
            if (broken.contains(calendar.identifier))
                throw CalendarStoreUnavailableError::calendarUnavailable(calendar.identifier, calendar.title);
            // One meeting per answering calendar, named after its identifier, so the calendars
            // that answered can be read back from the results.
            meetings.append(localMeeting(calendar, calendar.identifier + QStringLiteral("-meeting"), 100, 200));
        }
        co_return meetings;
    }
    QCoro::Task<ChangeStream> changes() override { co_return ChangeStream(); }
};

// Sorting makes the comparison ignore the order in which the composite returns meetings;
// duplicates stay, so a calendar answering twice would show.
QStringList calendarsOf(const QList<MeetingOccurrence>& occurrences)
{
    QStringList identifiers;
    for (const MeetingOccurrence& occurrence : occurrences)
        identifiers.append(occurrence.calendar.identifier);
    identifiers.sort();
    return identifiers;
}

struct BrokenCase {
    const char* name;
    QSet<QString> broken;
    bool serviceAway = false;
    // Null asks for every calendar; a set narrows the query to those identifiers.
    std::optional<QSet<QString>> asked;
    // The calendars that answered, sorted; none when the query fails.
    std::optional<QStringList> answered;
    // Expected failed sources, each written as "local:" followed by the broken calendar's
    // identifier.
    QSet<QString> failedSources;
    // The local source's issue names these calendars (empty: the whole source).
    QStringList issueCalendars;
    // Words each expected somewhere in the issue's message: calendar titles when calendars are
    // named, or a phrase of the whole-source message otherwise.
    QStringList issueNames;
};

// Lets gtest print a failing row by its name rather than as raw bytes.
void PrintTo(const BrokenCase& row, std::ostream* out)
{
    *out << row.name;
}

class CompositeBrokenCalendars : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CompositeBrokenCalendars, FailAlone)
{
    const BrokenCase& row = GetParam();
    auto desktop = std::make_shared<DesktopWithBrokenCalendars>();
    desktop->broken = row.broken;
    desktop->serviceAway = row.serviceAway;
    // The remote side is a fake provider; the single-issue check below relies on it adding no
    // issue of its own.
    CompositeCalendarRepository composite(desktop, std::make_shared<FakeRemoteCalendarBackendProvider>());
    const DateInterval interval{at(0), at(3600)};

    // fetch.value is empty when the fetch fails, which is how the rows with no answered list are
    // checked.
    const auto fetch = runTask(
        answerOf([&] { return composite.fetchOccurrences(interval, row.asked, OccurrenceFreshness::askEverySource); }));
    // A row expects an answer exactly when it lists answered calendars.
    ASSERT_EQ(fetch.value.has_value(), row.answered.has_value());
    if (fetch.value) {
        EXPECT_EQ(calendarsOf(fetch.value->occurrences), *row.answered);
        EXPECT_EQ(fetch.value->failedSources, row.failedSources);
    }
    // Traced through the fake, with work and soak broken and no filter: the first query fails on
    // work, the second on soak, and the third gets home alone, so three queries in all.
    EXPECT_LE(desktop->queries, 4) << "one query more per broken calendar, no more";

    // Whether the fetch answered in part or failed outright, exactly one issue remains, and it
    // belongs to the local source.
    const auto issues = runTask(composite.sourceHealthIssues());
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().id(), QStringLiteral("local"));
    // Empty in the rows where the query fails, since then the issue is about the whole source
    // rather than named calendars.
    EXPECT_EQ(issues.first().failedCalendarIdentifiers, row.issueCalendars);
    for (const QString& name : row.issueNames)
        EXPECT_TRUE(issues.first().message.contains(name)) << issues.first().message.toStdString();

    // Mended: every calendar answers, and the issue goes.
    desktop->broken.clear();
    desktop->serviceAway = false;
    // The same composite is reused, so the issue recorded above must be cleared by this successful
    // fetch, not by a fresh object.
    const auto mended = runTask(composite.fetchOccurrences(interval, row.asked, OccurrenceFreshness::askEverySource));
    EXPECT_TRUE(mended.failedSources.isEmpty());
    EXPECT_TRUE(runTask(composite.sourceHealthIssues()).isEmpty());
}

// Shared by the rows that break or ask for work and soak together.
const QSet<QString> workAndSoak{QStringLiteral("work"), QStringLiteral("soak")};

// In EveryChosenOne no asked calendar is left to answer, so the fetch fails; in TheServiceAway the
// first query throws. The last argument names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeBrokenCalendars,
    ::testing::Values(BrokenCase{.name = "OneOfAll",
                                 .broken = {QStringLiteral("work")},
                                 .answered = QStringList{QStringLiteral("home"), QStringLiteral("soak")},
                                 .failedSources = {QStringLiteral("local:work")},
                                 .issueCalendars = {QStringLiteral("work")},
                                 .issueNames = {QStringLiteral("Work")}},
                      BrokenCase{.name = "TwoOfAll",
                                 .broken = workAndSoak,
                                 .answered = QStringList{QStringLiteral("home")},
                                 .failedSources = {QStringLiteral("local:work"), QStringLiteral("local:soak")},
                                 .issueCalendars = {QStringLiteral("work"), QStringLiteral("soak")},
                                 .issueNames = {QStringLiteral("Work"), QStringLiteral("Soak")}},
                      BrokenCase{.name = "OneOfTheChosen",
                                 .broken = {QStringLiteral("work")},
                                 .asked = workAndSoak,
                                 .answered = QStringList{QStringLiteral("soak")},
                                 .failedSources = {QStringLiteral("local:work")},
                                 .issueCalendars = {QStringLiteral("work")},
                                 .issueNames = {QStringLiteral("Work")}},
                      BrokenCase{.name = "EveryChosenOne",
                                 .broken = workAndSoak,
                                 .asked = workAndSoak,
                                 .answered = std::nullopt,
                                 .issueNames = {QStringLiteral("could not be opened")}},
                      BrokenCase{.name = "TheServiceAway",
                                 .serviceAway = true,
                                 .answered = std::nullopt,
                                 .issueNames = {QStringLiteral("not responding")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
