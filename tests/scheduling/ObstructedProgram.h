#pragma once

#include "FakeCalendarProvider.h"
#include "SchedulingFixtures.h"

#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>

namespace quorvane::testing {

// What keeps the preferences file from taking a write, as the preference store reports it: a
// reader's open transaction or a full disk leave reads alone and refuse writes; another program's
// write lock, or a disk that answers every call with an I/O error, make reads busy too.
enum class Obstruction { none, readerTransaction, writerLock, fullDisk, ioError };

inline const char* nameOf(Obstruction obstruction)
{
    switch (obstruction) {
    case Obstruction::none:
        return "none";
    case Obstruction::readerTransaction:
        return "a reader's open transaction";
    case Obstruction::writerLock:
        return "a writer's lock";
    case Obstruction::fullDisk:
        return "a full disk";
    case Obstruction::ioError:
        return "an I/O error";
    }
    return "?";
}

// Preferences whose file an obstruction may hold; the keys whose writes it refused are noted.
class ObstructedPreferences final : public PreferenceStoring {
public:
    // What the file holds; read afresh by a test as the next start would.
    mutable InMemoryPreferenceStore file;
    Obstruction obstruction = Obstruction::none;
    QSet<QString> refusedKeys;

    PreferenceValue value(const QString& key) const override
    {
        if (obstruction == Obstruction::writerLock || obstruction == Obstruction::ioError)
            return PreferenceValue::busy();
        return file.value(key);
    }
    void setData(const QString& key, const QByteArray& data) override
    {
        refuseWhileObstructed(key);
        file.setData(key, data);
    }
    void setString(const QString& key, const QString& text) override
    {
        refuseWhileObstructed(key);
        file.setString(key, text);
    }
    void setBool(const QString& key, bool flag) override
    {
        refuseWhileObstructed(key);
        file.setBool(key, flag);
    }
    void remove(const QString& key) override
    {
        refuseWhileObstructed(key);
        file.remove(key);
    }
    bool isUnreadable() const override { return false; }
    bool resetUnreadableStorage() override { return false; }

private:
    void refuseWhileObstructed(const QString& key)
    {
        if (obstruction == Obstruction::none)
            return;
        refusedKeys.insert(key);
        throw PreferenceWriteError::writeFailed();
    }
};

// One process of the program over the preferences: its stores read them as a starting process
// does, and its scheduler, built over them, shows every alert it is handed.
struct ProgramRun {
    static inline const QString settingsKey = QStringLiteral("Vigilet.settings");
    static inline const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
    static inline const QString deliveryKey = QStringLiteral("Vigilet.delivery");

    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::unique_ptr<AlertScheduler> scheduler;

    ProgramRun(PreferenceStoring& preferences, std::shared_ptr<CalendarProviding> calendar,
               std::shared_ptr<AlertTimerScheduling> timers, std::function<void(const ScheduledAlert&)> onShown)
        : settingsStore(std::make_shared<SettingsStore>(preferences, settingsKey)),
          exclusionStore(std::make_shared<ExclusionStore>(preferences, exclusionsKey)),
          deliveryStore(std::make_shared<DeliveryStore>(preferences, deliveryKey)),
          scheduler(std::make_unique<AlertScheduler>(std::move(calendar), settingsStore, exclusionStore, deliveryStore,
                                                     std::move(timers)))
    {
        scheduler->setOnEvent([this, onShown = std::move(onShown)](const AlertSchedulerEvent& event) {
            if (event.kind() != AlertSchedulerEvent::Kind::alertsDue)
                return;
            scheduler->markBatchPresented(event.batch(), true);
            for (const ScheduledAlert& alert : event.batch().alerts())
                onShown(alert);
        });
    }
    ~ProgramRun() { scheduler.reset(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
};

// The program with its stores over obstructable preferences and a manual clock, showing every
// alert it is handed. One meeting, "m", starts and alerts at T (a lead time of 0) and runs for
// half an hour; the next occurrence of its series alerts at T + 1200 s. A run ends without
// anything further, as a process that is killed does.
class ObstructedProgram {
public:
    static inline const QString settingsKey = ProgramRun::settingsKey;
    static inline const QString exclusionsKey = ProgramRun::exclusionsKey;
    static inline const QString deliveryKey = ProgramRun::deliveryKey;
    static constexpr double lead = 0;

    struct Shown {
        DeliveryKey key;
        Date at;
        int run = 0;
    };

    const Date origin = Date(770'000'000.0);
    // The first trigger, ten minutes after the first start.
    const Date trigger = origin.addingTimeInterval(600);
    ObstructedPreferences preferences;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<ManualAlertTimerScheduler> timers = std::make_shared<ManualAlertTimerScheduler>(origin);
    // The process that runs now.
    std::unique_ptr<ProgramRun> process;
    QList<Shown> shown;
    int run = 0;

    const MeetingOccurrence first = meeting(QStringLiteral("m"), at(lead)).lasting(1800);
    const MeetingOccurrence second = meeting(QStringLiteral("m"), at(lead + 1200)).lasting(1800);

    ObstructedProgram()
    {
        calendar->meetings = {first, second};
        SettingsStore(preferences.file, settingsKey)
            .save(NotifierSettings(lead, QList<CalendarSelectionRecord>{{QStringLiteral("cal-work"), std::nullopt}},
                                   EligibilityMode::allTimedEvents, false, false));
    }
    ~ObstructedProgram() { process.reset(); }

    // A date by its distance from the first trigger.
    Date at(double sinceTrigger) const { return trigger.addingTimeInterval(sinceTrigger); }
    Date end() const { return first.endDate; }

    // A new process; the one before ends without anything further.
    void build()
    {
        process.reset();
        ++run;
        process = std::make_unique<ProgramRun>(preferences, calendar, timers, [this](const ScheduledAlert& alert) {
            shown.append({alert.id(), timers->now(), run});
        });
    }

    void start()
    {
        build();
        runTask(process->scheduler->start());
    }

    // Moves the clock on in steps, so that the passes the timers start run to their ends.
    void advanceTo(Date date)
    {
        while (timers->now() < date) {
            timers->advanceTo(std::min(date, timers->now().addingTimeInterval(5)));
            drainEvents();
        }
    }

    QList<Shown> shownIn(int which) const
    {
        QList<Shown> result;
        std::copy_if(shown.cbegin(), shown.cend(), std::back_inserter(result),
                     [which](const Shown& one) { return one.run == which; });
        return result;
    }

    // Whether the file holds what the running stores hold in memory, as the next start reads it.
    bool fileHoldsMemory() const
    {
        const SettingsStore settings(preferences.file, settingsKey);
        const ExclusionStore exclusions(preferences.file, exclusionsKey);
        const DeliveryStore deliveries(preferences.file, deliveryKey);
        return settings.settings() == process->settingsStore->settings()
               && exclusions.records() == process->exclusionStore->records()
               && deliveries.records() == process->deliveryStore->records()
               && deliveries.snoozes() == process->deliveryStore->snoozes();
    }

    bool confirmedOnFile(const DeliveryKey& key) const
    {
        return DeliveryStore(preferences.file, deliveryKey).isConfirmed(key.identity, key.triggerDate);
    }
};

inline DeliveryKey keyOf(const MeetingOccurrence& occurrence, Date trigger)
{
    return DeliveryKey(occurrence.identity, trigger);
}

} // namespace quorvane::testing
