/*
 * Drives an AlertScheduler for tests. build() wraps three real stores over the shared preferences
 * and hands them to a new scheduler, whose listener logs each event, answers alertsDue with the
 * presents flag through markBatchPresented(), then passes the event to onEvent. The preferences,
 * calendar and clock outlive every restart(), so what one scheduler persisted is what the next one
 * reads. kinds(), announced() and failures() filter the event log; events only grows, so a test
 * clears it to look at one phase alone.
 */
#pragma once

#include "FakeCalendarProvider.h"
#include "FaultyStores.h"
#include "SchedulingFixtures.h"

#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QList>

#include <functional>
#include <memory>

namespace quorvane::testing {

// A scheduler over real stores on in-memory preferences (wrapped so that writes can fail on
// cue), a controllable calendar source and a manual clock. restart() builds new stores and a
// new scheduler over the same preferences, as a new process would.
class SchedulerHarness {
public:
    // Each store keeps its data under its own key in the shared preferences; tests seed bad data
    // under one key to make only that store unreadable.
    static inline const QString settingsKey = QStringLiteral("Vigilet.settings");
    static inline const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
    static inline const QString deliveryKey = QStringLiteral("Vigilet.delivery");

    InMemoryPreferenceStore preferences;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<ManualAlertTimerScheduler> timers =
        std::make_shared<ManualAlertTimerScheduler>(Date(750'000'000.0));
    std::shared_ptr<FaultySettingsStore> settingsStore;
    std::shared_ptr<FaultyExclusionStore> exclusionStore;
    std::shared_ptr<FaultyDeliveryStore> deliveryStore;
    std::unique_ptr<AlertScheduler> scheduler;

    // Every event, in order.
    QList<AlertSchedulerEvent> events;
    // What the presenter answers inside alertsDue.
    bool presents = true;
    // Runs inside every event after it is logged (and after the presenter answered).
    std::function<void(const AlertSchedulerEvent&)> onEvent;

    SchedulerHarness() { build(); }
    // Resetting here ends the scheduler before any other member is destroyed, while the harness
    // its listener captures is still whole.
    ~SchedulerHarness() { scheduler.reset(); }

    void build()
    {
        settingsStore =
            std::make_shared<FaultySettingsStore>(std::make_shared<SettingsStore>(preferences, settingsKey));
        exclusionStore =
            std::make_shared<FaultyExclusionStore>(std::make_shared<ExclusionStore>(preferences, exclusionsKey));
        deliveryStore =
            std::make_shared<FaultyDeliveryStore>(std::make_shared<DeliveryStore>(preferences, deliveryKey));
        scheduler = std::make_unique<AlertScheduler>(calendar, settingsStore, exclusionStore, deliveryStore, timers);
        // The event is appended first, so any event raised from inside markBatchPresented or
        // onEvent lands after it and the log keeps the order in which events were raised.
        scheduler->setOnEvent([this](const AlertSchedulerEvent& event) {
            events.append(event);
            if (event.kind() == AlertSchedulerEvent::Kind::alertsDue)
                scheduler->markBatchPresented(event.batch(), presents);
            if (onEvent)
                onEvent(event);
        });
    }

    void restart()
    {
        // The old scheduler goes before the new stores are built, so two schedulers never sit over
        // the same preferences at once.
        scheduler.reset();
        build();
    }

    void setLeadTime(double seconds, EligibilityMode mode = EligibilityMode::allTimedEvents)
    {
        // Goes through the wrapped store, so the settings reach the same preferences that a
        // restart reads from.
        settingsStore->save(settingsWithLead(seconds, mode));
    }

    // runTask waits for the whole pass, so a test can check the log and the stores right after
    // this call.
    void refresh() { runTask(scheduler->refresh()); }

    Date now() const { return timers->now(); }

    QList<AlertSchedulerEvent::Kind> kinds() const
    {
        QList<AlertSchedulerEvent::Kind> result;
        for (const auto& event : events)
            result.append(event.kind());
        return result;
    }

    QList<AlertBatch> announced() const
    {
        QList<AlertBatch> batches;
        for (const auto& event : events) {
            if (event.kind() == AlertSchedulerEvent::Kind::alertsDue)
                batches.append(event.batch());
        }
        return batches;
    }

    QList<AlertSchedulerFailure> failures() const
    {
        QList<AlertSchedulerFailure> result;
        for (const auto& event : events) {
            if (event.kind() == AlertSchedulerEvent::Kind::failed)
                result.append(event.failure());
        }
        return result;
    }

    // kinds() builds a new list at every call, so the count reflects the log as it stands at that
    // moment.
    qsizetype count(AlertSchedulerEvent::Kind kind) const { return kinds().count(kind); }
};

} // namespace quorvane::testing
