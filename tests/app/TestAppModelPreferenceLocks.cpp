// Another program holding the preferences file locked while the model reads it: whatever read
// meets the lock, nothing is decided from a value that was not read, and once the lock goes the
// model ends where it would have ended without it.

#include "app/AppModelCalendarSetup.h"
#include "app/AppModelHarness.h"
#include "app/OnboardingLaunch.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "windows/OnboardingController.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const RemoteCalendarAccountMetadata ann = accountNamed(QStringLiteral("ann"));
const RemoteCalendarAccountMetadata bob = accountNamed(QStringLiteral("bob"));
const CalendarDescriptor annsWork = remoteCalendar(ann, QStringLiteral("work"));
const CalendarDescriptor bobsHome = remoteCalendar(bob, QStringLiteral("home"));

// Each decision of the launch: whether the onboarding window is needed.
using Decisions = QList<bool>;

QCoro::Task<void> launch(AppModelHarness& harness, QObject& windows, Decisions& decisions)
{
    AppModel& model = harness.model();
    co_await launchModel(QPointer<AppModel>(&model), QPointer<QObject>(&windows),
                         [&decisions](bool needed) { decisions.append(needed); });
}

// A user of connected accounts only: the desktop calendar gives no access, one account is usable.
void accountOnlyUser(AppModelHarness& harness)
{
    harness.setOnboarded();
    harness.source->inner->state = CalendarAuthorizationState::denied;
    harness.coordinator->accountList = {ann};
    harness.coordinator->usable = {ann.id};
    harness.listCalendars({annsWork});
}

// A new user who chose calendar a once but never finished setup; the desktop calendar is usable.
void newUserWhoChoseA(AppModelHarness& harness)
{
    harness.listCalendars({calendarA, calendarB});
    harness.storeSelection(selectionOf({calendarA}));
    // The stores are read again when the model is built for the test.
    harness.built.reset();
}

// Every scheduler pass the model asks for, with whether a store it reads had not been read.
struct PassWatch {
    int passesOverUnreadStores = 0;
    void watch(AppModelHarness& harness)
    {
        harness.scheduler->beforePass = [this, &harness] {
            if (harness.settingsStore->readState().isBusy() || harness.exclusionStore->readState().isBusy()
                || harness.deliveryStore->readState().isBusy())
                ++passesOverUnreadStores;
        };
    }
};

} // namespace

// Setup finished after a lock: the calendars page never offers a stand-in, so the saved choice
// (calendar a alone) is what finishing keeps, not every calendar.
TEST(AppModelPreferenceLocks, FinishingSetupAfterALockKeepsTheSavedChoice)
{
    AppModelHarness harness;
    harness.busyRetryInterval = std::chrono::hours(1);
    newUserWhoChoseA(harness);
    harness.source->inner->state = CalendarAuthorizationState::notDetermined;
    harness.source->inner->stateAfterRequest = CalendarAuthorizationState::fullAccess;
    harness.preferences->lockAtRead(0);
    AppModel& model = harness.model();
    runTask(model.start());

    AppModelCalendarSetup setup(model);
    OnboardingController controller(setup, [] {});
    // No page that depends on the flag follows while it cannot be read.
    controller.continueFromWelcome();
    ASSERT_EQ(controller.step(), OnboardingStep::welcome);

    // The lock goes and comes back just after the flag has been read for "Continue", and again
    // for "Choose Calendars": the calendars page shows, waiting for the saved selection.
    harness.preferences->letGo();
    harness.preferences->lockAtRead(1);
    controller.continueFromWelcome();
    ASSERT_EQ(controller.step(), OnboardingStep::access);
    controller.allowCalendarAccess();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.isWorking(); }));
    ASSERT_TRUE(controller.waitsForOnboardingFlag());
    harness.preferences->letGo();
    harness.preferences->lockAtRead(1);
    controller.continueAfterAccess();
    ASSERT_EQ(controller.step(), OnboardingStep::calendars);
    ASSERT_TRUE(controller.waitsForSavedSelection());

    // The lock goes; the user finishes, then finishes again from what the page shows.
    harness.preferences->letGo();
    controller.finishSetup();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.isWorking(); }));
    drainEvents();
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), QSet<QString>{calendarA.identifier});
    controller.finishSetup();
    ASSERT_TRUE(processEventsUntil([&] { return model.onboardingCompletion() == true && !controller.isWorking(); }));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA}));
}

// The launch asks whether onboarding is needed only once the flag has been read, even when the
// lock comes back while the start runs again.
TEST(AppModelPreferenceLocks, TheLaunchDecidesOnOnboardingOnlyFromAFlagThatWasRead)
{
    AppModelHarness harness;
    harness.listCalendars({calendarA});
    harness.preferences->lockAtRead(0);
    QObject windows;
    Decisions decisions;
    runTask(launch(harness, windows, decisions));
    EXPECT_TRUE(decisions.isEmpty());

    // The lock goes, and comes back as the next try of the start reads the accounts.
    bool comesBack = true;
    harness.beforeAccountsRead = [&] {
        if (std::exchange(comesBack, false))
            harness.preferences->lockAtRead(0);
    };
    harness.preferences->letGo();
    ASSERT_TRUE(processEventsUntil([&] { return !comesBack; }));
    drainEvents();
    EXPECT_TRUE(decisions.isEmpty());

    harness.preferences->letGo();
    ASSERT_TRUE(processEventsUntil([&] { return !decisions.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(decisions, Decisions{true});
}

// Accounts that could not be read for a lock are busy, not gone: an account-only user's alerts are
// not stopped, the onboarding is not offered as if the sources were lost, and the alerts start
// once the lock goes.
TEST(AppModelPreferenceLocks, BusyAccountsAtStartWaitInsteadOfStoppingTheAlerts)
{
    AppModelHarness harness;
    accountOnlyUser(harness);
    harness.preferences->lockAtRead(0);
    QObject windows;
    Decisions decisions;
    runTask(launch(harness, windows, decisions));
    EXPECT_EQ(harness.scheduler->count("stop"), 0);
    EXPECT_TRUE(decisions.isEmpty());
    // What falls due meanwhile is owed once the data reads: the scheduler is told the program waits.
    EXPECT_GE(harness.scheduler->storedDataAwaitedCount, 1);
    EXPECT_FALSE(harness.model().lastError().value_or(QString()).startsWith(QStringLiteral("Unable to read")));

    harness.preferences->letGo();
    ASSERT_TRUE(processEventsUntil([&] { return harness.scheduler->count("start") == 1 && !decisions.isEmpty(); }));
    EXPECT_EQ(decisions, Decisions{false});
    EXPECT_EQ(harness.scheduler->count("stop"), 0);
    EXPECT_EQ(harness.model().remoteAccounts(), QList<RemoteCalendarAccountMetadata>{ann});
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
}

// No pass runs over stores that a lock kept from being read, whoever asks for it: a pass collects
// the alerts the previous run left pending, once, and from an unread store it would find none.
TEST(AppModelPreferenceLocks, RemovingAnAccountBeforeTheStoresReadRunsNoPassOverThem)
{
    AppModelHarness harness;
    accountOnlyUser(harness);
    harness.coordinator->accountList = {ann, bob};
    harness.coordinator->usable = {ann.id, bob.id};
    harness.busyRetryInterval = std::chrono::hours(1);
    PassWatch passes;
    passes.watch(harness);
    harness.preferences->lockAtRead(0);
    runTask(harness.model().start());
    ASSERT_EQ(harness.scheduler->count("start"), 0);

    // The lock goes before the start's next try; the user removes an account meanwhile.
    harness.preferences->letGo();
    runTask(harness.model().removeRemoteAccount(bob.id));
    EXPECT_EQ(passes.passesOverUnreadStores, 0);
    EXPECT_EQ(harness.coordinator->disconnected, QList<QUuid>{bob.id});
}

namespace {

// One entry point of the model, run over a world set up by a clean run of the start.
struct EntryPoint {
    const char* name;
    void (*world)(AppModelHarness&);
    // Whether the clean start runs first (false: the entry point is the start itself).
    bool afterStart;
    // Whether any decision of the launch's rule may say that onboarding is needed.
    bool mayNeedOnboarding = true;
    std::function<void(AppModelHarness&)> prepare;
    std::function<void(AppModelHarness&, Decisions&, QObject&)> run;
};

// What the model ends in: compared between the run without a lock and each run with one.
struct EndState {
    bool schedulerStarted;
    int stops;
    std::optional<bool> flag;
    std::optional<QList<CalendarSelectionRecord>> selection;
    double leadTime;
    QList<RemoteCalendarAccountMetadata> accounts;
    QSet<QUuid> usable;
    bool hasUsableSource;
    std::optional<QString> lastError;
    Decisions decisions;
    bool operator==(const EndState&) const = default;
};

EndState endState(AppModelHarness& harness, const Decisions& decisions)
{
    AppModel& model = harness.model();
    return EndState{
        .schedulerStarted = harness.scheduler->count("start") > 0,
        .stops = harness.scheduler->count("stop"),
        .flag = model.onboardingCompletion(),
        .selection = harness.storedSelection(),
        .leadTime = harness.settingsStore->settings().alertLeadTime(),
        .accounts = model.remoteAccounts(),
        .usable = model.usableRemoteAccountIDs(),
        .hasUsableSource = model.hasUsableCalendarSource(),
        .lastError = model.lastError(),
        .decisions = decisions,
    };
}

void runEntry(AppModelHarness& harness, const EntryPoint& entry, Decisions& decisions, QObject& windows)
{
    entry.run(harness, decisions, windows);
    drainEvents();
}

void refreshOn(SystemLifecycleEvent event, AppModelHarness& harness)
{
    const qsizetype before = harness.coordinator->calls.count(QStringLiteral("accounts"));
    harness.lifecycle->post(event);
    ASSERT_TRUE(
        processEventsUntil([&] { return harness.coordinator->calls.count(QStringLiteral("accounts")) > before; }));
}

// The program's start, and its reopening as the delegate decides it.
std::vector<EntryPoint> startsAndReopenings()
{
    const auto startWithLaunch = [](AppModelHarness& harness, Decisions& decisions, QObject& windows) {
        runTask(launch(harness, windows, decisions));
    };
    const auto reopen = [](AppModelHarness& harness, Decisions& decisions, QObject& windows) {
        decideOnboardingOnceStoredDataReads(harness.model(), windows,
                                            [&decisions](bool needed) { decisions.append(needed); });
    };
    return {
        {.name = "start of an account-only user", .world = accountOnlyUser, .afterStart = false, .run = startWithLaunch},
        {.name = "start of a new user", .world = newUserWhoChoseA, .afterStart = false, .run = startWithLaunch},
        // Reopening decides as the delegate has it decide: by the launch's rule.
        {.name = "reopening the program of an account-only user",
         .world = accountOnlyUser,
         .afterStart = true,
         .run = reopen},
        {.name = "reopening the program of a new user", .world = newUserWhoChoseA, .afterStart = true, .run = reopen},
        // Reopened as it starts, before the accounts were read: a usable source not read yet is
        // not a lost one.
        {.name = "reopening the program of an account-only user as it starts",
         .world = accountOnlyUser,
         .afterStart = false,
         .mayNeedOnboarding = false,
         .run =
             [reopen, startWithLaunch](AppModelHarness& harness, Decisions& decisions, QObject& windows) {
                 reopen(harness, decisions, windows);
                 startWithLaunch(harness, decisions, windows);
                 processEventsUntil([&] { return decisions.size() == 2 || harness.preferences->isLocked(); });
             }},
    };
}

// What the user does once the program runs, and what the scheduler reports.
std::vector<EntryPoint> userActionsAndSchedulerReports()
{
    return {
        {.name = "calendar access granted",
         .world = accountOnlyUser,
         .afterStart = true,
         .prepare =
             [](AppModelHarness& harness) {
                 harness.source->inner->stateAfterRequest = CalendarAuthorizationState::fullAccess;
             },
         .run = [](AppModelHarness& harness, auto&, auto&) { runTask(harness.model().requestCalendarAccess()); }},
        {.name = "finishing onboarding",
         .world = newUserWhoChoseA,
         .afterStart = true,
         .run = [](AppModelHarness& harness, auto&,
                   auto&) { runTask(harness.model().completeOnboarding({calendarA.identifier})); }},
        {.name = "connecting an account",
         .world = accountOnlyUser,
         .afterStart = true,
         .prepare = [](AppModelHarness& harness) { harness.coordinator->accountToConnect = bob; },
         .run =
             [](AppModelHarness& harness, auto&, auto&) {
                 runTask(harness.model().connectRemoteProvider(RemoteCalendarProviderKind::google,
                                                               QStringLiteral("client"), CancellationToken()));
             }},
        {.name = "removing an account",
         .world =
             [](AppModelHarness& harness) {
                 accountOnlyUser(harness);
                 harness.coordinator->accountList = {ann, bob};
                 harness.coordinator->usable = {ann.id, bob.id};
                 harness.listCalendars({annsWork, bobsHome});
                 harness.storeSelection(selectionOf({annsWork, bobsHome}));
                 harness.built.reset();
             },
         .afterStart = true,
         .prepare = [](AppModelHarness& harness) { harness.listCalendars({annsWork}); },
         .run = [](AppModelHarness& harness, auto&, auto&) { runTask(harness.model().removeRemoteAccount(bob.id)); }},
        // The settings are read at the start, so the change is made as the program starts.
        {.name = "a settings change",
         .world = accountOnlyUser,
         .afterStart = false,
         .run =
             [](AppModelHarness& harness, auto&, auto&) {
                 runTask(harness.model().start());
                 runTask(harness.model().updateSettings(5.0, std::nullopt, std::nullopt));
             }},
        {.name = "the scheduler's pass failing on an account",
         .world = accountOnlyUser,
         .afterStart = true,
         .run =
             [](AppModelHarness& harness, auto&, auto&) {
                 const qsizetype before = harness.coordinator->calls.count(QStringLiteral("accounts"));
                 harness.send(AlertSchedulerEvent::failed(AlertSchedulerFailure(
                     AlertSchedulerFailure::Operation::fetchingMeetings,
                     RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google))));
                 processEventsUntil(
                     [&] { return harness.coordinator->calls.count(QStringLiteral("accounts")) > before; });
             }},
    };
}

// The refreshes the system's events start.
std::vector<EntryPoint> refreshesOnSystemEvents()
{
    std::vector<EntryPoint> entries;
    const std::pair<const char*, SystemLifecycleEvent> refreshes[] = {
        {"a refresh on a clock change", SystemLifecycleEvent::clockDidChange},
        {"a refresh on a time-zone change", SystemLifecycleEvent::timeZoneDidChange},
        {"a refresh as the program becomes active", SystemLifecycleEvent::applicationDidBecomeActive},
        {"a refresh on waking", SystemLifecycleEvent::workspaceDidWake},
        {"a refresh as the session becomes active", SystemLifecycleEvent::sessionDidBecomeActive},
        {"a refresh as the screens wake", SystemLifecycleEvent::screensDidWake},
    };
    for (const auto& [name, event] : refreshes) {
        entries.push_back({.name = name,
                           .world = accountOnlyUser,
                           .afterStart = true,
                           .run = [event](AppModelHarness& harness, auto&, auto&) { refreshOn(event, harness); }});
    }
    return entries;
}

std::vector<EntryPoint> entryPoints()
{
    std::vector<EntryPoint> entries = startsAndReopenings();
    for (auto group : {userActionsAndSchedulerReports(), refreshesOnSystemEvents()})
        entries.insert(entries.end(), group.begin(), group.end());
    return entries;
}

enum class Contention { lockHeldUntilLetGo, readFailsOnceForAPassingReason };

// One run of an entry point; `contendedRead` names the read (counted from the entry point's start)
// that meets the contention. Without one it is the clean run, whose end state the others are
// waited for; answers the end state, the reads the entry point made and the passes that ran over
// stores not read.
struct ContendedRun {
    EndState ended;
    int reads = 0;
    int passesOverUnreadStores = 0;
};

ContendedRun runWith(const EntryPoint& entry, std::optional<int> contendedRead, Contention contention,
                     const std::optional<EndState>& clean)
{
    AppModelHarness harness;
    entry.world(harness);
    PassWatch passes;
    QObject windows;
    Decisions decisions;
    if (entry.afterStart) {
        harness.model().installLifecycleObservers();
        runTask(harness.model().start());
        drainEvents();
    }
    if (entry.prepare)
        entry.prepare(harness);
    passes.watch(harness);
    const int readsBefore = harness.preferences->reads();
    if (contendedRead && contention == Contention::lockHeldUntilLetGo)
        harness.preferences->lockAtRead(*contendedRead);
    if (contendedRead && contention == Contention::readFailsOnceForAPassingReason)
        harness.preferences->failReadOnce(*contendedRead);
    runEntry(harness, entry, decisions, windows);
    ContendedRun run{.ended = {}, .reads = harness.preferences->reads() - readsBefore, .passesOverUnreadStores = 0};

    if (clean) {
        harness.preferences->letGo();
        // A change the model refused while the file was locked asked the user to try again.
        if (harness.model().lastError() == PersistenceStoreError::storageBusy().message())
            runEntry(harness, entry, decisions, windows);
        // The model's own next try reads what the lock kept from it.
        processEventsUntil([&] { return endState(harness, decisions) == *clean; }, 30000);
        drainEvents();
    }
    run.ended = endState(harness, decisions);
    run.passesOverUnreadStores = passes.passesOverUnreadStores;
    return run;
}

} // namespace

// Each entry point of the model, with another program taking the preferences file's lock at each
// read it makes in turn and letting go later, and with each read failing once for a passing
// reason: every run ends as the run without either.
TEST(AppModelPreferenceLocks, EveryReadOfEveryEntryPointMayMeetTheLock)
{
    for (const EntryPoint& entry : entryPoints()) {
        SCOPED_TRACE(entry.name);
        const ContendedRun clean = runWith(entry, std::nullopt, Contention::lockHeldUntilLetGo, std::nullopt);
        ASSERT_GT(clean.reads, 0);
        if (!entry.mayNeedOnboarding)
            EXPECT_FALSE(clean.ended.decisions.contains(true)) << "onboarding offered for a source not read";
        for (const Contention contention :
             {Contention::lockHeldUntilLetGo, Contention::readFailsOnceForAPassingReason}) {
            for (int read = 0; read < clean.reads; ++read) {
                SCOPED_TRACE(::testing::Message()
                             << (contention == Contention::lockHeldUntilLetGo ? "locked from read " : "failed read ")
                             << read + 1 << " of " << clean.reads);
                const ContendedRun run = runWith(entry, read, contention, clean.ended);
                EXPECT_EQ(run.passesOverUnreadStores, 0);
                const EndState& ended = run.ended;
                EXPECT_EQ(ended.schedulerStarted, clean.ended.schedulerStarted);
                EXPECT_EQ(ended.stops, clean.ended.stops);
                EXPECT_EQ(ended.flag, clean.ended.flag);
                EXPECT_EQ(ended.selection, clean.ended.selection);
                EXPECT_EQ(ended.leadTime, clean.ended.leadTime);
                EXPECT_EQ(ended.accounts, clean.ended.accounts);
                EXPECT_EQ(ended.usable, clean.ended.usable);
                EXPECT_EQ(ended.hasUsableSource, clean.ended.hasUsableSource);
                EXPECT_EQ(ended.lastError.value_or(QString()).toStdString(),
                          clean.ended.lastError.value_or(QString()).toStdString());
                EXPECT_EQ(ended.decisions, clean.ended.decisions);
            }
        }
    }
}
