/*
 * Checks the default resolveCalendarSelections that CalendarProviding offers, using a stub whose
 * only data comes from calendarGroups. The stub reports full access, answers other calls with
 * empty results, counts group reads, and throws accessNotGranted with a chosen state when refusal
 * is set. The tests show that absent or empty selections resolve without a read, and that a
 * refused read surfaces its state. A saved selection is matched across all groups with a single
 * read. Also checks equality of CalendarSelectionResolutionError.
 */
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolutionError.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::runTask;

// A source that defines only what the default selection resolution needs.
class GroupsOnlySource final : public CalendarProviding {
public:
    // When set, calendarGroups throws with this state while authorizationState still says
    // fullAccess. So an error carrying this state shows it came from reading groups.
    std::optional<CalendarAuthorizationState> refusal;
    QList<CalendarGroup> groups;
    // Lets tests prove how many times the default resolution reads groups.
    int groupReads = 0;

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
        // Counted before the refusal check, so a refused read is still counted.
        ++groupReads;
        if (refusal)
            throw CalendarRepositoryError::accessNotGranted(*refusal);
        co_return QList<CalendarGroup>(groups);
    }
    QCoro::Task<QList<CalendarReconciliationIssue>> resolvePersistentIdentities(QList<MeetingIdentity>) override
    {
        co_return QList<CalendarReconciliationIssue>();
    }
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord>) override
    {
        co_return CalendarPersistentIdentityResolution();
    }
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval, std::optional<QSet<QString>>) override
    {
        co_return QList<MeetingOccurrence>();
    }
    QCoro::Task<ChangeStream> changes() override { co_return ChangeStream::finished(); }
};

// Source title is the source plus " title", matching the group titles the resolution test builds.
CalendarDescriptor calendar(const QString& identifier, const QString& title, const QString& source)
{
    return CalendarDescriptor(identifier, title, source, source + QStringLiteral(" title"), CalendarSourceKind::local,
                              std::nullopt, false, true);
}

TEST(CalendarProvidingDefaultResolution, AbsentOrEmptySelectionResolvesWithoutReadingCalendars)
{
    GroupsOnlySource source;
    // With refusal set, any group read would throw, so both calls succeeding also proves no read
    // happened.
    source.refusal = CalendarAuthorizationState::denied;

    const auto absent = runTask(source.resolveCalendarSelections(std::nullopt));
    // Absent saved selections give all three parts absent except the issues.
    EXPECT_EQ(absent, CalendarSelectionResolution(std::nullopt, std::nullopt, {}));
    const auto empty = runTask(source.resolveCalendarSelections(QList<CalendarSelectionRecord>()));
    // Empty saved selections give an empty set and list rather than absent ones.
    EXPECT_EQ(empty, CalendarSelectionResolution(QSet<QString>(), QList<CalendarSelectionRecord>(), {}));
    EXPECT_EQ(source.groupReads, 0);
}

TEST(CalendarProvidingDefaultResolution, NonEmptySelectionWithoutAccessFailsWithTheState)
{
    GroupsOnlySource source;
    source.refusal = CalendarAuthorizationState::notDetermined;
    // A single saved selection is enough to force a group read.
    const QList<CalendarSelectionRecord> saved = {CalendarSelectionRecord(QStringLiteral("A"), std::nullopt)};
    try {
        runTask(source.resolveCalendarSelections(saved));
        // Reached only if no error was thrown.
        FAIL() << "expected accessNotGranted";
    } catch (const CalendarRepositoryError& error) {
        // The error carries the refusal state notDetermined, not the fullAccess that
        // authorizationState reports.
        EXPECT_EQ(error, CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::notDetermined));
    }
}

TEST(CalendarProvidingDefaultResolution, ResolvesAgainstTheCalendarsOfAllGroupsInOrder)
{
    GroupsOnlySource source;
    const auto a = calendar(QStringLiteral("A"), QStringLiteral("Work"), QStringLiteral("s1"));
    const auto b = calendar(QStringLiteral("B"), QStringLiteral("Home"), QStringLiteral("s2"));
    source.groups = {CalendarGroup(QStringLiteral("s1"), QStringLiteral("s1 title"), CalendarSourceKind::local, {a}),
                     CalendarGroup(QStringLiteral("s2"), QStringLiteral("s2 title"), CalendarSourceKind::local, {b})};
    // One selection by a vanished identifier, found again by its fingerprint in the second group.
    const QList<CalendarSelectionRecord> saved = {CalendarSelectionRecord(QStringLiteral("A"), std::nullopt),
                                                  CalendarSelectionRecord(QStringLiteral("gone"), b.fingerprint())};
    // "A" matches in the first group. "gone" is absent but b's fingerprint finds B in the second
    // group. Both are rewritten for the current calendars in saved order, with one group read.
    const auto resolution = runTask(source.resolveCalendarSelections(saved));
    EXPECT_EQ(resolution.selectedCalendarIdentifiers, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(resolution.updatedSelections, (QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(a),
                                                                            CalendarSelectionRecord::forCalendar(b)}));
    EXPECT_TRUE(resolution.issues.isEmpty());
    EXPECT_EQ(source.groupReads, 1);
}

TEST(CalendarSelectionResolutionError, CarriesTheIssuesAndComparesThem)
{
    const CalendarReconciliationIssue issue(CalendarSelectionRecord(QStringLiteral("X"), std::nullopt),
                                            CalendarReconciliationReason::incompleteLegacyFingerprint, {});
    // Equality compares the carried issue lists.
    EXPECT_EQ(CalendarSelectionResolutionError({issue}), CalendarSelectionResolutionError({issue}));
    EXPECT_NE(CalendarSelectionResolutionError({issue}), CalendarSelectionResolutionError({}));
}

} // namespace
} // namespace quorvane
