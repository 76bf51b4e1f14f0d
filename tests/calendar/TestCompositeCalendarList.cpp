/*
 * Tests how the composite repository builds its calendar list from the desktop source and the
 * remote accounts, and which health issues each outcome leaves behind. A table of situations
 * combines full access or denial, a local answer that is full, empty or failing, and each account
 * answering, failing or absent. Two twists break uniqueness of an account or of a provider
 * calendar. Each row checks the returned group titles or error and the sources still holding an
 * issue. Further tests check title ordering across sources and the call order. They also check
 * that the local answer passes through unchanged without access or accounts, and how groups
 * sharing a source identifier are merged.
 */
#include "calendar/CompositeTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Composite = CompositeCalendarRepository;

// Applies only with full access; without it the fake's groups call throws access not granted
// instead. answersWithNoGroups leaves the group list empty.
enum class Local { answers, answersWithNoGroups, fails };
// absent leaves the account's backend out of the backend list, although the fixture added it and
// recorded an issue for it.
enum class Account { answers, fails, absent };
// twoBackendsOfOneAccount adds a second backend with Google's account metadata;
// repeatedCalendarIdentifier makes the Microsoft account list calendar m1 twice.
enum class Twist { none, twoBackendsOfOneAccount, repeatedCalendarIdentifier };

// Titles come in the composite's result order, so the expected lists also pin its sorting.
QStringList sourceTitles(const QList<CalendarGroup>& groups)
{
    QStringList titles;
    for (const auto& group : groups)
        titles.append(group.sourceTitle);
    return titles;
}

// The rows expect these errors' debug descriptions as the call's error.
const auto localDown = SourceError(QStringLiteral("local down"));
const auto googleDown = SourceError(QStringLiteral("google down"));
const auto microsoftDown = SourceError(QStringLiteral("microsoft down"));

struct ListCase {
    const char* situation;
    bool fullAccess;
    Local local;
    Account google;
    Account microsoft;
    Twist twist;
    // Source titles of the result, or the debug description of the error.
    QStringList groups;
    QString error;
    // Short names of the sources that still hold an issue after the call.
    QStringList healthAfter;
};

// Every source starts with an issue from an earlier call, so that removals show.
TEST(CompositeCalendarList, EachSituationGivesItsResultAndHealth)
{
    // Built from the denied state, the same state the loop sets whenever a row lacks full access.
    const QString accessNotGranted =
        CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied).debugDescription();
    // Every source keeps its earlier issue in the twist row where nothing is applied.
    const QStringList all{QStringLiteral("local"), QStringLiteral("google"), QStringLiteral("microsoft")};
    // Worked rows: when local fails and no account is present, local's error is returned and only
    // local's issue is left, because the absent accounts' issues go. Without full access and with
    // Google failing, local's issue goes and the error is the Google account's failure.
    const ListCase cases[] = {
        {"full access; local answers; every account answers",
         true,
         Local::answers,
         Account::answers,
         Account::answers,
         Twist::none,
         {"Ada", "Grace", "On This Computer"},
         {},
         {}},
        {"full access; local fails; at least one account answers",
         true,
         Local::fails,
         Account::answers,
         Account::fails,
         Twist::none,
         {"Ada"},
         {},
         {"local", "microsoft"}},
        {"full access; local fails; no account",
         true,
         Local::fails,
         Account::absent,
         Account::absent,
         Twist::none,
         {},
         localDown.debugDescription(),
         {"local"}},
        {"full access; local fails; every account fails",
         true,
         Local::fails,
         Account::fails,
         Account::fails,
         Twist::none,
         {},
         localDown.debugDescription(),
         all},
        {"full access; local answers with no groups; every account fails",
         true,
         Local::answersWithNoGroups,
         Account::fails,
         Account::fails,
         Twist::none,
         {},
         {},
         {"google", "microsoft"}},
        {"full access; local answers with no groups; no account",
         true,
         Local::answersWithNoGroups,
         Account::absent,
         Account::absent,
         Twist::none,
         {},
         {},
         {}},
        {"no full access; no usable account",
         false,
         Local::answers,
         Account::absent,
         Account::absent,
         Twist::none,
         {},
         accessNotGranted,
         {}},
        {"no full access; at least one account answers",
         false,
         Local::answers,
         Account::fails,
         Account::answers,
         Twist::none,
         {"Grace"},
         {},
         {"google"}},
        {"no full access; accounts loaded, every one fails",
         false,
         Local::answers,
         Account::fails,
         Account::fails,
         Twist::none,
         {},
         googleDown.debugDescription(),
         {"google", "microsoft"}},
        // The local source answers, yet its outcome is not applied: its earlier issue stays.
        {"two backends share an account identifier",
         true,
         Local::answers,
         Account::answers,
         Account::answers,
         Twist::twoBackendsOfOneAccount,
         {},
         CompositeCalendarRepositoryError::duplicateRemoteAccount(googleAccount().id).debugDescription(),
         all},
        {"an account lists one provider calendar identifier twice",
         false,
         Local::answers,
         Account::fails,
         Account::answers,
         Twist::repeatedCalendarIdentifier,
         {},
         CompositeCalendarRepositoryError::duplicateRemoteCalendarIdentifier(microsoftAccount().id,
                                                                             QStringLiteral("m1"))
             .debugDescription(),
         {"google", "microsoft"}},
    };

    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.situation);
        CompositeFixture f;
        auto google = f.addAccount(googleAccount());
        auto microsoft = f.addAccount(microsoftAccount());
        f.recordFailureOfEverySource();

        // denied stands for any state short of full access here.
        f.local->state = c.fullAccess ? CalendarAuthorizationState::fullAccess : CalendarAuthorizationState::denied;
        if (!c.fullAccess)
            f.local->groupsError = errorPointer(CalendarRepositoryError::accessNotGranted(f.local->state));
        else if (c.local == Local::fails)
            f.local->groupsError = errorPointer(localDown);
        else if (c.local == Local::answers)
            f.local->groups = {groupOf({localCalendar(QStringLiteral("home"), QStringLiteral("Home"))})};

        google->groups = {RemoteCalendarGroup(QStringLiteral("ada"), QStringLiteral("Ada"),
                                              {remoteCalendar(QStringLiteral("g1"), QStringLiteral("Work"))})};
        microsoft->groups = {RemoteCalendarGroup(QStringLiteral("grace"), QStringLiteral("Grace"),
                                                 {remoteCalendar(QStringLiteral("m1"), QStringLiteral("Team"))})};
        if (c.google == Account::fails)
            google->groupsError = errorPointer(googleDown);
        if (c.microsoft == Account::fails)
            microsoft->groupsError = errorPointer(microsoftDown);
        // The list is rebuilt per row, so only accounts the row wants present reach the composite.
        f.accounts->backendList.clear();
        if (c.google != Account::absent)
            f.accounts->backendList.append(google);
        if (c.microsoft != Account::absent)
            f.accounts->backendList.append(microsoft);
        if (c.twist == Twist::twoBackendsOfOneAccount)
            f.accounts->backendList.append(std::make_shared<FakeRemoteCalendarBackend>(googleAccount(), f.log));
        // A second Microsoft group reusing provider calendar identifier m1.
        if (c.twist == Twist::repeatedCalendarIdentifier)
            microsoft->groups.append(
                RemoteCalendarGroup(QStringLiteral("shared"), QStringLiteral("Shared"),
                                    {remoteCalendar(QStringLiteral("m1"), QStringLiteral("Again"))}));

        // settle yields the error's debug description, which is empty on success, together with
        // the value.
        const auto settled = settle(f.composite.calendarGroups());
        EXPECT_EQ(settled.error, c.error);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(settled.value.has_value());
            EXPECT_EQ(sourceTitles(*settled.value), c.groups);
        }
        EXPECT_EQ(healthInShort(f), c.healthAfter);
        // Sources are asked one at a time, never two running together.
        EXPECT_EQ(f.log->mostRunningAtOnce, 1);
    }
}

// The remote Home group sorts ahead of the local Work group, so groups interleave by title
// whatever their source.
TEST(CompositeCalendarList, SourcesInterleaveByTitleAndTheLocalIssueCarriesTheLocalErrorsWords)
{
    CompositeFixture f;
    f.local->groups = {groupOf({localCalendar(QStringLiteral("w"), QStringLiteral("Desk"), QStringLiteral("s-work"),
                                              QStringLiteral("Work"))})};
    auto google = f.addAccount(googleAccount());
    google->groups = {RemoteCalendarGroup(QStringLiteral("home"), QStringLiteral("Home"),
                                          {remoteCalendar(QStringLiteral("h"), QStringLiteral("Family"))})};
    EXPECT_EQ(sourceTitles(runTask(f.composite.calendarGroups())),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));
    // Local access state first, then local groups, then the account backends and each account's
    // groups.
    EXPECT_EQ(f.log->calls,
              (QStringList{QStringLiteral("local.authorizationState"), QStringLiteral("local.calendarGroups"),
                           QStringLiteral("accounts.backends"), QStringLiteral("g-user.calendarGroups")}));

    // The local error's own message becomes the issue message, under the display name Desktop
    // Calendar, with no sign-in requested.
    f.local->groupsError = errorPointer(SourceError(QStringLiteral("The calendar service is not running.")));
    // Only the remote group remains when the local source fails.
    EXPECT_EQ(sourceTitles(runTask(f.composite.calendarGroups())), QStringList{QStringLiteral("Home")});
    EXPECT_EQ(f.health(), QList<CalendarSourceHealthIssue>{CalendarSourceHealthIssue(
                              CalendarSourceHealthIssue::Source::local(), QStringLiteral("Desktop Calendar"),
                              QStringLiteral("The calendar service is not running."), false)});
}

TEST(CompositeCalendarList, WithoutAccessOrAccountsTheLocalAnswerComesBackAsItStands)
{
    CompositeFixture f;
    // Neither full access nor any account.
    f.local->state = CalendarAuthorizationState::notDetermined;
    // Unsorted and with one source twice: passed on without merging or sorting.
    f.local->groups = {groupOf({localCalendar(QStringLiteral("b"), QStringLiteral("Zeta"))}),
                       groupOf({localCalendar(QStringLiteral("a"), QStringLiteral("Alpha"))})};
    // Compared whole, so any merging or reordering by the composite would fail this.
    EXPECT_EQ(runTask(f.composite.calendarGroups()), f.local->groups);
}

TEST(CompositeCalendarList, GroupsOfOneSourceMergeAndARepeatedCalendarIsTakenOnce)
{
    // Two groups with the same source identifier "s" but different titles and kinds; calendar 1
    // appears in both.
    const auto first = CalendarGroup(QStringLiteral("s"), QStringLiteral("First title"), CalendarSourceKind::calDAV,
                                     {localCalendar(QStringLiteral("2"), QStringLiteral("B")),
                                      localCalendar(QStringLiteral("1"), QStringLiteral("A"))});
    const auto second = CalendarGroup(QStringLiteral("s"), QStringLiteral("Second title"), CalendarSourceKind::google,
                                      {localCalendar(QStringLiteral("1"), QStringLiteral("A again")),
                                       localCalendar(QStringLiteral("3"), QStringLiteral("C"))});
    const auto empty = CalendarGroup(QStringLiteral("e"), QStringLiteral("Empty"), CalendarSourceKind::local, {});

    // The empty group sorts first because "Empty" comes before "First title".
    const auto merged = Composite::mergeCalendarGroups({first, empty, second});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0], empty);
    EXPECT_EQ(merged[1].sourceTitle, QStringLiteral("First title"));
    // The merged group keeps the first group's title and kind, not the second's.
    EXPECT_EQ(merged[1].sourceKind, CalendarSourceKind::calDAV);
    QStringList titles;
    for (const auto& calendar : merged[1].calendars)
        titles.append(calendar.title);
    // Calendar 1 keeps its first copy, titled A, and the merged calendars end in title order A, B,
    // C.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

} // namespace
