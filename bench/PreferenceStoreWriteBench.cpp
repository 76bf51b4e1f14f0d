// One change of the delivery store that rewrites an envelope of 4,000 delivery records, on the
// SQLite preferences file on disk (a transaction synced to disk, folder included) and, for
// comparison, on preferences in memory (the encoding alone). The file lies in a temporary
// folder under the current directory, so that it is on the same disk as the program's own
// configuration folder rather than on a memory file system.

#include "platform/InMemoryPreferenceStore.h"
#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryState.h"
#include "records/DeliveryStore.h"
#include "records/VersionedDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quorvane;

namespace {

const QString deliveryKey = QStringLiteral("Vigilet.delivery");

DeliveryState history(int count)
{
    DeliveryState state;
    for (int i = 0; i < count; ++i) {
        const Date start(780'000'000.0 - 600.0 * i);
        const MeetingIdentity identity(QStringLiteral("source"), QStringLiteral("calendar-%1").arg(i % 50),
                                       QStringLiteral("event-%1").arg(i), start, start,
                                       CalendarFingerprint(CalendarSourceKind::local,
                                                           QStringLiteral("On This Computer"),
                                                           QStringLiteral("Calendar %1").arg(i % 50)));
        state.records.append(DeliveryRecord(identity, start, DeliveryStatus::confirmed, start));
    }
    return state;
}

// Each iteration moves one snooze, so every write stores different bytes.
void writeEnvelope(benchmark::State& state, PreferenceStoring& preferences)
{
    const DeliveryState stored = history(static_cast<int>(state.range(0)));
    VersionedDefaults::write(stored, 3, preferences, deliveryKey);
    DeliveryStore store(preferences, deliveryKey);
    const MeetingIdentity snoozed = stored.records.first().identity;
    double until = 780'000'100.0;
    for (auto _ : state) {
        until += 1;
        store.setSnooze(SnoozeRecord(snoozed, Date(until), Date(780'000'000.0)));
    }
    state.counters["envelopeBytes"] = static_cast<double>(preferences.data(deliveryKey)->size());
}

void deliveryWriteOnDisk(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    SqlitePreferenceStore preferences(folder.filePath(QStringLiteral("preferences.sqlite3")),
                                      [] { return Date(780'000'000.0); });
    writeEnvelope(state, preferences);
}

void deliveryWriteInMemory(benchmark::State& state)
{
    InMemoryPreferenceStore preferences;
    writeEnvelope(state, preferences);
}

} // namespace

BENCHMARK(deliveryWriteOnDisk)->Arg(4'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(deliveryWriteInMemory)->Arg(4'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
