#include "accounts/RemoteCalendarAccountStoreError.h"
#include "app/AppModelHarness.h"
#include "records/PersistenceStoreError.h"

#include "records/RemoteCalendarCoordinatorError.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const RemoteCalendarAccountMetadata ann = accountNamed(QStringLiteral("ann"));
const RemoteCalendarAccountMetadata bob = accountNamed(QStringLiteral("bob"));

QCoro::Task<bool> connectGoogle(AppModel& model, QString clientID = QStringLiteral("client"),
                                CancellationToken cancellation = CancellationToken())
{
    return model.connectRemoteProvider(RemoteCalendarProviderKind::google, std::move(clientID),
                                       std::move(cancellation));
}

// A started model showing the given calendars.
void startWith(AppModelHarness& harness, const QList<CalendarDescriptor>& calendars)
{
    harness.listCalendars(calendars);
    runTask(harness.model().start());
}

} // namespace

TEST(AppModelAccounts, ClientIdentifierIsTrimmedOrRefused)
{
    AppModelHarness harness;
    startWith(harness, {calendarA});
    EXPECT_FALSE(runTask(connectGoogle(harness.model(), QStringLiteral(" \n\t "))));
    EXPECT_EQ(harness.model().lastError(), QStringLiteral("Enter the provider's OAuth client ID first."));
    EXPECT_EQ(harness.model().isConnectingRemoteProvider(), std::nullopt);
    EXPECT_EQ(harness.authorizer->calls, 0);

    harness.coordinator->accountToConnect = ann;
    EXPECT_TRUE(runTask(connectGoogle(harness.model(), QStringLiteral("  my-client\n"))));
    EXPECT_EQ(harness.coordinator->configuredClientIDs, QList<QString>{QStringLiteral("my-client")});
    EXPECT_EQ(harness.coordinator->connectedClientIDs, QList<QString>{QStringLiteral("my-client")});
}

TEST(AppModelAccounts, ConnectionKeepsTheSelectionFromWidening)
{
    AppModelHarness harness;
    harness.setOnboarded();
    startWith(harness, {calendarA, calendarB});
    ASSERT_EQ(harness.storedSelection(), std::nullopt);
    harness.coordinator->accountToConnect = ann;
    // The new account's calendar is listed once it is connected; it must stay unselected.
    harness.coordinator->duringConnect = [&] {
        harness.listCalendars({calendarA, calendarB, remoteCalendar(ann, "work")});
    };
    const int starts = harness.scheduler->count("start");
    EXPECT_TRUE(runTask(connectGoogle(harness.model())));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA, calendarB}));
    EXPECT_EQ(harness.model().remoteAccounts(), QList<RemoteCalendarAccountMetadata>{ann});
    EXPECT_TRUE(harness.model().usableRemoteAccountIDs().contains(ann.id));
    EXPECT_EQ(harness.model().calendarGroups().first().calendars.size(), 3);
    EXPECT_EQ(harness.scheduler->count("start"), starts + 1);
    EXPECT_EQ(harness.scheduler->count("refresh"), 1);
    EXPECT_EQ(harness.model().isConnectingRemoteProvider(), std::nullopt);
}

TEST(AppModelAccounts, ConnectionBeforeOnboardingLeavesTheSchedulerAlone)
{
    AppModelHarness harness;
    startWith(harness, {calendarA});
    harness.coordinator->accountToConnect = ann;
    EXPECT_TRUE(runTask(connectGoogle(harness.model())));
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    EXPECT_EQ(harness.scheduler->count("refresh"), 0);
}

TEST(AppModelAccounts, CancelledSignInPutsTheAbsentSelectionBackSilently)
{
    AppModelHarness harness;
    startWith(harness, {calendarA});
    CancellationToken cancellation;
    harness.authorizer->gate = CallGate();
    const CallGate gate = *harness.authorizer->gate;
    auto connecting = connectGoogle(harness.model(), QStringLiteral("client"), cancellation);
    ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }, 30000));
    // While the sign-in runs the selection is explicit, and no second account change starts.
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA}));
    EXPECT_EQ(harness.model().isConnectingRemoteProvider(), RemoteCalendarProviderKind::google);
    EXPECT_FALSE(runTask(connectGoogle(harness.model())));
    runTask(harness.model().removeRemoteAccount(ann.id));
    EXPECT_TRUE(harness.coordinator->disconnected.isEmpty());

    cancellation.cancel();
    gate.release();
    EXPECT_FALSE(runTask(std::move(connecting)));
    EXPECT_EQ(harness.storedSelection(), std::nullopt);
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
    EXPECT_EQ(harness.tokenClient->exchanges, 0);
    EXPECT_EQ(harness.model().isConnectingRemoteProvider(), std::nullopt);

    // The sign-in's own cancellation reads the same.
    harness.authorizer->error = std::make_exception_ptr(OAuthError::cancelled());
    EXPECT_FALSE(runTask(connectGoogle(harness.model())));
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
}

TEST(AppModelAccounts, FailedConnectionLeavesAnExplicitSelectionAlone)
{
    AppModelHarness harness;
    startWith(harness, {calendarA, calendarB});
    harness.storeSelection(selectionOf({calendarB}));
    const int writes = harness.defaults->writeCount(settingsKey);
    harness.tokenClient->error = std::make_exception_ptr(OAuthError::invalidTokenResponse());
    EXPECT_FALSE(runTask(connectGoogle(harness.model())));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarB}));
    EXPECT_EQ(harness.defaults->writeCount(settingsKey), writes);
    EXPECT_EQ(harness.model().lastError(), OAuthError::invalidTokenResponse().message());
    EXPECT_EQ(harness.model().isConnectingRemoteProvider(), std::nullopt);
}

// Putting "every calendar" back is the program's own write, not the user's: a file that cannot
// take it just now takes it later, and the error line tells only why the connection failed.
TEST(AppModelAccounts, RestoringTheAbsentSelectionWaitsForTheFile)
{
    AppModelHarness harness;
    startWith(harness, {calendarA});
    harness.coordinator->connectError = std::make_exception_ptr(RemoteCalendarCoordinatorError::accountNotFound());
    // The first write (explicit list) succeeds; the one that puts "every calendar" back fails.
    harness.coordinator->duringConnect = nullptr;
    harness.authorizer->gate = CallGate();
    const CallGate gate = *harness.authorizer->gate;
    auto connecting = connectGoogle(harness.model());
    ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }, 30000));
    harness.defaults->failNextWrites();
    gate.release();
    EXPECT_FALSE(runTask(std::move(connecting)));
    EXPECT_EQ(harness.storedSelection(), std::nullopt);
    EXPECT_EQ(harness.model().lastError(), RemoteCalendarCoordinatorError::accountNotFound().message());
    EXPECT_EQ(SettingsStore(*harness.defaults, settingsKey).settings().selectedCalendars, selectionOf({calendarA}));
    harness.settingsStore->writeUnwrittenChanges();
    EXPECT_EQ(SettingsStore(*harness.defaults, settingsKey).settings().selectedCalendars, std::nullopt);
}

// A sign-in can take minutes; a calendar the user unticks meanwhile stays unticked when the
// connection fails: "every calendar" goes back only over the list made for the connection.
TEST(AppModelAccounts, AChoiceMadeDuringTheSignInStandsWhenTheConnectionFails)
{
    AppModelHarness harness;
    startWith(harness, {calendarA, calendarB});
    harness.authorizer->error = std::make_exception_ptr(OAuthError::accessDenied(std::nullopt));
    harness.authorizer->gate = CallGate();
    const CallGate gate = *harness.authorizer->gate;
    auto connecting = connectGoogle(harness.model());
    ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }, 30000));
    ASSERT_EQ(harness.storedSelection(), selectionOf({calendarA, calendarB}));
    runTask(harness.model().setCalendar(calendarB.identifier, false));
    gate.release();
    EXPECT_FALSE(runTask(std::move(connecting)));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA}));
    EXPECT_FALSE(harness.model().isCalendarEnabled(calendarB.identifier));
}

TEST(AppModelAccounts, ConnectingWithNoCalendarListedKeepsEveryCalendarSelected)
{
    // A user without a desktop calendar connects Google: "every calendar" must not become an
    // explicit empty list, which would select nothing and silently stop every alert.
    for (const bool succeeds : {true, false}) {
        AppModelHarness harness;
        harness.source->inner->state = CalendarAuthorizationState::denied;
        harness.setOnboarded();
        runTask(harness.model().start());
        ASSERT_TRUE(harness.model().calendarGroups().isEmpty());
        harness.coordinator->accountToConnect = ann;
        harness.coordinator->duringConnect = [&] { harness.listCalendars({remoteCalendar(ann, "work")}); };
        if (!succeeds)
            harness.authorizer->error = std::make_exception_ptr(OAuthError::accessDenied(std::nullopt));
        EXPECT_EQ(runTask(connectGoogle(harness.model())), succeeds);
        EXPECT_EQ(harness.storedSelection(), std::nullopt);
        EXPECT_EQ(harness.defaults->writeCount(settingsKey), 0);
        if (succeeds) {
            EXPECT_TRUE(harness.model().hasUsableCalendarSource());
            EXPECT_EQ(harness.scheduler->count("start"), 1);
        } else {
            EXPECT_EQ(harness.model().lastError(), OAuthError::accessDenied(std::nullopt).message());
        }
    }
}

TEST(AppModelAccounts, ConnectionNeedsTheAccountServices)
{
    AppModelHarness harness;
    harness.withAccounts = false;
    EXPECT_FALSE(runTask(connectGoogle(harness.model())));
    EXPECT_EQ(harness.model().lastError(),
              QStringLiteral("Direct calendar connections are unavailable in this build."));
    EXPECT_EQ(runTask(harness.model().oauthClientID(RemoteCalendarProviderKind::google)), QString());

    AppModelHarness configured;
    configured.coordinator->clientIDs[RemoteCalendarProviderKind::microsoft] = QStringLiteral("fixed");
    EXPECT_EQ(runTask(configured.model().oauthClientID(RemoteCalendarProviderKind::microsoft)),
              QStringLiteral("fixed"));
    EXPECT_EQ(runTask(configured.model().oauthClientID(RemoteCalendarProviderKind::google)), QString());

    // An id another program's lock keeps from being read is not known yet, which is not none.
    configured.coordinator->clientIDError = std::make_exception_ptr(RemoteCalendarAccountStoreError::preferencesBusy());
    EXPECT_EQ(runTask(configured.model().oauthClientID(RemoteCalendarProviderKind::microsoft)), std::nullopt);
    EXPECT_EQ(configured.model().lastError(),
              QStringLiteral("Another program is using the preferences file, so the saved client ID could not be "
                             "read. Try again in a moment."));
}

TEST(AppModelAccounts, DisconnectionPrunesOnlyThatAccountsCalendars)
{
    AppModelHarness harness;
    harness.coordinator->accountList = {ann, bob};
    harness.coordinator->usable = {ann.id, bob.id};
    const CalendarDescriptor annWork = remoteCalendar(ann, "work");
    const CalendarDescriptor annHome = remoteCalendar(ann, "home");
    const CalendarDescriptor bobWork = remoteCalendar(bob, "work");
    startWith(harness, {calendarA, bobWork});
    const QList<CalendarSelectionRecord> stored = selectionOf({annWork, calendarA, annHome, bobWork});
    const QList<CalendarSelectionRecord> undecodable{
        CalendarSelectionRecord(QStringLiteral("quorvane.remote.v1:broken"), std::nullopt)};
    harness.storeSelection(stored + undecodable);
    runTask(harness.model().removeRemoteAccount(ann.id));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA, bobWork}) + undecodable);
    EXPECT_EQ(harness.model().remoteAccounts(), QList<RemoteCalendarAccountMetadata>{bob});
    EXPECT_EQ(harness.scheduler->count("refresh"), 1);
    EXPECT_FALSE(harness.model().isMutatingRemoteAccounts());

    // With every calendar selected nothing is saved.
    harness.storeSelection(std::nullopt);
    const int writes = harness.defaults->writeCount(settingsKey);
    runTask(harness.model().removeRemoteAccount(bob.id));
    EXPECT_EQ(harness.defaults->writeCount(settingsKey), writes);
    EXPECT_EQ(harness.storedSelection(), std::nullopt);
}

TEST(AppModelAccounts, DisconnectingTheLastSourceStopsTheAlerts)
{
    AppModelHarness harness;
    harness.source->inner->state = CalendarAuthorizationState::denied;
    harness.coordinator->accountList = {ann};
    harness.coordinator->usable = {ann.id};
    startWith(harness, {remoteCalendar(ann, "work")});
    ASSERT_TRUE(harness.model().hasUsableCalendarSource());
    runTask(harness.model().removeRemoteAccount(ann.id));
    EXPECT_FALSE(harness.model().hasUsableCalendarSource());
    EXPECT_EQ(harness.scheduler->count("stop"), 1);
    EXPECT_TRUE(harness.model().calendarGroups().isEmpty());

    // A disconnection the coordinator refuses changes nothing but the error line.
    harness.coordinator->disconnectError = std::make_exception_ptr(RemoteCalendarCoordinatorError::accountNotFound());
    runTask(harness.model().removeRemoteAccount(ann.id));
    EXPECT_EQ(harness.model().lastError(), RemoteCalendarCoordinatorError::accountNotFound().message());
    EXPECT_FALSE(harness.model().isMutatingRemoteAccounts());
}

TEST(AppModelAccounts, OnboardingCompletion)
{
    // An empty choice with a usable source: an empty selection, the flag, and a started scheduler.
    AppModelHarness empty;
    startWith(empty, {calendarA});
    EXPECT_TRUE(runTask(empty.model().completeOnboarding({})));
    EXPECT_EQ(empty.storedSelection(), QList<CalendarSelectionRecord>());
    EXPECT_TRUE(empty.model().hasCompletedOnboarding());
    EXPECT_EQ(empty.scheduler->count("start"), 1);

    // The chosen calendars, sorted.
    AppModelHarness chosen;
    startWith(chosen, {calendarB, calendarA});
    EXPECT_TRUE(runTask(chosen.model().completeOnboarding({QStringLiteral("b"), QStringLiteral("a")})));
    EXPECT_EQ(chosen.storedSelection(), selectionOf({calendarA, calendarB}));

    // An identifier two calendars carry.
    AppModelHarness ambiguous;
    const CalendarDescriptor twin =
        calendarNamed(QStringLiteral("a"), CalendarSourceKind::calDAV, QStringLiteral("Server"));
    ambiguous.source->inner->groups = {groupOf({calendarA}), groupOf({twin})};
    runTask(ambiguous.model().start());
    EXPECT_FALSE(runTask(ambiguous.model().completeOnboarding({QStringLiteral("a")})));
    EXPECT_EQ(ambiguous.model().lastError(),
              QStringLiteral("The calendar list changed. Refresh your selection and try again."));
    EXPECT_FALSE(ambiguous.model().hasCompletedOnboarding());

    // No usable source.
    AppModelHarness none;
    none.source->inner->state = CalendarAuthorizationState::denied;
    EXPECT_FALSE(runTask(none.model().completeOnboarding({})));
    EXPECT_EQ(none.model().lastError(), QStringLiteral("Connect at least one calendar source to complete onboarding."));
    EXPECT_EQ(none.scheduler->count("stop"), 1);
}

TEST(AppModelAccounts, OnboardingCompletionKeepsRecordIssuesAndHonoursThePause)
{
    AppModelHarness harness;
    harness.damage(deliveryKey);
    startWith(harness, {calendarA});
    const MeetingIdentity lost(QStringLiteral("s"), QStringLiteral("gone"), QStringLiteral("x"), Date(1));
    const CalendarReconciliationIssue recordIssue(CalendarReconciliationRecord::exclusion(QUuid::createUuid(), lost),
                                                  CalendarReconciliationReason::noMatch);
    const CalendarReconciliationIssue selectionIssue(CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt),
                                                     CalendarReconciliationReason::noMatch);
    harness.source->inner->selectionResolution =
        CalendarSelectionResolution(std::nullopt, std::nullopt, {selectionIssue});
    harness.send(AlertSchedulerEvent::failed(AlertSchedulerFailure(AlertSchedulerFailure::Operation::fetchingMeetings,
                                                                   CalendarSelectionResolutionError({recordIssue}))));
    drainEvents();

    EXPECT_TRUE(runTask(harness.model().completeOnboarding({QStringLiteral("a")})));
    EXPECT_EQ(harness.model().calendarReconciliationIssues(), QList<CalendarReconciliationIssue>{recordIssue});
    EXPECT_EQ(harness.model().lastError(),
              QStringLiteral("Alerts are paused until unreadable stored data is reviewed in Settings."));
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    EXPECT_TRUE(harness.model().hasCompletedOnboarding());
}
