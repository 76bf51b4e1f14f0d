/*
 * Tests the composite repository's source health bookkeeping, remote catalog loading, display
 * ordering and access handling. A SourceOperationFailure turns an error into a health issue, for
 * an account or for the local source. apply records outcomes in order, and pruneSourceHealthIssues
 * drops issues of accounts that are no longer loaded. loadRemoteCatalogs asks each account in turn
 * and returns its outcomes without recording them. Several tests start from
 * recordFailureOfEverySource so that a removal, or the lack of any change, shows; a final test
 * overlaps two calls to show that the step finishing last sets the health.
 */
#include "calendar/CompositeTesting.h"
#include "records/ErrorDescription.h"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Composite = CompositeCalendarRepository;

// A second Google account, so catalogs of one provider can be told apart by account.
RemoteCalendarAccountMetadata thirdAccount()
{
    return account(RemoteCalendarProviderKind::google, "9E8D7C6B-5A49-4838-A271-605F4E3D2C1B",
                   QStringLiteral("g-third"), QStringLiteral("third@example.com"));
}

TEST(CompositeSourceHealth, AnAccountFailureNamesTheAccountAndAsksForSignInOnlyForReauthentication)
{
    struct Case {
        const char* name;
        RemoteCalendarAccountMetadata account;
        std::exception_ptr error;
        QString displayName;
        QString message;
        bool requiresReauthentication;
    };
    const auto google = googleAccount();
    const auto microsoft = microsoftAccount();
    // Only reauthenticationRequired sets the flag. Its message names the provider carried in the
    // error, not the account's own, as the third row shows with a Google account and an Outlook
    // message.
    const Case cases[] = {
        {"google reauthentication", google,
         errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google)),
         QStringLiteral("Google Calendar \u2014 ada@example.com"),
         QStringLiteral("Google Calendar access expired. Reconnect the account."), true},
        {"microsoft reauthentication", microsoft,
         errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::microsoft)),
         QStringLiteral("Outlook Calendar \u2014 grace@example.org"),
         QStringLiteral("Outlook Calendar access expired. Reconnect the account."), true},
        {"reauthentication of the other provider still counts", google,
         errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::microsoft)),
         QStringLiteral("Google Calendar \u2014 ada@example.com"),
         QStringLiteral("Outlook Calendar access expired. Reconnect the account."), true},
        {"another case of the coordinator's errors", microsoft,
         errorPointer(RemoteCalendarCoordinatorError::missingRefreshToken()),
         QStringLiteral("Outlook Calendar \u2014 grace@example.org"),
         QStringLiteral("The provider did not grant offline access. Reconnect and approve all requested permissions."),
         false},
        {"a missing client identifier names the provider but asks for no sign-in", google,
         errorPointer(RemoteCalendarCoordinatorError::missingClientID(RemoteCalendarProviderKind::google)),
         QStringLiteral("Google Calendar \u2014 ada@example.com"),
         QStringLiteral("A Google Calendar OAuth client ID is required before connecting."), false},
        {"an account no longer connected", google, errorPointer(RemoteCalendarCoordinatorError::accountNotFound()),
         QStringLiteral("Google Calendar \u2014 ada@example.com"),
         QStringLiteral("That calendar account is no longer connected."), false},
        {"a transport failure", google, errorPointer(SourceError(QStringLiteral("HTTP 503"))),
         QStringLiteral("Google Calendar \u2014 ada@example.com"), QStringLiteral("HTTP 503"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from an account, the failure carries the account id and a remote source of that
        // account's provider.
        const Composite::SourceOperationFailure failure(c.account, c.error);
        EXPECT_EQ(failure.accountID, c.account.id);
        EXPECT_EQ(failure.issue,
                  CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::remote(c.account.provider, c.account.id),
                                            c.displayName, c.message, c.requiresReauthentication));
        // The original exception is kept alongside the issue.
        EXPECT_EQ(failure.underlyingError, c.error);
    }
}

TEST(CompositeSourceHealth, ALocalFailureIsTheDesktopCalendarsIssueInTheErrorsOwnWords)
{
    const auto error = errorPointer(SourceError(QStringLiteral("The calendar service stopped.")));
    // Built from the error alone, the failure has no account and belongs to the local source.
    const Composite::SourceOperationFailure failure(error);
    EXPECT_FALSE(failure.accountID.has_value());
    EXPECT_EQ(failure.issue,
              CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(), QStringLiteral("Desktop Calendar"),
                                        QStringLiteral("The calendar service stopped."), false));

    // A failure without words of its own is still described, never shown as a blank.
    const Composite::SourceOperationFailure silent(std::make_exception_ptr(std::runtime_error("no words")));
    // A std::runtime_error's own text is not used; the message matches what localizedDescription
    // gives for no error at all.
    EXPECT_EQ(silent.issue.message, localizedDescription(nullptr));
    EXPECT_FALSE(silent.issue.message.isEmpty());
}

TEST(CompositeSourceHealth, ReportsIssuesLocalFirstThenByAccountIdentifier)
{
    CompositeFixture f;
    // Microsoft is added before Google, so the expected order cannot come from insertion.
    f.addAccount(microsoftAccount());
    f.addAccount(googleAccount());
    f.recordFailureOfEverySource();
    const QString google = Composite::healthIdentifier(googleAccount());
    const QString microsoft = Composite::healthIdentifier(microsoftAccount());
    EXPECT_EQ(f.healthIdentifiers(), (QStringList{QStringLiteral("local"), google, microsoft}));
    // The identifier carries the account UUID in lower case, as the source identifier tests show.
    EXPECT_TRUE(google.startsWith(QStringLiteral("remote:google:5d0f3a1e-")));
}

// Traced: applying failed then succeeded leaves no issue; succeeded then failed leaves the
// failure's issue; an empty list changes nothing.
TEST(CompositeSourceHealth, AppliesOutcomesInOrderSoTheLaterOneForASourceWins)
{
    CompositeFixture f;
    const Composite::SourceOperationFailure localFailure(errorPointer(SourceError(QStringLiteral("down"))));
    const auto failed = Composite::SourceOperationOutcome::failed(localFailure);
    const auto succeeded = Composite::SourceOperationOutcome::succeeded(QStringLiteral("local"));

    f.composite.apply({failed, succeeded});
    EXPECT_TRUE(f.health().isEmpty());

    f.composite.apply({succeeded, failed});
    EXPECT_EQ(f.health(), QList<CalendarSourceHealthIssue>{localFailure.issue});

    f.composite.apply({});
    EXPECT_EQ(f.health(), QList<CalendarSourceHealthIssue>{localFailure.issue});
}

TEST(CompositeSourceHealth, PruningKeepsTheLocalIssueAndAccountsStillLoadedWhateverTheirProvider)
{
    CompositeFixture f;
    const auto google = googleAccount();
    f.addAccount(google);
    f.addAccount(microsoftAccount());
    f.recordFailureOfEverySource();

    // The same account identifier now comes back as a Microsoft account.
    auto switched = google;
    switched.provider = RemoteCalendarProviderKind::microsoft;
    // Pruning goes by account identifier alone: Google's issue stays though the id now comes as a
    // Microsoft account. The unlisted Microsoft account's issue goes, and the local issue stays.
    f.composite.pruneSourceHealthIssues({switched.id});
    EXPECT_EQ(f.healthIdentifiers(), (QStringList{QStringLiteral("local"), Composite::healthIdentifier(google)}));
}

// With the middle account failing, catalogs hold only the two that answered, in account order.
// There is one outcome per account: a health identifier for success or the failure itself.
// failures repeats the failed one, and remoteAccountCount counts all three.
TEST(CompositeRemoteCatalogs, AFailingAccountDoesNotStopTheOthersWhichAreAskedOneAfterAnother)
{
    CompositeFixture f;
    auto first = f.addAccount(googleAccount());
    auto second = f.addAccount(microsoftAccount());
    auto third = f.addAccount(thirdAccount());
    first->groups = {RemoteCalendarGroup(QStringLiteral("g"), QStringLiteral("Ada"), {remoteCalendar("a", "A")})};
    second->groupsError = errorPointer(SourceError(QStringLiteral("HTTP 500")));
    third->groups = {RemoteCalendarGroup(QStringLiteral("t"), QStringLiteral("Third"), {remoteCalendar("c", "C")})};

    const auto load = runTask(f.composite.loadRemoteCatalogs());

    ASSERT_EQ(load.catalogs.size(), 2);
    EXPECT_EQ(load.catalogs[0].account, googleAccount());
    EXPECT_EQ(load.catalogs[1].account, thirdAccount());
    EXPECT_EQ(load.remoteAccountCount, 3);
    ASSERT_EQ(load.outcomes.size(), 3);
    EXPECT_EQ(std::get<QString>(load.outcomes[0].value), Composite::healthIdentifier(googleAccount()));
    EXPECT_EQ(std::get<Composite::SourceOperationFailure>(load.outcomes[1].value).accountID, microsoftAccount().id);
    EXPECT_EQ(std::get<QString>(load.outcomes[2].value), Composite::healthIdentifier(thirdAccount()));
    ASSERT_EQ(load.failures.size(), 1);
    EXPECT_EQ(load.failures[0].issue.message, QStringLiteral("HTTP 500"));

    // The backend list is fetched once and then each account is asked in turn, the failure not
    // stopping the third.
    EXPECT_EQ(f.log->calls,
              (QStringList{QStringLiteral("accounts.backends"), QStringLiteral("g-user.calendarGroups"),
                           QStringLiteral("m-user.calendarGroups"), QStringLiteral("g-third.calendarGroups")}));
    EXPECT_EQ(f.log->mostRunningAtOnce, 1);
    // The load returns outcomes; it does not record them.
    EXPECT_TRUE(f.health().isEmpty());
}

// The fixture's Google account had an issue; with the backend list emptied, the load prunes that
// issue while the local one stays.
TEST(CompositeRemoteCatalogs, WithoutUsableAccountsTheLoadIsEmptyAndOnlyTheLocalIssueRemains)
{
    CompositeFixture f;
    f.addAccount(googleAccount());
    f.recordFailureOfEverySource();
    f.accounts->backendList.clear();

    const auto load = runTask(f.composite.loadRemoteCatalogs());
    EXPECT_TRUE(load.catalogs.isEmpty());
    EXPECT_EQ(load.remoteAccountCount, 0);
    EXPECT_TRUE(load.outcomes.isEmpty());
    EXPECT_TRUE(load.failures.isEmpty());
    EXPECT_EQ(f.healthIdentifiers(), QStringList{QStringLiteral("local")});
}

// Two backends share one account id and differ only in provider account identifier. Each operation
// fails with duplicateRemoteAccount before either backend is asked, so no call starting with "g-"
// is logged, and the issues recorded earlier are unchanged.
TEST(CompositeRemoteCatalogs, TwoBackendsOfOneAccountFailEveryOperationAndLeaveHealthAlone)
{
    CompositeFixture f;
    f.addAccount(googleAccount());
    f.recordFailureOfEverySource();
    const auto before = f.health();
    auto twin = googleAccount();
    twin.providerAccountIdentifier = QStringLiteral("g-twin");
    f.addAccount(twin);
    const auto expected = CompositeCalendarRepositoryError::duplicateRemoteAccount(googleAccount().id);

    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.calendarGroups()), expected);
    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.resolveCalendarSelections(
                  QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("cal"), std::nullopt)})),
              expected);
    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.resolvePersistentIdentities(
                  {MeetingIdentity(QString(), QStringLiteral("cal"), QStringLiteral("s"), at(0))})),
              expected);
    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.occurrences(window(0, 60), std::nullopt)),
              expected);

    EXPECT_TRUE(f.log->callsOf(QStringLiteral("g-")).isEmpty()) << f.log->calls.join(u' ').toStdString();
    EXPECT_EQ(f.health(), before);
}

// Provider calendar x appears in two of the second account's groups, so the whole list fails and
// the first account's catalog is discarded with it.
TEST(CompositeRemoteCatalogs, ARepeatedProviderCalendarFailsTheLoadAndDropsWhatWasGathered)
{
    CompositeFixture f;
    auto first = f.addAccount(googleAccount());
    auto second = f.addAccount(microsoftAccount());
    f.recordFailureOfEverySource();
    first->groups = {RemoteCalendarGroup(QStringLiteral("g"), QStringLiteral("Ada"), {remoteCalendar("a", "A")})};
    second->groups = {RemoteCalendarGroup(QStringLiteral("m1"), QStringLiteral("One"), {remoteCalendar("x", "X")}),
                      RemoteCalendarGroup(QStringLiteral("m2"), QStringLiteral("Two"), {remoteCalendar("x", "Y")})};

    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.calendarGroups()),
              CompositeCalendarRepositoryError::duplicateRemoteCalendarIdentifier(microsoftAccount().id,
                                                                                  QStringLiteral("x")));
    // No outcome of the load was applied: the first account's earlier issue is still there.
    EXPECT_EQ(f.healthIdentifiers(), (QStringList{QStringLiteral("local"), Composite::healthIdentifier(googleAccount()),
                                                  Composite::healthIdentifier(microsoftAccount())}));
}

// Titles order numbers by value (Cal 9 before Cal 10) and ignore case for ordering (home before
// Work). Equal titles fall back to the identifier, and an identical pair is not in order, so the
// comparison is strict.
TEST(CompositeOrders, GroupsAndCalendarsSortByLocalizedTitleThenIdentifier)
{
    auto group = [](const char* identifier, const char* title) {
        return CalendarGroup(QLatin1String(identifier), QLatin1String(title), CalendarSourceKind::local, {});
    };
    EXPECT_TRUE(Composite::areCalendarGroupsInDisplayOrder(group("z", "Cal 9"), group("a", "Cal 10")));
    EXPECT_TRUE(Composite::areCalendarGroupsInDisplayOrder(group("z", "home"), group("a", "Work")));
    EXPECT_TRUE(Composite::areCalendarGroupsInDisplayOrder(group("a", "Team"), group("b", "Team")));
    EXPECT_FALSE(Composite::areCalendarGroupsInDisplayOrder(group("a", "Team"), group("a", "Team")));

    EXPECT_TRUE(Composite::areCalendarsInDisplayOrder(localCalendar("b", "Same"), localCalendar("c", "Same")));
    EXPECT_FALSE(Composite::areCalendarsInDisplayOrder(localCalendar("c", "Same"), localCalendar("b", "Same")));
    // Titles that differ only in letter case never tie.
    EXPECT_NE(Composite::areCalendarsInDisplayOrder(localCalendar("a", "work"), localCalendar("b", "Work")),
              Composite::areCalendarsInDisplayOrder(localCalendar("b", "Work"), localCalendar("a", "work")));
}

// Access state and requests come from the local source alone; an added account changes neither.
TEST(CompositeAccess, AccessIsTheLocalSourcesAndARefusedRequestPassesThroughUntouched)
{
    CompositeFixture f;
    f.addAccount(googleAccount());
    f.local->state = CalendarAuthorizationState::notDetermined;
    EXPECT_EQ(runTask(f.composite.authorizationState()), CalendarAuthorizationState::notDetermined);

    f.local->stateAfterRequest = CalendarAuthorizationState::fullAccess;
    EXPECT_EQ(runTask(f.composite.requestAccess()), CalendarAuthorizationState::fullAccess);

    f.recordFailureOfEverySource();
    const auto before = f.health();
    f.local->requestError = errorPointer(SourceError(QStringLiteral("the bus refused")));
    // A failing request rethrows the local source's error unchanged.
    EXPECT_EQ(failureOf<SourceError>(f.composite.requestAccess()), SourceError(QStringLiteral("the bus refused")));
    EXPECT_EQ(f.health(), before);
    // A refused request neither touches health nor consults the accounts.
    EXPECT_TRUE(f.log->callsOf(QStringLiteral("accounts")).isEmpty());
}

} // namespace

namespace {

TEST(CompositeConcurrency, WhenCallsOverlapTheStepThatRunsLastDecides)
{
    CompositeFixture f;
    f.local->groups = {groupOf({localCalendar(QStringLiteral("desk"), QStringLiteral("Desk"))})};
    // The gate holds the local source inside its groups call until released.
    f.local->gate.emplace();
    const CallGate gate = *f.local->gate;

    // The calendar list waits inside the local source...
    QCoro::Task<QList<CalendarGroup>> list = f.composite.calendarGroups();
    // Runs the event loop until the list call is parked at the gate.
    ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }));

    // ...while an occurrence query finds the local source failing and records it.
    f.local->occurrencesError = errorPointer(SourceError(QStringLiteral("busy")));
    EXPECT_EQ(failureOf<SourceError>(f.composite.occurrences(window(0, 60), std::nullopt)),
              SourceError(QStringLiteral("busy")));
    // The occurrence failure is recorded at once, while the list is still waiting.
    EXPECT_EQ(f.healthIdentifiers(), QStringList{QStringLiteral("local")});

    // The list finishes last, with the local source answering: its outcome stands.
    gate.release();
    // Finishing the list applies its local success after the occurrence failure, so the local
    // issue is removed.
    EXPECT_EQ(runTask(std::move(list)).size(), 1);
    EXPECT_TRUE(f.health().isEmpty());
}

} // namespace
