/*
 * Wires an AlertScheduler to a CompositeCalendarRepository over a scripted desktop provider and a
 * remote provider whose only backend is one FlakyAccount. Its three stores share one
 * InMemoryPreferenceStore, and timers come from a manual scheduler whose clock starts at
 * 800,000,000. The constructor sets up one desktop calendar and zero-lead settings, then builds a
 * scheduler without starting it. restart replaces the stores and the scheduler over the same
 * preferences and starts the new one. Each alertsDue batch is appended to announced and
 * acknowledged straight away.
 */
#pragma once

#include "FlakyAccount.h"
#include "SchedulingFixtures.h"

#include "calendar/CompositeCalendarRepository.h"
#include "calendar/RemoteCalendarMapping.h"
#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/FakeCalendarSources.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QList>

#include <memory>
#include <stdexcept>
#include <utility>

namespace quorvane::testing {

// A scheduler over the composite source: the desktop calendar and one connected account, both
// scripted, with real stores and the manual clock.
struct CompositeHarness {
    std::shared_ptr<FakeLocalCalendarProvider> local = std::make_shared<FakeLocalCalendarProvider>();
    std::shared_ptr<FakeRemoteCalendarBackendProvider> accounts = std::make_shared<FakeRemoteCalendarBackendProvider>();
    std::shared_ptr<FlakyAccount> account = std::make_shared<FlakyAccount>();
    std::shared_ptr<CompositeCalendarRepository> composite =
        std::make_shared<CompositeCalendarRepository>(local, accounts);
    std::shared_ptr<ManualAlertTimerScheduler> timers =
        std::make_shared<ManualAlertTimerScheduler>(Date(800'000'000.0));
    // Declared before the stores because their initializers below take it, and members are
    // initialized in declaration order.
    InMemoryPreferenceStore preferences;
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(preferences, "Vigilet.settings");
    std::shared_ptr<ExclusionStore> exclusions = std::make_shared<ExclusionStore>(preferences, "Vigilet.exclusions");
    std::shared_ptr<DeliveryStore> deliveries = std::make_shared<DeliveryStore>(preferences, "Vigilet.delivery");
    // Empty until build; restart replaces it.
    std::unique_ptr<AlertScheduler> scheduler;
    QList<AlertBatch> announced;
    // The screen cannot show the next announcement (as while it is locked).
    bool refuseOnce = false;

    // The calendars and settings are in place before build, so the scheduler's first look at the
    // stores sees them.
    CompositeHarness()
    {
        const CalendarDescriptor desk("desk", "Desk", "local-source", "On This Computer", CalendarSourceKind::local,
                                      std::nullopt, false, true);
        local->groups = {CalendarGroup("local-source", "On This Computer", CalendarSourceKind::local, {desk})};
        accounts->backendList = {account};
        // The settings are saved before build, so the first scheduler starts from a lead time of
        // 0.
        settings->save(settingsWithLead(0));
        build();
    }

    // A new program over the same stored preferences and calendars, started.
    void restart()
    {
        // The old scheduler goes first, so two schedulers never run over the same preferences and
        // timers at once.
        scheduler.reset();
        // New stores read back whatever the earlier ones left in the preferences, as a relaunched
        // program would.
        settings = std::make_shared<SettingsStore>(preferences, "Vigilet.settings");
        exclusions = std::make_shared<ExclusionStore>(preferences, "Vigilet.exclusions");
        deliveries = std::make_shared<DeliveryStore>(preferences, "Vigilet.delivery");
        build();
        // Only restart starts the scheduler; the constructor leaves that to the test.
        runTask(scheduler->start());
    }

    void build()
    {
        scheduler = std::make_unique<AlertScheduler>(composite, settings, exclusions, deliveries, timers);
        scheduler->setOnEvent([this](const AlertSchedulerEvent& event) {
            if (event.kind() == AlertSchedulerEvent::Kind::alertsDue) {
                announced.append(event.batch());
                // std::exchange returns refuseOnce and clears it. If it was set, this batch is
                // marked as not presented and later ones as presented: set, batch 1 gets false,
                // batch 2 gets true.
                scheduler->markBatchPresented(event.batch(), !std::exchange(refuseOnce, false));
            }
        });
    }

    // Resetting here destroys the scheduler before announced, which its callback writes to and
    // which would otherwise be destroyed first.
    ~CompositeHarness() { scheduler.reset(); }

    // A meeting of the account, and the occurrence the composite makes of it.
    MeetingOccurrence addRemoteMeeting(const QString& series, double startsIn, double length)
    {
        // startsIn is counted from the manual clock's current time; length is passed on to the
        // account's meeting.
        const RemoteMeetingOccurrence remote =
            account->meeting(series, timers->now().addingTimeInterval(startsIn), length);
        account->meetingList.append(remote);
        // The same mapping the composite applies, so a test can compare against what the scheduler
        // will see.
        return RemoteCalendarMapping::occurrence(remote, account->metadata);
    }

    void refresh() { runTask(scheduler->refresh()); }

    // The desktop calendar and the account's calendar, by name.
    void selectEveryCalendar()
    {
        const RemoteCalendarGroup group(QStringLiteral("ada"), QStringLiteral("Ada"), {account->calendar});
        const RemoteCalendarCatalog catalog = RemoteCalendarMapping::catalog(account->metadata, {group});
        // The dereference expects the account's calendar to appear in the catalog as "work".
        const QList<CalendarSelectionRecord> both{CalendarSelectionRecord::forCalendar(local->calendars().first()),
                                                  CalendarSelectionRecord::forCalendar(*catalog.calendar("work"))};
        // Zero lead time, every timed event eligible, and the last two flags off.
        settings->save(NotifierSettings(0, both, EligibilityMode::allTimedEvents, false, false));
    }

    // Every call to the desktop store fails, or none.
    void failDesktopStore(bool failing)
    {
        // One shared error for all four call kinds; false clears them with a null pointer.
        const std::exception_ptr error =
            failing ? std::make_exception_ptr(std::runtime_error("the calendar store is busy")) : nullptr;
        local->selectionError = error;
        local->reconcileError = error;
        local->occurrencesError = error;
        local->groupsError = error;
    }

    qsizetype accountQueries() const { return account->meetingQueries; }
};

} // namespace quorvane::testing
