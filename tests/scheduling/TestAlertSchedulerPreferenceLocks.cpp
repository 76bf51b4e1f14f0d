// Another program holding the preferences file's lock while the scheduler reads its stored data,
// met at every read that one of the scheduler's entry points makes, in turn: every run ends as
// the run without the lock, the alerts perhaps late.

#include "FakeCalendarProvider.h"
#include "LockablePreferences.h"
#include "SchedulingFixtures.h"

#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");

// The program over lockable preferences, on a manual clock whose start is second 0. An earlier
// run left its settings (a lead of five minutes), an exclusion, a confirmed delivery and two
// pending ones (one of them handed to the screen) for meetings that run or fall due now.
class Program {
public:
    static constexpr double lead = 300;
    // Every run is looked at here, when everything it shows has fallen due.
    static constexpr double end = 1200;

    const Date origin = Date(760'000'000.0);
    LockablePreferences preferences;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<ManualAlertTimerScheduler> timers = std::make_shared<ManualAlertTimerScheduler>(origin);
    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::unique_ptr<AlertScheduler> scheduler;
    // The alerts that reached the screen, in order.
    QList<DeliveryKey> shown;

    const MeetingOccurrence left = meeting(QStringLiteral("left"), at(-200));
    const MeetingOccurrence handed = meeting(QStringLiteral("handed"), at(-100));
    const MeetingOccurrence confirmed = meeting(QStringLiteral("confirmed"), at(280));
    const MeetingOccurrence excluded = meeting(QStringLiteral("excluded"), at(290));
    const MeetingOccurrence next = meeting(QStringLiteral("next"), at(900));

    Program()
    {
        calendar->meetings = {left, handed, confirmed, excluded, next};
        SettingsStore settings(preferences.file, settingsKey);
        settings.save(settingsWithLead(lead));
        ExclusionStore exclusions(preferences.file, exclusionsKey);
        exclusions.addExclusion(excluded.identity, ExclusionScope::occurrence, at(-3600));
        DeliveryStore deliveries(preferences.file, deliveryKey);
        deliveries.recordPendingDeliveries({pending(left), pending(handed, true)});
        deliveries.confirmDeliveries({DeliveryKey(confirmed.identity, triggerOf(confirmed))}, at(-20));
    }

    ~Program() { scheduler.reset(); }

    Date at(double sinceStart) const { return origin.addingTimeInterval(sinceStart); }
    static Date triggerOf(const MeetingOccurrence& occurrence)
    {
        return occurrence.startDate.addingTimeInterval(-lead);
    }
    static DeliveryRecord pending(const MeetingOccurrence& occurrence, bool handedToScreen = false)
    {
        const Date trigger = triggerOf(occurrence);
        return DeliveryRecord(occurrence.identity, trigger, DeliveryStatus::pending, trigger, false, handedToScreen);
    }

    // The stores read the file as a starting program does, and the scheduler starts over them.
    void start()
    {
        settingsStore = std::make_shared<SettingsStore>(preferences, settingsKey);
        exclusionStore = std::make_shared<ExclusionStore>(preferences, exclusionsKey);
        deliveryStore = std::make_shared<DeliveryStore>(preferences, deliveryKey);
        scheduler = std::make_unique<AlertScheduler>(calendar, settingsStore, exclusionStore, deliveryStore, timers);
        scheduler->setOnEvent([this](const AlertSchedulerEvent& event) {
            if (event.kind() != AlertSchedulerEvent::Kind::alertsDue)
                return;
            if (scheduler->markBatchPresented(event.batch(), true)) {
                for (const ScheduledAlert& alert : event.batch().alerts())
                    shown.append(alert.id());
            }
        });
        runTask(scheduler->start());
    }

    void advanceTo(double sinceStart)
    {
        timers->advanceTo(at(sinceStart));
        drainEvents();
    }

    // What the run left: the alerts shown and open, what the file holds (read afresh, as the
    // next start would; the dates of deliveries aside, since an alert may come late) and whether
    // the scheduler still follows the calendars with a timer armed.
    std::vector<std::string> outcome() const
    {
        std::vector<std::string> lines;
        const auto describe = [this](const char* what, const MeetingIdentity& identity, Date date) {
            return std::string(what) + " " + identity.seriesIdentifier.toStdString() + " at "
                   + std::to_string(date.timeIntervalSinceReferenceDate() - origin.timeIntervalSinceReferenceDate());
        };
        for (const DeliveryKey& key : shown)
            lines.push_back(describe("shown", key.identity, key.triggerDate));
        for (const AlertBatch& batch : scheduler->activeBatches()) {
            for (const ScheduledAlert& alert : batch.alerts())
                lines.push_back(describe("open", alert.occurrence.identity, alert.triggerDate));
        }
        const SettingsStore settings(preferences.file, settingsKey);
        lines.push_back("lead " + std::to_string(settings.settings().alertLeadTime()));
        for (const ExclusionRecord& exclusion : ExclusionStore(preferences.file, exclusionsKey).records())
            lines.push_back(describe("exclusion", exclusion.identity, exclusion.identity.occurrenceStart));
        const DeliveryStore deliveries(preferences.file, deliveryKey);
        for (const DeliveryRecord& record : deliveries.records()) {
            lines.push_back(describe(record.status == DeliveryStatus::confirmed ? "confirmed" : "pending",
                                     record.identity, record.triggerDate)
                            + (record.reoffered ? " re-offered" : "") + (record.handed ? " handed" : ""));
        }
        for (const SnoozeRecord& snooze : deliveries.snoozes())
            lines.push_back(describe("snoozed", snooze.identity, snooze.snoozedUntil));
        if (timers->armedCount() > 0 && calendar->openChangeStreams() == 1)
            lines.push_back("running");
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// One of the scheduler's entry points that reads stored data: what comes before it, unlocked,
// and the entry point itself, whose reads meet the lock in turn.
struct EntryPoint {
    const char* name;
    std::function<void(Program&)> before;
    std::function<void(Program&)> enter;
};

// Where another program comes in: it takes the lock after that many of the entry point's reads,
// or that one read fails for a passing reason. Neither: the run without the lock.
struct Disturbance {
    std::optional<int> lockAfterReads;
    std::optional<int> failingRead;
};

// The lock, or the passing failure, is met at the entry point; the lock is held a little longer
// while timers fire, then let go, and the run goes on to its end. A refusal the entry point
// passes on to its caller is the caller's to show.
std::vector<std::string> run(const EntryPoint& entry, Disturbance disturbance, int* reads = nullptr)
{
    Program program;
    entry.before(program);
    const int readsBefore = program.preferences.reads();
    if (disturbance.lockAfterReads)
        program.preferences.lockAfterReads(*disturbance.lockAfterReads);
    if (disturbance.failingRead)
        program.preferences.failReadOnce(*disturbance.failingRead);
    try {
        entry.enter(program);
    } catch (const Error&) {
    }
    if (reads)
        *reads = program.preferences.reads() - readsBefore;
    if (disturbance.lockAfterReads)
        EXPECT_TRUE(program.preferences.wasLocked()) << entry.name << ": the entry point never met the lock";
    program.timers->advance(20);
    drainEvents();
    program.preferences.letGo();
    program.advanceTo(Program::end);
    const QSet<DeliveryKey> distinct(program.shown.cbegin(), program.shown.cend());
    EXPECT_EQ(distinct.size(), program.shown.size()) << entry.name << ": an alert was shown twice";
    return program.outcome();
}

} // namespace

TEST(AlertSchedulerPreferenceLocks, EveryReadOfEveryEntryPointMayMeetTheLock)
{
    const auto started = [](Program& program) { program.start(); };
    const EntryPoint entryPoints[] = {
        {.name = "the start", .before = [](Program&) {}, .enter = started},
        {.name = "the pass at a trigger", .before = started, .enter = [](Program& program) { program.advanceTo(600); }},
        {.name = "a refresh after a settings change",
         .before =
             [](Program& program) {
                 program.start();
                 program.settingsStore->save(settingsWithLead(600));
             },
         .enter = [](Program& program) { runTask(program.scheduler->refresh()); }},
        {.name = "a snooze ending",
         .before =
             [](Program& program) {
                 program.start();
                 QHash<MeetingIdentity, Date> until;
                 until.insert(program.left.identity, program.at(120));
                 runTask(program.scheduler->snooze(until));
             },
         .enter = [](Program& program) { program.advanceTo(120); }},
        {.name = "acknowledging an alert",
         .before = started,
         .enter = [](Program& program) { runTask(program.scheduler->acknowledge(program.handed.identity)); }},
    };
    for (const EntryPoint& entry : entryPoints) {
        int reads = 0;
        const std::vector<std::string> unlocked = run(entry, {}, &reads);
        ASSERT_NE(std::count(unlocked.cbegin(), unlocked.cend(), "running"), 0) << entry.name;
        // Row `reads` takes the lock after the last read: the entry point's writes meet it.
        for (int read = 0; read <= reads; ++read) {
            SCOPED_TRACE(std::string(entry.name) + ", read " + std::to_string(read));
            EXPECT_EQ(run(entry, {.lockAfterReads = read}), unlocked) << "locked";
            if (read < reads)
                EXPECT_EQ(run(entry, {.failingRead = read}), unlocked) << "failing once";
        }
    }
}
