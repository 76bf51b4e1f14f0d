// The calendar selection is the user's: what the program writes of it by itself (a reload's
// resolution of calendars whose identifiers changed) lands only over the selection it was made
// from, and never asks the user to try again.

#include "app/AppModelHarness.h"
#include "platform/SystemLifecycleObserving.h"

#include <qcoro/qcorotimer.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Calendar a is found again under a new identifier (its calendar was re-created by its
// service), recognised by its fingerprint: a reload writes the new identifier into the selection.
const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarAReborn(QStringLiteral("a-again"), calendarA.title, calendarA.sourceIdentifier,
                                         calendarA.sourceTitle, calendarA.sourceKind, std::nullopt, false, true);
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const CalendarDescriptor calendarC = calendarNamed(QStringLiteral("c"));
const RemoteCalendarAccountMetadata ann = accountNamed(QStringLiteral("ann"));

QCoro::Task<void> until(std::function<bool()> done)
{
    while (!done())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

// One way a reload of the calendars begins, once the model has started (the start itself
// excepted), and ends when the reload it began has run.
struct ReloadTrigger {
    const char* name;
    // Set up before the model starts.
    std::function<void(AppModelHarness&)> prepare = [](AppModelHarness&) {};
    std::function<QCoro::Task<void>(AppModelHarness&)> reload;
    bool beginsAtStart = false;
};

QCoro::Task<void> connectAnn(AppModelHarness& harness)
{
    harness.coordinator->accountToConnect = ann;
    co_await harness.model().connectRemoteProvider(RemoteCalendarProviderKind::google, QStringLiteral("client"),
                                                   CancellationToken());
}

// The refresh it starts runs on its own; the reload has ended once it asked for the sources'
// health, its last step.
QCoro::Task<void> activateWindow(AppModelHarness& harness)
{
    if (harness.lifecycle->observerCount() == 0)
        harness.model().installLifecycleObservers();
    const int healthRequests = harness.source->healthRequests;
    harness.lifecycle->post(SystemLifecycleEvent::applicationDidBecomeActive);
    co_await until([&harness, healthRequests] { return harness.source->healthRequests > healthRequests; });
}

std::vector<ReloadTrigger> reloadTriggers()
{
    return {
        {.name = "the program's start",
         .reload = [](AppModelHarness& harness) { return harness.model().start(); },
         .beginsAtStart = true},
        {.name = "the window activated", .reload = activateWindow},
        {.name = "Refresh",
         .reload = [](AppModelHarness& harness) -> QCoro::Task<void> { co_await harness.model().refresh(); }},
        {.name = "calendar access granted",
         .prepare =
             [](AppModelHarness& harness) {
                 harness.source->inner->state = CalendarAuthorizationState::notDetermined;
                 harness.source->inner->stateAfterRequest = CalendarAuthorizationState::fullAccess;
             },
         .reload = [](AppModelHarness& harness) { return harness.model().requestCalendarAccess(); }},
        {.name = "an account connected", .reload = connectAnn},
        {.name = "an account removed",
         .prepare =
             [](AppModelHarness& harness) {
                 harness.coordinator->accountList = {ann};
                 harness.coordinator->usable = {ann.id};
             },
         .reload = [](AppModelHarness& harness) { return harness.model().removeRemoteAccount(ann.id); }},
        {.name = "unreadable exclusions reset",
         .prepare = [](AppModelHarness& harness) { harness.damage(exclusionsKey); },
         .reload =
             [](AppModelHarness& harness) {
                 return harness.model().resetUnreadableStoredData(PersistenceComponent::exclusions);
             }},
    };
}

// A model that shows calendars a, b and c, all three selected, started unless the trigger is the
// start; calendar a then comes back under its new identifier.
void prepareSelection(AppModelHarness& harness, const ReloadTrigger& trigger)
{
    harness.setOnboarded();
    trigger.prepare(harness);
    harness.listCalendars({calendarA, calendarB, calendarC});
    harness.storeSelection(selectionOf({calendarA, calendarB, calendarC}));
    if (!trigger.beginsAtStart)
        runTask(harness.model().start());
    harness.listCalendars({calendarAReborn, calendarB, calendarC});
}

// Runs the trigger's reload with the sources' answer to the selection held back while
// `whileResolving` runs.
void reloadWhileResolving(AppModelHarness& harness, const ReloadTrigger& trigger,
                          const std::function<void()>& whileResolving)
{
    prepareSelection(harness, trigger);
    harness.source->inner->selectionGate = CallGate();
    const CallGate resolving = *harness.source->inner->selectionGate;
    auto reloading = trigger.reload(harness);
    ASSERT_TRUE(processEventsUntil([&] { return resolving.isWaiting(); }, 30000));
    whileResolving();
    resolving.release();
    runTask(std::move(reloading));
    drainEvents();
}

} // namespace

// The reload has asked the sources to resolve the stored selection; while they answer (seconds
// with a connected account on a slow network) the user unticks calendar b. The reload's
// resolution of the older selection would tick it again: the newer choice is resolved in its
// turn, and only that is written.
TEST(AppModelSelectionWrites, ACalendarUntickedDuringAReloadStaysUnticked)
{
    for (const ReloadTrigger& trigger : reloadTriggers()) {
        SCOPED_TRACE(trigger.name);
        AppModelHarness harness;
        reloadWhileResolving(harness, trigger, [&harness] {
            runTask(harness.model().setCalendar(calendarB.identifier, false));
            ASSERT_EQ(harness.storedSelection(), selectionOf({calendarA, calendarC}));
        });

        EXPECT_FALSE(harness.model().isCalendarEnabled(calendarB.identifier));
        EXPECT_EQ(harness.storedSelection(), selectionOf({calendarAReborn, calendarC}))
            << "the user's choice, with calendar a under its new identifier";
        EXPECT_EQ(harness.source->inner->resolvedSelections.last(), selectionOf({calendarA, calendarC}));
        EXPECT_EQ(harness.model().lastError(), std::nullopt);
    }
}

// The program's own write meets another program's lock on the preferences file: nobody asked for
// it, so nobody is asked to try it again. It waits in memory and reaches the file once the lock
// has gone; the calendars stay listed.
TEST(AppModelSelectionWrites, AProgramMadeWriteALockRefusesAsksNobodyToTryAgain)
{
    for (const ReloadTrigger& trigger : reloadTriggers()) {
        SCOPED_TRACE(trigger.name);
        AppModelHarness harness;
        reloadWhileResolving(harness, trigger, [&harness] { harness.preferences->lockNow(); });
        EXPECT_FALSE(harness.model().lastError().value_or(QString()).contains(QStringLiteral("Try again")))
            << harness.model().lastError().value_or(QString()).toStdString();
        EXPECT_FALSE(harness.model().calendarGroups().isEmpty());
        EXPECT_EQ(harness.storedSelection(), selectionOf({calendarAReborn, calendarB, calendarC}));

        harness.preferences->letGo();
        harness.settingsStore->writeUnwrittenChanges();
        EXPECT_EQ(SettingsStore(*harness.defaults, settingsKey).settings().selectedCalendars,
                  selectionOf({calendarAReborn, calendarB, calendarC}));
    }
}
