// How the preferences file answers while something else is in its way: nothing waits on a lock,
// each use says what kept it from the file, and a file that cannot be read for minutes is offered
// for a reset, or read again once it can be.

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

// Another connection in this process that keeps its transaction open until it goes.
class OpenTransaction {
public:
    OpenTransaction(const QString& path, const char* sql)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_database);
        m_began = sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OpenTransaction()
    {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_database);
    }
    bool began() const { return m_began; }

private:
    sqlite3* m_database = nullptr;
    bool m_began = false;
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
                const bool refused = entry.writes || (obstruction.blocksReads && entry.readsOpenFile);
                ASSERT_EQ(health->trouble().has_value(), refused);
                if (refused)
                    EXPECT_EQ(health->trouble()->kind, PreferenceFileTrouble::Kind::locked);
                EXPECT_FALSE(health->isLasting());
            }
            // The first use that gets through ends the spell.
            const QDeadlineTimer deadline(20000);
            while (store->value(settingsKey).isBusy() && !deadline.hasExpired())
                QThread::msleep(10);
            EXPECT_FALSE(health->trouble().has_value());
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
    ASSERT_TRUE(health->trouble().has_value());
    EXPECT_EQ(health->trouble()->description(), QStringLiteral("Another program is holding the preferences file"));
}

TEST_F(PreferenceFileHealthTest, AFileThatCannotBeReadForMinutesIsOfferedForResetAndReadAgainOnceItCan)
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
        for (const bool passes : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (passes ? ", then passes" : ", then is reset"));
            SetUp();
            SqliteFileFaults layer;
            layer.put(row.fault);
            ManualClock clock;
            auto health = std::make_shared<PreferenceFileHealth>(clock.clock());
            auto store = open(health);
            SettingsStore settings(*store, settingsKey);
            EXPECT_TRUE(settings.readState().isBusy());
            ASSERT_TRUE(health->trouble().has_value());
            EXPECT_EQ(health->trouble()->description(), row.description);
            EXPECT_FALSE(store->isUnreadable()) << "a passing fault taken for damage at once";

            clock.now += PreferenceFileHealth::lastingAfter;
            settings.readAgainIfBusy();
            EXPECT_EQ(settings.readState(),
                      PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage()));
            EXPECT_TRUE(store->isUnreadable());
            if (passes) {
                layer.lift();
                const QDeadlineTimer deadline(20000);
                while (!(settings.readState().kind() == PersistenceReadState::Kind::loaded) && !deadline.hasExpired()) {
                    QThread::msleep(10);
                    settings.readAgainIfBusy();
                }
                EXPECT_TRUE((settings.readState().kind() == PersistenceReadState::Kind::loaded));
                EXPECT_FALSE(health->trouble().has_value());
            } else {
                // The user confirms the reset once the device takes writes again.
                layer.lift();
                settings.recoverUnreadableData();
                EXPECT_TRUE((settings.readState().kind() == PersistenceReadState::Kind::loaded));
                EXPECT_FALSE(store->isUnreadable());
            }
        }
    }
}

TEST(PreferenceFileHealth, ASpellIsToldOnceItLastsAndEndsAtTheFirstSuccess)
{
    ManualClock clock;
    PreferenceFileHealth health(clock.clock());
    int changes = 0;
    QObject::connect(&health, &PreferenceFileHealth::changed, [&] { ++changes; });
    const PreferenceFileTrouble full{.kind = PreferenceFileTrouble::Kind::diskFull, .systemError = ENOSPC};
    health.noteFailure(full);
    EXPECT_EQ(changes, 1);
    clock.now += PreferenceFileHealth::lastingAfter - std::chrono::seconds(1);
    health.noteFailure(full);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(health.isLasting());
    clock.now += std::chrono::seconds(1);
    health.noteFailure(full);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(health.isLasting());
    EXPECT_FALSE(health.cannotBeRead()) << "a full disk still lets the file be read";
    EXPECT_EQ(health.trouble()->description(), QStringLiteral("The disk that holds the preferences file is full"));
    health.noteSuccess();
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(health.trouble().has_value());
    // A new spell starts its own count.
    health.noteFailure(full);
    EXPECT_FALSE(health.isLasting());
}
