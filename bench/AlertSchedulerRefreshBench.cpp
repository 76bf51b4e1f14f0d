// One refresh pass of the alert scheduler, the meeting policy included, over a week of
// occurrences with thirty days of delivery history at the same density; and one pass in which
// many alerts fall due at once and are recorded, announced and confirmed. The calendar source
// answers at once from memory, so the time is the scheduler's and the stores' own. The refresh
// pass is measured also with one alert open, which each pass brings up to date, and as the
// scheduler's own timer runs it (the pass at a trigger or a retry), when no change notice came.
// All should grow about linearly with the number of occurrences.

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarSelectionResolution.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryState.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "records/VersionedDefaults.h"
#include "scheduling/AlertScheduler.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <utility>

using namespace quorvane;

namespace {

const Date benchNow(780'000'000.0);

class FixedCalendarProvider final : public CalendarProviding {
public:
    QList<MeetingOccurrence> meetings;

    QCoro::Task<CalendarAuthorizationState> authorizationState() override
    {
        co_return CalendarAuthorizationState::fullAccess;
    }
    QCoro::Task<CalendarAuthorizationState> requestAccess() override
    {
        co_return CalendarAuthorizationState::fullAccess;
    }
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override { co_return QList<CalendarGroup>(); }
    QCoro::Task<QList<CalendarReconciliationIssue>> resolvePersistentIdentities(QList<MeetingIdentity>) override
    {
        co_return QList<CalendarReconciliationIssue>();
    }
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord>) override
    {
        co_return CalendarPersistentIdentityResolution();
    }
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval, std::optional<QSet<QString>>) override
    {
        co_return QList<MeetingOccurrence>(meetings);
    }
    QCoro::Task<ChangeStream> changes() override { co_return ChangeStream::finished(); }
};

// A clock that stands still, and timers that fire only when the bench says so.
class StillClock final : public AlertTimerScheduling {
public:
    class Token final : public AlertTimerToken {
    public:
        void cancel() override {}
    };
    Date now() const override { return benchNow; }
    std::unique_ptr<AlertTimerToken> schedule(Date, std::function<void()> handler) override
    {
        m_handler = std::move(handler);
        return std::make_unique<Token>();
    }
    // Fires the timer armed last, as if its date had come.
    void fire()
    {
        if (const std::function<void()> handler = std::exchange(m_handler, nullptr))
            handler();
    }

private:
    std::function<void()> m_handler;
};

MeetingOccurrence occurrence(std::mt19937& random, int index, Date start)
{
    const QString calendarID = QStringLiteral("calendar-%1").arg(index % 50);
    const CalendarDescriptor calendar(calendarID, QStringLiteral("Calendar %1").arg(index % 50), "source", "Source",
                                      CalendarSourceKind::local, QStringLiteral("#336699"), false, true);
    const QString series =
        index % 5 == 0 ? QStringLiteral("series-%1").arg(index % 400) : QStringLiteral("event-%1").arg(index);
    const MeetingIdentity identity("source", calendarID, series, start);
    const double durations[] = {900, 1800, 3600};
    return MeetingOccurrence(identity, QStringLiteral("Meeting %1").arg(index), start,
                             start.addingTimeInterval(durations[random() % 3]), false, false,
                             MeetingParticipationStatus::accepted, index % 3 != 0, std::nullopt, index % 5 == 0,
                             calendar, std::nullopt);
}

// One measured pass, kept out of line so that a profiler can count it alone
// (valgrind --tool=callgrind --toggle-collect='*measuredPass*').
[[gnu::noinline]] bool measuredPass(AlertScheduler& scheduler, StillClock& clock, bool byTimer)
{
    if (byTimer) {
        clock.fire();
        return true;
    }
    QCoro::Task<void> pass = scheduler.refresh();
    return pass.isReady();
}

void refreshPassOver(benchmark::State& state, PreferenceStoring& preferences, bool withOpenAlert = false,
                     bool byTimer = false)
{
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(42);

    auto calendar = std::make_shared<FixedCalendarProvider>();
    // Upcoming occurrences over the next week, none due now.
    for (int i = 0; i < count; ++i)
        calendar->meetings.append(occurrence(random, i, benchNow.addingTimeInterval(3600 + (random() % 590'000))));
    // One meeting starting now, whose alert the first pass shows and every timed pass keeps open.
    if (withOpenAlert)
        calendar->meetings.append(occurrence(random, count + 1, benchNow));

    // Thirty days of confirmed deliveries at the same density.
    DeliveryState history;
    const int historyCount = count * 30 / 7;
    for (int i = 0; i < historyCount; ++i) {
        const Date start = benchNow.addingTimeInterval(-1.0 * (random() % 2'500'000) - 3600);
        const MeetingOccurrence past = occurrence(random, count + i, start);
        history.records.append(DeliveryRecord(past.identity, start, DeliveryStatus::confirmed, start));
    }
    VersionedDefaults::write(history, 3, preferences, "Vigilet.delivery");

    auto settings = std::make_shared<SettingsStore>(preferences, "Vigilet.settings");
    settings->save(NotifierSettings(300, std::nullopt, EligibilityMode::meetingLike, false, false));
    auto exclusions = std::make_shared<ExclusionStore>(preferences, "Vigilet.exclusions");
    for (int i = 0; i < 20; ++i)
        exclusions->addExclusion(calendar->meetings[i].identity, ExclusionScope::series, benchNow);
    auto deliveries = std::make_shared<DeliveryStore>(preferences, "Vigilet.delivery");
    auto clock = std::make_shared<StillClock>();
    AlertScheduler scheduler(calendar, settings, exclusions, deliveries, clock);
    scheduler.setOnEvent([&](const AlertSchedulerEvent& event) {
        if (event.kind() == AlertSchedulerEvent::Kind::alertsDue)
            scheduler.markBatchPresented(event.batch(), true);
    });
    // The timer's passes are measured, not the first one after the start, which encodes the
    // history read from storage once (and opens the alert).
    QCoro::Task<void> first = scheduler.refresh();
    if (!first.isReady() || scheduler.activeBatches().size() != (withOpenAlert ? 1 : 0))
        state.SkipWithError("the first pass did not open what was due");
    // Nor the one after it, the first over the history that the opened alert changed.
    if (!measuredPass(scheduler, *clock, byTimer))
        state.SkipWithError("the pass did not complete at once");

    for (auto _ : state) {
        if (!measuredPass(scheduler, *clock, byTimer))
            state.SkipWithError("the pass did not complete at once");
    }
    if (scheduler.upcoming().size() != MeetingPolicy::upcomingLimit)
        state.SkipWithError("the pass found no upcoming meetings");
    if (withOpenAlert && scheduler.activeBatches().size() != 1)
        state.SkipWithError("the open alert did not stay open");
    state.SetComplexityN(count);
    state.counters["history"] = historyCount;
}

void refreshPass(benchmark::State& state)
{
    InMemoryPreferenceStore preferences;
    refreshPassOver(state, preferences);
}

// The same pass while one alert is open, so that the pass also brings the open alert up to date.
void refreshPassWithOpenAlert(benchmark::State& state)
{
    InMemoryPreferenceStore preferences;
    refreshPassOver(state, preferences, true);
}

// The same pass with one alert open, run by the scheduler's own timer: no change notice came
// since the last pass, so the stored history need not be reconciled with the calendars again.
void timerPassWithOpenAlert(benchmark::State& state)
{
    InMemoryPreferenceStore preferences;
    refreshPassOver(state, preferences, true, true);
}

// The same pass over the preferences file on disk. A pass that prunes nothing stores the same
// bytes, which the file skips.
void refreshPassOnDisk(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    SqlitePreferenceStore preferences(folder.filePath(QStringLiteral("preferences.sqlite3")), [] { return benchNow; });
    refreshPassOver(state, preferences);
}

// `count` meetings that start now with no lead time: one batch of `count` alerts falls due, is
// written as pending, announced, confirmed by the listener and checked, all in one pass.
void duePass(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(7);
    auto calendar = std::make_shared<FixedCalendarProvider>();
    for (int i = 0; i < count; ++i)
        calendar->meetings.append(occurrence(random, i, benchNow));

    qsizetype announced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            InMemoryPreferenceStore preferences;
            auto settings = std::make_shared<SettingsStore>(preferences, "Vigilet.settings");
            auto exclusions = std::make_shared<ExclusionStore>(preferences, "Vigilet.exclusions");
            auto deliveries = std::make_shared<DeliveryStore>(preferences, "Vigilet.delivery");
            auto clock = std::make_shared<StillClock>();
            AlertScheduler scheduler(calendar, settings, exclusions, deliveries, clock);
            scheduler.setOnEvent([&](const AlertSchedulerEvent& event) {
                if (event.kind() == AlertSchedulerEvent::Kind::alertsDue) {
                    announced = event.batch().alerts().size();
                    scheduler.markBatchPresented(event.batch(), true);
                }
            });
            state.ResumeTiming();
            QCoro::Task<void> pass = scheduler.refresh();
            state.PauseTiming();
            if (!pass.isReady())
                state.SkipWithError("the pass did not complete at once");
            if (scheduler.activeBatches().size() != 1)
                state.SkipWithError("the due batch was not confirmed");
        }
        state.ResumeTiming();
    }
    if (announced != count)
        state.SkipWithError("not every alert fell due");
    state.SetComplexityN(count);
}

// The least a pass over the fetched occurrences costs: reading each one's dates and flags once
// and keeping count of those that may alert. What this floor grows by from 10,000 to 100,000
// occurrences is the memory's share (the larger list no longer stays in the processor's caches
// between passes); the passes above cannot grow by less.
void readingEachOccurrence(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(42);
    QList<MeetingOccurrence> meetings;
    for (int i = 0; i < count; ++i)
        meetings.append(occurrence(random, i, benchNow.addingTimeInterval(3600 + (random() % 590'000))));
    for (auto _ : state) {
        qsizetype ahead = 0;
        for (const MeetingOccurrence& meeting : std::as_const(meetings)) {
            if (meeting.endDate > benchNow && meeting.endDate > meeting.startDate && !meeting.isAllDay
                && !meeting.isCanceled && meeting.participationStatus != MeetingParticipationStatus::declined)
                ++ahead;
        }
        benchmark::DoNotOptimize(ahead);
    }
    state.SetComplexityN(count);
}

} // namespace

BENCHMARK(readingEachOccurrence)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(duePass)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);
BENCHMARK(refreshPass)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(refreshPassWithOpenAlert)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(timerPassWithOpenAlert)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(refreshPassOnDisk)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
