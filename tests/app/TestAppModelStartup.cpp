/*
 * Tests the model's start sequence and what follows it: which of calendars, accounts and scheduler
 * come up for each access state and onboarding flag, how a reload handles resolved selections and
 * reconciliation issues, how calendar, account and access failures are reported, source health,
 * and pauses caused by unreadable or locked stored data. Each test sets the harness fakes (source,
 * coordinator, scheduler, defaults) before creating the model or making the call, then counts
 * calls on those fakes and reads lastError. The lock tests switch defaults->setBusy to stand for
 * another program holding the preferences file, and processEventsUntil waits for work the model
 * begins by itself.
 */
#include "app/AppModelHarness.h"

#include "calendar/CalendarRepositoryError.h"
#include "records/RemoteCalendarCoordinatorError.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));

} // namespace

TEST(AppModelStartup, StartUpTable)
{
    // Denied access lists no calendars and stops the scheduler once without starting it; full
    // access before onboarding lists calendars but starts nothing; onboarded starts once; and a
    // second start made while the first is still running starts nothing more. Accounts are read
    // exactly once in every row.
    const struct {
        const char* situation;
        CalendarAuthorizationState access;
        bool onboarded;
        int starts;
        bool expectedGroups;
        bool expectedScheduler;
        bool expectedStop;
    } rows[] = {
        {"no usable source", CalendarAuthorizationState::denied, true, 1, false, false, true},
        {"before onboarding", CalendarAuthorizationState::fullAccess, false, 1, true, false, false},
        {"onboarded", CalendarAuthorizationState::fullAccess, true, 1, true, true, false},
        {"asked twice", CalendarAuthorizationState::fullAccess, true, 2, true, true, false},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        harness.source->inner->state = row.access;
        harness.listCalendars({calendarA, calendarB});
        harness.setOnboarded(row.onboarded);
        AppModel& model = harness.model();
        // Both calls are made before either finishes: the second must not run the sequence again.
        harness.scheduler->startGate = CallGate();
        const CallGate gate = *harness.scheduler->startGate;
        auto first = model.start();
        auto second = row.starts > 1 ? std::optional(model.start()) : std::nullopt;
        // In rows where the scheduler is never started (denied, not onboarded) nothing reaches the
        // gate, so it is released only if a call waits on it.
        if (gate.isWaiting())
            gate.release();
        runTask(std::move(first));
        if (second)
            runTask(std::move(*second));

        EXPECT_EQ(!model.calendarGroups().isEmpty(), row.expectedGroups) << row.situation;
        EXPECT_EQ(harness.scheduler->count("start"), row.expectedScheduler ? 1 : 0) << row.situation;
        EXPECT_EQ(harness.scheduler->count("stop"), row.expectedStop ? 1 : 0) << row.situation;
        EXPECT_EQ(harness.coordinator->calls.count("accounts"), 1) << row.situation;
        EXPECT_EQ(model.authorizationState(), row.access) << row.situation;
    }
}

TEST(AppModelStartup, AccountFailuresHaveTheirOwnTexts)
{
    AppModelHarness unreadable;
    unreadable.coordinator->accountList = {accountNamed("ann")};
    unreadable.coordinator->accountsError =
        std::make_exception_ptr(RemoteCalendarCoordinatorError::missingRefreshToken());
    runTask(unreadable.model().start());
    EXPECT_TRUE(unreadable.model().remoteAccounts().isEmpty());
    EXPECT_TRUE(
        unreadable.model().lastError()->startsWith(QStringLiteral("Unable to read connected calendar accounts: ")));

    AppModelHarness unvalidated;
    unvalidated.coordinator->accountList = {accountNamed("ann")};
    unvalidated.coordinator->usable = {accountNamed("ann").id};
    unvalidated.coordinator->usableError =
        std::make_exception_ptr(RemoteCalendarCoordinatorError::missingRefreshToken());
    // Local access is denied, so the account is the only possible source and
    // hasUsableCalendarSource depends on its validation alone; validation fails, so the account is
    // listed, none is usable, and the error names validation.
    unvalidated.source->inner->state = CalendarAuthorizationState::denied;
    runTask(unvalidated.model().start());
    EXPECT_EQ(unvalidated.model().remoteAccounts().size(), 1);
    EXPECT_TRUE(unvalidated.model().usableRemoteAccountIDs().isEmpty());
    EXPECT_FALSE(unvalidated.model().hasUsableCalendarSource());
    EXPECT_TRUE(unvalidated.model().lastError()->startsWith(
        QStringLiteral("Unable to validate connected calendar accounts: ")));
}

TEST(AppModelStartup, WithoutCoordinatorOnlyFullAccessCounts)
{
    AppModelHarness harness;
    harness.withAccounts = false;
    // Without a coordinator only full local access makes a usable source; write-only access does
    // not, and lacking a source is not reported as an error.
    harness.source->inner->state = CalendarAuthorizationState::writeOnly;
    runTask(harness.model().start());
    EXPECT_TRUE(harness.model().remoteAccounts().isEmpty());
    EXPECT_FALSE(harness.model().hasUsableCalendarSource());
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
}

TEST(AppModelStartup, SelectionMigrationWritesOnlyAChangedCompleteResolution)
{
    const QList<CalendarSelectionRecord> stored{CalendarSelectionRecord(QStringLiteral("a"), std::nullopt)};
    const QList<CalendarSelectionRecord> updated = selectionOf({calendarA});
    const CalendarReconciliationIssue issue(stored.first(), CalendarReconciliationReason::noMatch);
    // The resolved records are written only when the reload is migrating, the resolution carries
    // no issue, and the records differ from the stored ones. For example, the stored bare record
    // "a" becomes selectionOf({calendarA}) in the first row. When an issue blocks the write, that
    // issue is published as a selection issue.
    const struct {
        const char* situation;
        CalendarSelectionResolution resolution;
        bool migrating;
        QList<CalendarSelectionRecord> expected;
        bool expectIssue;
    } rows[] = {
        {"updated records are written", CalendarSelectionResolution(QSet<QString>{"a"}, updated, {}), true, updated,
         false},
        {"not while not migrating", CalendarSelectionResolution(QSet<QString>{"a"}, updated, {}), false, stored, false},
        {"issues block the write", CalendarSelectionResolution(std::nullopt, updated, {issue}), true, stored, true},
        {"equal records are not written", CalendarSelectionResolution(QSet<QString>{"a"}, stored, {}), true, stored,
         false},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        harness.listCalendars({calendarA});
        harness.source->inner->selectionResolution = row.resolution;
        harness.storeSelection(stored);
        const int writes = harness.defaults->writeCount(settingsKey);
        // The reload reports success in every row, including when an issue blocks the write.
        EXPECT_TRUE(runTask(harness.model().reloadCalendars(row.migrating))) << row.situation;
        EXPECT_EQ(harness.storedSelection(), row.expected) << row.situation;
        // Exactly one write to the settings key when the selection changed, and none otherwise.
        EXPECT_EQ(harness.defaults->writeCount(settingsKey) - writes, row.expected == stored ? 0 : 1) << row.situation;
        EXPECT_EQ(harness.model().calendarSelectionIssues().size(), row.expectIssue ? 1 : 0) << row.situation;
    }
}

TEST(AppModelStartup, ReloadKeepsIssuesAboutStoredRecordsAndReplacesSelectionIssues)
{
    AppModelHarness harness;
    harness.listCalendars({calendarA});
    AppModel& model = harness.model();
    const MeetingIdentity lost(QStringLiteral("s"), QStringLiteral("gone"), QStringLiteral("x"), Date(1));
    const CalendarReconciliationIssue recordIssue(CalendarReconciliationRecord::delivery(lost),
                                                  CalendarReconciliationReason::noMatch);
    const CalendarReconciliationIssue oldSelection(CalendarSelectionRecord(QStringLiteral("old"), std::nullopt),
                                                   CalendarReconciliationReason::noMatch);
    const CalendarReconciliationIssue newSelection(CalendarSelectionRecord(QStringLiteral("new"), std::nullopt),
                                                   CalendarReconciliationReason::noMatch);
    harness.send(AlertSchedulerEvent::failed(
        AlertSchedulerFailure(AlertSchedulerFailure::Operation::fetchingMeetings,
                              CalendarSelectionResolutionError({oldSelection, recordIssue}))));
    // The migrating reload resolves to a single new selection issue. The expected list holds it in
    // place of the old selection issue, while the issue about a stored delivery record is kept
    // after it.
    harness.source->inner->selectionResolution =
        CalendarSelectionResolution(std::nullopt, std::nullopt, {newSelection});
    ASSERT_TRUE(runTask(model.reloadCalendars(true)));
    EXPECT_EQ(model.calendarReconciliationIssues(), (QList<CalendarReconciliationIssue>{newSelection, recordIssue}));
    drainEvents();
}

TEST(AppModelStartup, FailedCalendarListReportsItsOwnError)
{
    AppModelHarness harness;
    harness.listCalendars({calendarA});
    AppModel& model = harness.model();
    runTask(model.reloadCalendars(true));
    ASSERT_FALSE(model.calendarGroups().isEmpty());
    // The account reload that follows fails too; the calendar's failure is what is shown.
    harness.coordinator->accountsError = std::make_exception_ptr(RemoteCalendarCoordinatorError::missingRefreshToken());
    harness.source->inner->groupsError =
        std::make_exception_ptr(CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
    // Counted before the failing reload, to show that it still asks for source health once and
    // reads accounts once after the calendar list fails.
    const int healthBefore = harness.source->healthRequests;
    const qsizetype accountReadsBefore = harness.coordinator->calls.count("accounts");
    EXPECT_FALSE(runTask(model.reloadCalendars(true)));
    EXPECT_TRUE(model.calendarGroups().isEmpty());
    EXPECT_EQ(harness.source->healthRequests, healthBefore + 1);
    EXPECT_EQ(harness.coordinator->calls.count("accounts"), accountReadsBefore + 1);
    // The calendar error's own localized text is shown, not the account error that occurred later
    // in the same reload.
    EXPECT_EQ(model.lastError(), localizedDescription(std::make_exception_ptr(
                                     CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied))));
    // A failed calendar list does not stop the scheduler, unlike denied access in the startup
    // table.
    EXPECT_EQ(harness.scheduler->count("stop"), 0);
}

TEST(AppModelStartup, AccessRequest)
{
    // Denied: the state the source reports afterwards is published and alerts stop.
    AppModelHarness denied;
    denied.source->inner->state = CalendarAuthorizationState::denied;
    denied.source->inner->requestError =
        std::make_exception_ptr(CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
    runTask(denied.model().requestCalendarAccess());
    EXPECT_EQ(denied.model().authorizationState(), CalendarAuthorizationState::denied);
    EXPECT_EQ(denied.scheduler->count("stop"), 1);
    EXPECT_TRUE(denied.model().lastError().has_value());
    // After a refused request the model never asks the local source for its calendar groups.
    EXPECT_TRUE(denied.source->inner->log->callsOf("local.calendarGroups").isEmpty());

    // Granted during onboarding: calendars load, the scheduler waits; granted later: it starts.
    for (const bool onboarded : {false, true}) {
        AppModelHarness harness;
        harness.source->inner->state = CalendarAuthorizationState::notDetermined;
        harness.source->inner->stateAfterRequest = CalendarAuthorizationState::fullAccess;
        harness.listCalendars({calendarA});
        harness.setOnboarded(onboarded);
        runTask(harness.model().requestCalendarAccess());
        EXPECT_EQ(harness.model().calendarGroups().size(), 1);
        // Calendars load whether or not onboarding is done; the scheduler starts only once it is.
        EXPECT_EQ(harness.scheduler->count("start"), onboarded ? 1 : 0);
    }
}

TEST(AppModelStartup, SourceHealth)
{
    AppModelHarness reporting;
    const CalendarSourceHealthIssue issue(CalendarSourceHealthIssue::Source::local(),
                                          QStringLiteral("Desktop Calendar"), QStringLiteral("down"), false);
    reporting.source->healthIssues = {issue};
    runTask(reporting.model().refreshCalendarSourceHealth());
    // The issues the source reports are published exactly as given.
    EXPECT_EQ(reporting.model().calendarSourceHealthIssues(), QList<CalendarSourceHealthIssue>{issue});

    AppModelHarness silent;
    silent.otherSource = std::make_shared<FakeLocalCalendarProvider>();
    // With otherSource set to a fresh fake provider, no health issue is published.
    runTask(silent.model().refreshCalendarSourceHealth());
    EXPECT_TRUE(silent.model().calendarSourceHealthIssues().isEmpty());
}

TEST(AppModelStartup, UnreadableStoredDataKeepsTheSchedulerStopped)
{
    AppModelHarness harness;
    harness.damage(deliveryKey);
    harness.setOnboarded();
    harness.listCalendars({calendarA});
    runTask(harness.model().start());
    // A damaged delivery store keeps the scheduler from starting even though onboarding is done
    // and a calendar is listed.
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    EXPECT_EQ(harness.model().lastError(),
              QStringLiteral("Alerts are paused until unreadable stored data is reviewed in Settings."));
    // A reload clears the line first and then pauses again.
    runTask(harness.model().refresh());
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    EXPECT_TRUE(harness.model().lastError().has_value());
}

TEST(AppModelStartup, BusyStoredDataPausesWithoutOfferingRecoveryAndStartsOnceItReads)
{
    AppModelHarness harness;
    harness.setOnboarded();
    harness.listCalendars({calendarA});
    // Another program holds the preferences file locked while the stores are read at start.
    harness.defaults->setBusy(true);
    // Counts storedDataRead emissions, so that waiting for the first one proves the stores were
    // read again with no further call from the test.
    int reads = 0;
    QObject::connect(&harness.model(), &AppModel::storedDataRead, [&] { ++reads; });
    runTask(harness.model().start());
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    // A busy file is not counted as unreadable, so no reset is offered for it.
    EXPECT_TRUE(harness.model().unreadableStoredDataComponents().isEmpty());
    EXPECT_EQ(harness.model().lastError(),
              QStringLiteral("Alerts are paused while another program is using the preferences file. They resume as "
                             "soon as it can be read."));
    // Whether setup was finished is not known yet: nothing may take it for unfinished.
    EXPECT_EQ(harness.model().onboardingCompletion(), std::nullopt);

    // Once the lock goes, a later try reads everything and starts the alerts by itself, and says
    // that what waited for the flag can be decided now.
    harness.defaults->setBusy(false);
    // Up to 30 seconds for the retry that the model runs on its own once the lock has gone.
    ASSERT_TRUE(processEventsUntil([&] { return reads == 1; }, 30000));
    EXPECT_EQ(harness.scheduler->count("start"), 1);
    // Now known and true, because setOnboarded stored the flag before the start.
    EXPECT_EQ(harness.model().onboardingCompletion(), true);
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
    EXPECT_TRUE(harness.model().unreadableStoredDataComponents().isEmpty());
}

TEST(AppModelStartup, FinishingSetupDuringALockSavesNothingAndSaysToTryAgain)
{
    AppModelHarness harness;
    harness.listCalendars({calendarA, calendarB});
    harness.storeSelection(QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(calendarA)});
    harness.defaults->setBusy(true);
    const bool completed = runTask(harness.model().completeOnboarding({calendarA.identifier, calendarB.identifier}));
    // A change the user asked for reports failure and asks them to try again, unlike a write the
    // program makes by itself.
    EXPECT_FALSE(completed);
    EXPECT_EQ(harness.model().lastError(),
              QStringLiteral("Another program is using the preferences file, so this change was not saved. Try again "
                             "in a moment."));
    EXPECT_EQ(harness.scheduler->count("start"), 0);
    // The lock is lifted before reading back, so the checks see what was stored: still only A,
    // with onboarding unfinished.
    harness.defaults->setBusy(false);
    EXPECT_EQ(harness.storedSelection(),
              (QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(calendarA)}));
    EXPECT_EQ(harness.model().onboardingCompletion(), false);
}

TEST(AppModelStartup, ALockDuringARefreshLeavesRunningAlertsAndTheAlertOnScreen)
{
    AppModelHarness harness;
    harness.setOnboarded();
    harness.listCalendars({calendarA});
    AppModel& model = harness.model();
    model.installLifecycleObservers();
    runTask(model.start());
    ASSERT_EQ(harness.scheduler->count("start"), 1);
    // One meeting starting 60 seconds after the harness's clock; the scheduler returns this batch,
    // and the alertsDue event puts it on screen.
    const AlertBatch batch = batchOf({meetingAt("m", harness.now.addingTimeInterval(60))}, harness.now);
    harness.scheduler->batches = {batch};
    harness.send(AlertSchedulerEvent::alertsDue(batch));
    ASSERT_TRUE(harness.alert->isPresenting());

    // The alert panel takes the focus while another program holds the preferences file locked
    // for longer than a read waits.
    harness.defaults->setBusy(true);
    harness.lifecycle->post(SystemLifecycleEvent::applicationDidBecomeActive);
    // Two account reads, one from start and one from the reload set off by activation, show that
    // the reload has run.
    ASSERT_TRUE(processEventsUntil([&] { return harness.coordinator->calls.count("accounts") == 2; }));
    drainEvents();
    EXPECT_EQ(harness.scheduler->count("stop"), 0);
    EXPECT_TRUE(harness.alert->isPresenting());
    EXPECT_EQ(harness.alert->presentedMeetings(), batch.occurrences());
    // A lock held during this reload shows no error and marks no store unreadable; the alerts
    // already running and the alert on screen stay as they were.
    EXPECT_EQ(model.lastError(), std::nullopt);
    EXPECT_TRUE(model.unreadableStoredDataComponents().isEmpty());

    // After the lock the alerts simply go on.
    harness.defaults->setBusy(false);
    runTask(model.refresh());
    EXPECT_EQ(harness.scheduler->count("stop"), 0);
    EXPECT_TRUE(harness.alert->isPresenting());
}

TEST(AppModelStartup, PrivacySettingsOpenOnlineAccountsOrGiveAHint)
{
    AppModelHarness harness;
    runTask(harness.model().openCalendarPrivacySettings());
    // With online accounts available, the request opens them and no hint is needed.
    EXPECT_EQ(harness.workspace->onlineAccountsRequests, 1);
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
    harness.workspace->hasOnlineAccounts = false;
    runTask(harness.model().openCalendarPrivacySettings());
    // Without them, only a hint is shown as the error, pointing to the desktop calendar service.
    EXPECT_TRUE(harness.model().lastError()->contains(QStringLiteral("desktop calendar service is running")));
}
