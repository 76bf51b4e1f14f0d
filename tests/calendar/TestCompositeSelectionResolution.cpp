/*
 * Checks resolveCalendarSelections, which takes saved calendar selections, or none, and returns
 * the set of chosen calendar identifiers, a refreshed selection list and issues. SelectionFixture
 * gives the desktop store one calendar, a Google account "Personal" and "Team" in source "Ada",
 * and a Microsoft account "Board" in "Grace". Tests compare whole resolutions and read the fake
 * sources' call log and health list. These pin which sources are asked and in what order, when a
 * failing source fails the whole call, and when saved selections come back unchanged.
 */
#include "calendar/CompositeTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Composite = CompositeCalendarRepository;
using Selections = QList<CalendarSelectionRecord>;
using Reason = CalendarReconciliationReason;

// The desktop store has one calendar; Google has two calendars, Microsoft one.
struct SelectionFixture : CompositeFixture {
    // Declaration order puts desk and both backends in place before the constructor body fills
    // their groups.
    CalendarDescriptor desk = localCalendar(QStringLiteral("desk"), QStringLiteral("Desk"));
    std::shared_ptr<FakeRemoteCalendarBackend> google = addAccount(googleAccount());
    std::shared_ptr<FakeRemoteCalendarBackend> microsoft = addAccount(microsoftAccount());

    SelectionFixture()
    {
        local->groups = {groupOf({desk})};
        google->groups = {RemoteCalendarGroup(QStringLiteral("ada"), QStringLiteral("Ada"),
                                              {remoteCalendar(QStringLiteral("primary"), QStringLiteral("Personal")),
                                               remoteCalendar(QStringLiteral("team"), QStringLiteral("Team"))})};
        microsoft->groups = {RemoteCalendarGroup(QStringLiteral("grace"), QStringLiteral("Grace"),
                                                 {remoteCalendar(QStringLiteral("m1"), QStringLiteral("Board"))})};
    }

    // Static so tests can build identifiers before any fixture exists.
    static QString googleCalendar(const char* providerIdentifier)
    {
        return namespacedCalendar(googleAccount(), QLatin1String(providerIdentifier));
    }

    static QString microsoftCalendar(const char* providerIdentifier)
    {
        return namespacedCalendar(microsoftAccount(), QLatin1String(providerIdentifier));
    }

    // The selection of a present calendar as the composite refreshes it.
    static CalendarSelectionRecord current(const QString& identifier, CalendarSourceKind kind, const char* sourceTitle,
                                           const char* calendarTitle)
    {
        // The form a selection of a present calendar is expected to take: identifier plus the
        // fingerprint of its kind, source title and calendar title.
        return CalendarSelectionRecord(
            identifier, CalendarFingerprint(kind, QLatin1String(sourceTitle), QLatin1String(calendarTitle)));
    }

    // The desk selection as the fake local source is expected to return it, built from the
    // descriptor.
    CalendarSelectionRecord deskSelection() const { return CalendarSelectionRecord::forCalendar(desk); }
};

CalendarSelectionRecord bare(const QString& identifier)
{
    // A selection with no fingerprint, the form that resolution should fill in.
    return CalendarSelectionRecord(identifier, std::nullopt);
}

QString withUpperCaseAccount(QString identifier, const RemoteCalendarAccountMetadata& owner)
{
    // Same re-spelling as in the reconciliation tests, but for a given account; only the account's
    // UUID changes case.
    const QString lower = owner.id.toString(QUuid::WithoutBraces).toLower();
    return identifier.replace(lower, lower.toUpper());
}

TEST(CompositeSelectionResolution, AnAbsentOrEmptySelectionAsksNoSourceAndLeavesHealthAlone)
{
    SelectionFixture f;
    f.recordFailureOfEverySource();
    const auto before = f.health();

    // No saved list gives nullopt for both the chosen set and the list; an empty list gives an
    // empty set and list. Neither asks a source or touches health.
    EXPECT_EQ(runTask(f.composite.resolveCalendarSelections(std::nullopt)),
              CalendarSelectionResolution(std::nullopt, std::nullopt, {}));
    EXPECT_EQ(runTask(f.composite.resolveCalendarSelections(Selections{})),
              CalendarSelectionResolution(QSet<QString>(), Selections(), {}));
    EXPECT_TRUE(f.log->calls.isEmpty());
    EXPECT_EQ(f.health(), before);
}

TEST(CompositeSelectionResolution, RemoteSelectionsFollowTheirAccountsCalendars)
{
    const QString primary = SelectionFixture::googleCalendar("primary");
    const QString team = SelectionFixture::googleCalendar("team");
    const auto currentPrimary = SelectionFixture::current(primary, CalendarSourceKind::google, "Ada", "Personal");
    const auto currentTeam = SelectionFixture::current(team, CalendarSourceKind::google, "Ada", "Team");
    const auto stale = CalendarSelectionRecord(
        primary, CalendarFingerprint(CalendarSourceKind::google, QStringLiteral("Old"), QStringLiteral("Old")));
    // Expected to decode to the same calendar as primary and come back in the canonical spelling.
    const auto upperCase = bare(withUpperCaseAccount(primary, googleAccount()));
    // Carries the real Google UUID, so the expected noMatch comes from the field layout, not from
    // an unknown account.
    const auto fourFields = bare(QStringLiteral("quorvane.remote.v1:google:")
                                 + googleAccount().id.toString(QUuid::WithoutBraces) + QStringLiteral(":calendar"));
    auto asMicrosoft = googleAccount();
    // Same UUID with the provider switched, so provider and account disagree.
    asMicrosoft.provider = RemoteCalendarProviderKind::microsoft;
    const auto otherProvider = bare(namespacedCalendar(asMicrosoft, QStringLiteral("primary")));
    const auto removed = bare(SelectionFixture::googleCalendar("gone"));
    // An account absent from the fixture; the case expects its selection kept in the list but left
    // out of the chosen set, with no issue.
    const auto disconnected = bare(namespacedCalendar(
        account(RemoteCalendarProviderKind::google, "11111111-2222-4333-8444-555555555555", QStringLiteral("old")),
        QStringLiteral("primary")));

    struct Case {
        const char* name;
        Selections saved;
        CalendarSelectionResolution expected;
    };
    // Whenever a case has an issue, the chosen set is nullopt and the saved list comes back
    // exactly as given. Even a resolvable bare(team) stays bare. A duplicate reports
    // conflictingSelection on its later occurrence, naming primary, and an upper-case spelling
    // counts as the same calendar.
    const Case cases[] = {
        {"an outdated fingerprint is refreshed and a bare selection gains one",
         {stale, bare(team)},
         {QSet<QString>{primary, team}, Selections{currentPrimary, currentTeam}, {}}},
        {"an upper-case account UUID decodes to the same calendar",
         {upperCase},
         {QSet<QString>{primary}, Selections{currentPrimary}, {}}},
        {"an account that is not connected keeps its selection, unchosen",
         {disconnected, bare(team)},
         {QSet<QString>{team}, Selections{disconnected, currentTeam}, {}}},
        {"the remote prefix with four fields",
         {fourFields, bare(team)},
         {std::nullopt, Selections{fourFields, bare(team)}, {CalendarReconciliationIssue(fourFields, Reason::noMatch)}}},
        {"the account is now of the other provider",
         {otherProvider},
         {std::nullopt, Selections{otherProvider}, {CalendarReconciliationIssue(otherProvider, Reason::noMatch)}}},
        {"the calendar left its account",
         {removed},
         {std::nullopt, Selections{removed}, {CalendarReconciliationIssue(removed, Reason::noMatch)}}},
        {"the same calendar twice",
         {bare(primary), bare(primary)},
         {std::nullopt,
          Selections{bare(primary), bare(primary)},
          {CalendarReconciliationIssue(bare(primary), Reason::conflictingSelection, {primary})}}},
        {"the same calendar once with an upper-case account UUID",
         {bare(primary), upperCase},
         {std::nullopt,
          Selections{bare(primary), upperCase},
          {CalendarReconciliationIssue(upperCase, Reason::conflictingSelection, {primary})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionFixture f;
        EXPECT_EQ(runTask(f.composite.resolveCalendarSelections(c.saved)), c.expected);
        // callsOf matches by prefix, so this checks that no local resolve call was made when every
        // selection is remote.
        EXPECT_TRUE(f.log->callsOf(QStringLiteral("local.resolve")).isEmpty());
    }
}

TEST(CompositeSelectionResolution, MixedSelectionsKeepTheSavedOrder)
{
    SelectionFixture f;
    const QString board = SelectionFixture::microsoftCalendar("m1");
    const QString team = SelectionFixture::googleCalendar("team");
    // Remote, local and remote again, to show that each result keeps its saved position.
    const Selections saved{bare(board), bare(QStringLiteral("desk")), bare(team)};

    EXPECT_EQ(
        runTask(f.composite.resolveCalendarSelections(saved)),
        CalendarSelectionResolution(
            QSet<QString>{board, QStringLiteral("desk"), team},
            Selections{SelectionFixture::current(board, CalendarSourceKind::microsoft, "Grace", "Board"),
                       f.deskSelection(), SelectionFixture::current(team, CalendarSourceKind::google, "Ada", "Team")},
            {}));
    // The local source sees only its own selections.
    EXPECT_EQ(f.local->resolvedSelections,
              (QList<std::optional<Selections>>{Selections{bare(QStringLiteral("desk"))}}));
    // Local authorization is read first, then the account backends, then each account's calendars,
    // and the local resolve comes last.
    EXPECT_EQ(f.log->calls,
              (QStringList{QStringLiteral("local.authorizationState"), QStringLiteral("accounts.backends"),
                           QStringLiteral("g-user.calendarGroups"), QStringLiteral("m-user.calendarGroups"),
                           QStringLiteral("local.resolveCalendarSelections")}));
}

TEST(CompositeSelectionResolution, LocalIssuesComeFirstAndTheSavedListComesBack)
{
    SelectionFixture f;
    const auto gone = bare(QStringLiteral("vanished-local"));
    const auto removed = bare(SelectionFixture::googleCalendar("gone"));
    // The remote selection leads the list, yet the local issue is reported first. The fake local
    // source reports an unknown bare identifier as incompleteLegacyFingerprint.
    const Selections saved{removed, gone};
    EXPECT_EQ(runTask(f.composite.resolveCalendarSelections(saved)),
              CalendarSelectionResolution(std::nullopt, saved,
                                          {CalendarReconciliationIssue(gone, Reason::incompleteLegacyFingerprint),
                                           CalendarReconciliationIssue(removed, Reason::noMatch)}));
}

TEST(CompositeSelectionResolution, WithoutFullAccessLocalSelectionsAreKeptAndTheLocalIssueStays)
{
    SelectionFixture f;
    f.recordFailureOfEverySource();
    f.local->state = CalendarAuthorizationState::denied;
    const Selections saved{bare(QStringLiteral("desk")), bare(QStringLiteral("other"))};

    // With denied access the local selections come back as saved but none is chosen, and no issue
    // is raised.
    EXPECT_EQ(runTask(f.composite.resolveCalendarSelections(saved)),
              CalendarSelectionResolution(QSet<QString>(), saved, {}));
    EXPECT_TRUE(f.log->callsOf(QStringLiteral("local.resolve")).isEmpty());
    // The accounts answered; the local issue is left as it was.
    EXPECT_EQ(f.healthIdentifiers(), QStringList{QStringLiteral("local")});
}

TEST(CompositeSelectionResolution, AFailingLocalSourceFailsTheCallOnlyWhenNoNamedAccountLoaded)
{
    const SourceError localDown(QStringLiteral("local down"));
    const QString team = SelectionFixture::googleCalendar("team");

    SelectionFixture onlyLocal;
    onlyLocal.local->selectionError = errorPointer(localDown);
    // When the failing local source is the only one named, the whole call fails with its error and
    // records one health entry.
    EXPECT_EQ(failureOf<SourceError>(onlyLocal.composite.resolveCalendarSelections(Selections{bare("desk")})),
              localDown);
    ASSERT_EQ(onlyLocal.health().size(), 1);
    EXPECT_EQ(onlyLocal.health()[0].displayName, QStringLiteral("Desktop Calendar"));
    EXPECT_EQ(onlyLocal.health()[0].message, QStringLiteral("local down"));

    // The local selection stays chosen, so that its meetings are asked of the failing source.
    SelectionFixture mixed;
    mixed.local->selectionError = errorPointer(localDown);
    // With a remote selection that resolves, the call succeeds: desk stays bare but chosen, and
    // team is refreshed.
    EXPECT_EQ(runTask(mixed.composite.resolveCalendarSelections(Selections{bare("desk"), bare(team)})),
              CalendarSelectionResolution(
                  QSet<QString>{QStringLiteral("desk"), team},
                  Selections{bare("desk"), SelectionFixture::current(team, CalendarSourceKind::google, "Ada", "Team")},
                  {}));
    // The account answered, so only the local failure is left in health.
    EXPECT_EQ(mixed.healthIdentifiers(), QStringList{QStringLiteral("local")});
}

TEST(CompositeSelectionResolution, AFailingNamedAccountKeepsItsSelectionsAndFailsTheCallWhenNothingElseAnswered)
{
    const QString team = SelectionFixture::googleCalendar("team");
    const QString board = SelectionFixture::microsoftCalendar("m1");
    const auto reauthentication =
        RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google);

    SelectionFixture alone;
    alone.google->groupsError = errorPointer(reauthentication);
    // The failing account is the only one named, so the call fails with its reauthentication
    // error.
    EXPECT_EQ(
        failureOf<RemoteCalendarCoordinatorError>(alone.composite.resolveCalendarSelections(Selections{bare(team)})),
        reauthentication);
    ASSERT_EQ(alone.health().size(), 1);
    // The health entry marks that the user must sign in again.
    EXPECT_TRUE(alone.health()[0].requiresReauthentication);

    // The failing account's selection stays chosen, so that its meetings are asked of it.
    SelectionFixture withAnother;
    withAnother.google->groupsError = errorPointer(reauthentication);
    // Another account answered, so team stays bare but chosen while board is refreshed.
    EXPECT_EQ(
        runTask(withAnother.composite.resolveCalendarSelections(Selections{bare(team), bare(board)})),
        CalendarSelectionResolution(
            QSet<QString>{team, board},
            Selections{bare(team), SelectionFixture::current(board, CalendarSourceKind::microsoft, "Grace", "Board")},
            {}));

    // An account that the selection does not name cannot fail it.
    SelectionFixture unnamed;
    unnamed.google->groupsError = errorPointer(reauthentication);
    unnamed.local->state = CalendarAuthorizationState::denied;
    // Google fails and local access is denied, but only board is named, so neither can produce an
    // issue or fail the call.
    EXPECT_EQ(runTask(unnamed.composite.resolveCalendarSelections(Selections{bare(board)})).issues.size(), 0);
}

} // namespace
