// What a preferences file that another program keeps locked costs the program: how long the
// stores wait for it when they are built at start, how long a later read again takes while the
// lock is still held (within the pause after a busy read, and after it), and how long the first
// read takes once the lock has gone. The lock is held by a child process in the middle of a
// large change with a small cache, the way a tool writing the file would hold it.

#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "support/SqliteLockHolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using quorvane::testing::ExclusiveLockHolder;

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");

std::unique_ptr<SqlitePreferenceStore> openPreferences(const QString& path)
{
    return std::make_unique<SqlitePreferenceStore>(path, [] { return Date(780'000'000.0); });
}

// A preferences file with a value in each store.
QString seeded(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
    auto preferences = openPreferences(path);
    SettingsStore(*preferences, settingsKey).save(NotifierSettings::defaults());
    const MeetingIdentity meeting(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("event"), Date(1000));
    DeliveryStore(*preferences, deliveryKey).confirmDelivery(meeting, Date(1), Date(2));
    return path;
}

struct Stores {
    explicit Stores(PreferenceStoring& preferences)
        : settings(preferences, settingsKey), exclusions(preferences, exclusionsKey), delivery(preferences, deliveryKey)
    {
    }
    void readAgain()
    {
        settings.readAgainIfBusy();
        exclusions.readAgainIfBusy();
        delivery.readAgainIfBusy();
    }
    bool busy() const
    {
        return settings.readState().isUnreadable() || exclusions.readState().isUnreadable()
               || delivery.readState().isUnreadable();
    }
    SettingsStore settings;
    ExclusionStore exclusions;
    DeliveryStore delivery;
};

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The three stores built on a locked file, as at start.
void openWhileLocked(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    const QString path = seeded(folder);
    for (auto _ : state) {
        ExclusiveLockHolder other(path);
        if (!other.isLocked()) {
            state.SkipWithError("the lock could not be taken");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        auto preferences = openPreferences(path);
        Stores stores(*preferences);
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (!stores.busy())
            state.SkipWithError("the stores read a locked file");
    }
}

// The stores read again while the lock is still held: at once after the busy read (within the
// pause) or once the pause has passed (the range: milliseconds waited before).
void readAgainWhileLocked(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    const QString path = seeded(folder);
    for (auto _ : state) {
        ExclusiveLockHolder other(path);
        auto preferences = openPreferences(path);
        Stores stores(*preferences);
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        stores.readAgain();
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (!stores.busy())
            state.SkipWithError("the stores read a locked file");
    }
}

// The first read again once the lock has gone (after the pause), which finds everything.
void readAgainAfterTheLockGoes(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    const QString path = seeded(folder);
    for (auto _ : state) {
        auto other = std::make_unique<ExclusiveLockHolder>(path);
        auto preferences = openPreferences(path);
        Stores stores(*preferences);
        other.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        const auto start = std::chrono::steady_clock::now();
        stores.readAgain();
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (stores.busy())
            state.SkipWithError("the stores stayed busy after the lock went");
    }
}

} // namespace

BENCHMARK(openWhileLocked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(readAgainWhileLocked)->Arg(0)->Arg(2100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(readAgainAfterTheLockGoes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
