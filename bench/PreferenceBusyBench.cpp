// What a preferences file that another program keeps locked costs the program: how long the
// stores wait for it when they are built at start, how long a later read again takes while the
// lock is still held (within the pause after a busy read, and after it), and how long the first
// read takes once the lock has gone. The lock is held by a child process in the middle of a
// large change with a small cache, the way a tool writing the file would hold it.

#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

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

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");

// A child process that holds the file's exclusive lock until release().
class LockHolder {
public:
    explicit LockHolder(const QString& path)
    {
        int locked[2];
        int release[2];
        if (::pipe(locked) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            sqlite3* database = nullptr;
            char done = 0;
            if (sqlite3_open(QFile::encodeName(path).constData(), &database) == SQLITE_OK
                && sqlite3_exec(database,
                                "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                                "CREATE TABLE filler (value); INSERT INTO filler VALUES (randomblob(400000));",
                                nullptr, nullptr, nullptr)
                    == SQLITE_OK)
                done = 1;
            [[maybe_unused]] const ssize_t sent = ::write(locked[1], &done, 1);
            [[maybe_unused]] const ssize_t received = ::read(release[0], &done, 1);
            sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(database);
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        m_release = release[1];
        char done = 0;
        m_locked = ::read(locked[0], &done, 1) == 1 && done == 1;
        ::close(locked[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool isLocked() const { return m_locked; }

    void release()
    {
        if (m_child <= 0)
            return;
        ::close(m_release);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = 0;
    }

private:
    pid_t m_child = 0;
    int m_release = -1;
    bool m_locked = false;
};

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
        LockHolder other(path);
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
        LockHolder other(path);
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
        auto other = std::make_unique<LockHolder>(path);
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
