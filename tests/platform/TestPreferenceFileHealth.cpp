// How the preferences file answers while something else is in its way: nothing waits on a lock,
// each use says what kept it from the file, the trouble of reads ends with a read and that of
// writes with a write, and a file that cannot be read for minutes is never offered for a reset:
// it is read again once it can be.

#include "platform/PreferenceFileHealth.h"
#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"
#include "platform/SqlitePreferenceStore.h"
#include "records/SettingsStore.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    PreferenceFileHealth::Clock clock()
    {
        return [this] { return now; };
    }
};

// Something in the file's way, as long as the holder lives; whether the store can still read.
struct Obstruction {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& path)> take;
    bool blocksReads;
};

const Obstruction obstructions[] = {
    {"a writer's exclusive lock",
     [](const QString& path) -> std::shared_ptr<void> {
         auto holder = std::make_shared<ExclusiveLockHolder>(path);
         EXPECT_TRUE(holder->isLocked());
         return holder;
     },
     true},
    {"a writer's change not yet committed",
     [](const QString& path) -> std::shared_ptr<void> {
         auto other = std::make_shared<OpenTransaction>(
             path, "BEGIN IMMEDIATE; UPDATE preferences SET value = X'00' WHERE key = 'Vigilet.other';");
         EXPECT_TRUE(other->began());
         return other;
     },
     false},
    {"a reader's open transaction",
     [](const QString& path) -> std::shared_ptr<void> {
         auto other = std::make_shared<OpenTransaction>(path, "BEGIN; SELECT count(*) FROM preferences;");
         EXPECT_TRUE(other->began());
         return other;
     },
     false},
};

// A use of the store: whether it writes, whether it reads the open file, and the call.
struct EntryPoint {
    const char* name;
    bool writes;
    std::function<void(SqlitePreferenceStore&)> use;
    bool readsOpenFile = true;
};

const EntryPoint entryPoints[] = {
    {"value", false, [](SqlitePreferenceStore& store) { store.value(settingsKey); }},
    {"isUnreadable", false, [](SqlitePreferenceStore& store) { store.isUnreadable(); }, false},
    {"setData", true, [](SqlitePreferenceStore& store) { store.setData(settingsKey, QByteArray("new")); }},
    {"setString", true, [](SqlitePreferenceStore& store) { store.setString(settingsKey, QStringLiteral("new")); }},
    {"setBool", true, [](SqlitePreferenceStore& store) { store.setBool(settingsKey, false); }},
    {"remove", true, [](SqlitePreferenceStore& store) { store.remove(settingsKey); }},
};

class PreferenceFileHealthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        auto store = openPreferences(path());
        SettingsStore(*store, settingsKey).save(NotifierSettings::defaults());
        store->setBool(QStringLiteral("Vigilet.other"), true);
    }
    QString path() const { return m_folder.filePath(QStringLiteral("preferences.sqlite3")); }
    std::unique_ptr<SqlitePreferenceStore> open(std::shared_ptr<PreferenceFileHealth> health)
    {
        return std::make_unique<SqlitePreferenceStore>(
            path(), [] { return preferenceTestNow(); }, [](const QString&, const QString&) { return EIO; },
            std::move(health));
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(PreferenceFileHealthTest, NoReadOrWriteWaitsForAnotherProgramAndEachSaysWhatStoodInItsWay)
{
    for (const Obstruction& obstruction : obstructions) {
        for (const EntryPoint& entry : entryPoints) {
            SCOPED_TRACE(std::string(entry.name) + " meeting " + obstruction.name);
            SqliteFileFaults layer;
            auto health = std::make_shared<PreferenceFileHealth>();
            auto store = open(health);
            ASSERT_TRUE(store->value(settingsKey).data().has_value());
            {
                const std::shared_ptr<void> held = obstruction.take(path());
                if (entry.writes) {
                    try {
                        entry.use(*store);
                        ADD_FAILURE() << "the write went through";
                    } catch (const PreferenceWriteError& error) {
                        ASSERT_TRUE(error.trouble().has_value());
                        EXPECT_EQ(error.trouble()->kind, PreferenceFileTrouble::Kind::locked);
                    }
                } else {
                    entry.use(*store);
                }
                EXPECT_EQ(layer.sleeps(), 0) << "the store waited for the lock on the event loop";
                const auto use = entry.writes ? PreferenceFileUse::writing : PreferenceFileUse::reading;
                const bool refused = entry.writes || (obstruction.blocksReads && entry.readsOpenFile);
                ASSERT_EQ(health->trouble(use).has_value(), refused);
                if (refused)
                    EXPECT_EQ(health->trouble(use)->kind, PreferenceFileTrouble::Kind::locked);
                EXPECT_FALSE(health->isLasting(use));
                // A read that gets through while the obstruction stays says nothing of writes.
                if (entry.writes && !obstruction.blocksReads) {
                    EXPECT_FALSE(store->value(settingsKey).isBusy());
                    EXPECT_TRUE(health->trouble(PreferenceFileUse::writing).has_value());
                }
            }
            // The first use of the same kind that gets through ends the spell: a read for reads, a
            // write that lands for writes.
            const QDeadlineTimer deadline(20000);
            const auto getsThrough = [&] {
                if (!entry.writes)
                    return !store->value(settingsKey).isBusy();
                try {
                    store->setBool(QStringLiteral("Vigilet.written"),
                                   !store->value(QStringLiteral("Vigilet.written")).flag().value_or(false));
                    return true;
                } catch (const PreferenceWriteError&) {
                    return false;
                }
            };
            while (!getsThrough() && !deadline.hasExpired())
                QThread::msleep(10);
            EXPECT_FALSE(health->hasTrouble());
        }
    }
}

TEST_F(PreferenceFileHealthTest, OpeningUnderALockDoesNotWaitForIt)
{
    SqliteFileFaults layer;
    ExclusiveLockHolder other(path());
    ASSERT_TRUE(other.isLocked());
    auto health = std::make_shared<PreferenceFileHealth>();
    auto store = open(health);
    EXPECT_TRUE(store->value(settingsKey).isBusy());
    EXPECT_EQ(layer.sleeps(), 0);
    ASSERT_TRUE(health->trouble(PreferenceFileUse::reading).has_value());
    EXPECT_EQ(health->trouble(PreferenceFileUse::reading)->description(),
              QStringLiteral("Another program is holding the preferences file"));
}

// However long reads fail for a reason of the moment, the file is not called unreadable: no reset
// is offered, a reset asked for anyway leaves it byte for byte, and it reads once it can.
TEST_F(PreferenceFileHealthTest, AFileThatCannotBeReadForMinutesIsNeverOfferedForResetAndIsReadOnceItCan)
{
    struct Row {
        const char* name;
        SqliteFileFault fault;
        QString description;
    };
    const Row rows[] = {
        {"reads fail with an I/O error",
         {.step = SqliteFileStep::readPage, .result = SQLITE_IOERR_READ, .systemError = EIO},
         QStringLiteral("The preferences file cannot be read: Input/output error")},
        {"the process is out of descriptors",
         {.step = SqliteFileStep::openDatabase, .result = SQLITE_CANTOPEN, .systemError = EMFILE},
         QStringLiteral("The preferences file cannot be read: Too many open files")},
    };
    for (const Row& row : rows) {
        for (const auto lasts : {std::chrono::seconds(150), std::chrono::seconds(600)}) {
            SCOPED_TRACE(std::string(row.name) + " for " + std::to_string(lasts.count()) + " s");
            SetUp();
            {
                auto writer = openPreferences(path());
                SettingsStore(*writer, settingsKey)
                    .save(NotifierSettings(600, std::nullopt, EligibilityMode::allTimedEvents, false, false));
            }
            const QByteArray before = readFile(path());
            SqliteFileFaults layer;
            layer.put(row.fault);
            ManualClock clock;
            auto health = std::make_shared<PreferenceFileHealth>(clock.clock());
            auto store = open(health);
            SettingsStore settings(*store, settingsKey);
            for (auto waited = std::chrono::seconds(0); waited <= lasts; waited += std::chrono::seconds(5)) {
                clock.now += std::chrono::seconds(5);
                settings.readAgainIfBusy();
                ASSERT_TRUE(settings.readState().isBusy());
                ASSERT_FALSE(store->isUnreadable()) << "a passing fault taken for damage";
            }
            EXPECT_TRUE(health->isLasting(PreferenceFileUse::reading));
            EXPECT_EQ(health->trouble(PreferenceFileUse::reading)->description(), row.description);
            // The fault passes just as a reset is asked for: nothing is set aside, nothing written.
            layer.lift();
            EXPECT_THROW(settings.recoverUnreadableData(), PersistenceStoreError);
            EXPECT_FALSE(store->resetUnreadableStorage());
            EXPECT_EQ(readFile(path()), before) << "the file was written over";
            clock.now += std::chrono::seconds(5);
            settings.readAgainIfBusy();
            ASSERT_EQ(settings.readState().kind(), PersistenceReadState::Kind::loaded);
            EXPECT_EQ(settings.settings().alertLeadTime(), 600);
            EXPECT_FALSE(health->hasTrouble());
        }
    }
}

// A file found damaged is judged again, from its bytes, when the user confirms its reset: one that
// reads by then (put back whole by another program) is read, never moved aside or written over;
// one still damaged is set aside byte for byte.
TEST_F(PreferenceFileHealthTest, AResetSetsAsideOnlyAFileThatIsStillDamagedAndWritesNothingOverOneThatReads)
{
    for (const bool putBack : {true, false}) {
        SCOPED_TRACE(putBack ? "put back whole before the reset" : "still damaged");
        SetUp();
        {
            auto writer = openPreferences(path());
            SettingsStore(*writer, settingsKey)
                .save(NotifierSettings(600, std::nullopt, EligibilityMode::allTimedEvents, false, false));
        }
        const QByteArray good = readFile(path());
        const QByteArray damaged = QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, 'x'));
        writeFile(path(), damaged);
        auto store = open(std::make_shared<PreferenceFileHealth>());
        SettingsStore settings(*store, settingsKey);
        ASSERT_TRUE(settings.readState().isUnreadable());
        if (putBack) {
            writeFile(path() + QStringLiteral(".new"), good);
            ASSERT_EQ(::rename(QFile::encodeName(path() + QStringLiteral(".new")).constData(),
                               QFile::encodeName(path()).constData()),
                      0);
        }
        settings.recoverUnreadableData();
        EXPECT_EQ(settings.readState().kind(), PersistenceReadState::Kind::loaded);
        const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                      .entryList({QStringLiteral("preferences.sqlite3.damaged-*")}, QDir::Files);
        if (putBack) {
            EXPECT_EQ(readFile(path()), good) << "a file that reads was written over";
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(settings.settings().alertLeadTime(), 600);
        } else {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first()), damaged);
            EXPECT_EQ(settings.settings(), NotifierSettings::defaults());
        }
        for (const QString& name : aside)
            QFile::remove(QFileInfo(path()).absolutePath() + QLatin1Char('/') + name);
    }
}

// Reads and writes each keep their own spell: a full disk refuses writes for minutes while every
// read gets through, and only a write that lands ends it.
TEST(PreferenceFileHealth, EachUseKeepsItsOwnSpellToldOnceItLastsAndEndedOnlyByItsOwnSuccess)
{
    ManualClock clock;
    PreferenceFileHealth health(clock.clock());
    int changes = 0;
    QObject::connect(&health, &PreferenceFileHealth::changed, [&] { ++changes; });
    const PreferenceFileTrouble full{.kind = PreferenceFileTrouble::Kind::diskFull, .systemError = ENOSPC};
    constexpr auto writing = PreferenceFileUse::writing;
    constexpr auto reading = PreferenceFileUse::reading;
    health.noteFailure(writing, full);
    EXPECT_EQ(changes, 1);
    clock.now += PreferenceFileHealth::lastingAfter - std::chrono::seconds(1);
    health.noteSuccess(reading);
    health.noteFailure(writing, full);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(health.isLasting(writing));
    clock.now += std::chrono::seconds(1);
    health.noteSuccess(reading);
    health.noteFailure(writing, full);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(health.isLasting(writing));
    EXPECT_FALSE(health.trouble(reading).has_value()) << "a full disk still lets the file be read";
    EXPECT_EQ(health.trouble(writing)->description(),
              QStringLiteral("The disk that holds the preferences file is full"));
    health.noteSuccess(writing);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(health.hasTrouble());
    // A new spell starts its own count.
    health.noteFailure(writing, full);
    EXPECT_FALSE(health.isLasting(writing));
}
