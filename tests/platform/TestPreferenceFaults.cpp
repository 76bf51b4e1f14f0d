// The preference file under the faults a user's machine can give it: a full disk, folders and
// files the program may not write, damage on disk, a lock, a fault that passes. Each row checks
// what the store answers, what it leaves on disk and what the next start reads: every write lands
// whole or throws with nothing changed, damaged preferences read unreadable (never absent), are
// never written over, and a reset keeps them aside.

#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFaultTesting.h"
#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"
#include "support/UnderSanitizers.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <random>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Damage the bytes show. A file or folder this user may not reach is no damage: its table is in
// TestPreferenceFileAccess.
struct DamageCase {
    const char* name;
    std::function<void(const QString& path)> damage;
    // The companions that must move with the file.
    QStringList companions;
};

} // namespace

TEST(PreferenceFaults, PreferencesThatCannotBeReadAreNeverTakenForAbsentNorWrittenOver)
{
    const auto truncateTo = [](const QString& path, qint64 size) {
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
    };
    const DamageCase cases[] = {
        {.name = "truncated inside its data pages",
         .damage = [&](const QString& path) { truncateTo(path, QFileInfo(path).size() / 2 + 1000); }},
        {.name = "garbage bytes",
         .damage = [](const QString& path) { writeFile(path, noise(QFileInfo(path).size(), 11)); }},
        // Damage that the first pages do not show: found by the check at opening, not later.
        {.name = "garbage inside one data page",
         .damage =
             [](const QString& path) {
                 QByteArray bytes = readFile(path);
                 const qsizetype page = bytes.size() / 4096 / 2 * 4096;
                 bytes.replace(page, 4096, noise(4096, 17));
                 writeFile(path, bytes);
             }},
        {.name = "a valid header over garbage pages",
         .damage =
             [](const QString& path) {
                 const QByteArray bytes = readFile(path);
                 writeFile(path, bytes.left(100) + noise(bytes.size() - 100, 13));
             }},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.name);
        const SeededPreferences seeded;
        const QString path = seeded.path();
        row.damage(path);
        QHash<QString, QByteArray> before;
        for (const QString& suffix : QStringList{QString()} + row.companions)
            before.insert(suffix, readFile(path + suffix));

        const Problems problems = unreadableEverywhere(path) + resetStartsAfresh(path);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

        // Set aside whole and kept, companions included, under one name.
        const QString aside = seeded.folder() + QLatin1Char('/') + asideName;
        for (const QString& suffix : QStringList{QString()} + row.companions)
            EXPECT_EQ(readFile(aside + suffix), before.value(suffix)) << "set aside: " << suffix.toStdString();
        EXPECT_EQ(folderEntries(seeded.folder()).filter(QStringLiteral(".damaged-")).size(), 1 + row.companions.size())
            << folderEntries(seeded.folder()).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(PreferenceFaultsTest, AResetThatCannotMoveTheFileAsideChangesNothing)
{
    // Acting as another user takes root, as does giving files to one.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody";
    chmodTo(folder(), 0755);
    writeFile(path(), noise(QFileInfo(path()).size(), 11));
    chownTo(path(), "nobody");
    const Problems problems = asNobody([&] {
        // The folder is root's: nobody may not rename in it, and is told so.
        Problems found;
        auto store = openPreferences(path());
        try {
            store->resetUnreadableStorage();
            found << QStringLiteral("the reset went through");
        } catch (const PreferenceWriteError& error) {
            if (!error.trouble() || error.trouble()->kind != PreferenceFileTrouble::Kind::accessRefused
                || error.trouble()->place != folder())
                found << QStringLiteral("the reset failed without its cause");
        }
        if (!store->isUnreadable() || !store->value(QStringLiteral("Vigilet.settings")).isUnreadable())
            found << QStringLiteral("the store reads after a failed reset");
        return found;
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folderEntries(folder()), QStringList{QStringLiteral("preferences.sqlite3")});
}

TEST(PreferenceFaults, WritesThatCannotLandThrowAndChangeNothing)
{
    // Acting as another user takes root, as does giving files to one.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody";
    struct WriteFaultCase {
        const char* name;
        std::function<void(const SeededPreferences&)> fault;
    };
    const WriteFaultCase cases[] = {
        // The folder stays root's and only the file is nobody's: no journal can be made beside it.
        {"read-only folder",
         [](const SeededPreferences& seeded) {
             chmodTo(seeded.folder(), 0755);
             chownTo(seeded.path(), "nobody");
         }},
        {"read-only file",
         [](const SeededPreferences& seeded) {
             chownTo(seeded.folder(), "nobody");
             chownTo(seeded.path(), "nobody");
             chmodTo(seeded.path(), 0400);
         }},
    };
    for (const WriteFaultCase& row : cases) {
        SCOPED_TRACE(row.name);
        const SeededPreferences seeded;
        const QString path = seeded.path();
        row.fault(seeded);
        const QByteArray bytes = readFile(path);
        const Problems problems = asNobody([&] {
            auto store = openPreferences(path);
            Problems found = differences(*store, seededValues(), QStringLiteral("before writing"));
            found << everyWriteRefused(*store, QStringLiteral("writing"), PreferenceWriteError::writeFailed());
            found << differences(*store, seededValues(), QStringLiteral("after the failed writes"));
            if (store->isUnreadable())
                found << QStringLiteral("a failed write made the preferences unreadable");
            return found;
        });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(folderEntries(seeded.folder()), QStringList{QStringLiteral("preferences.sqlite3")});
        const Problems restarted =
            differences(*openPreferences(path), seededValues(), QStringLiteral("after a restart"));
        EXPECT_TRUE(restarted.isEmpty()) << restarted.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PreferenceFaultsTest, OnAFullDiskEveryWriteLandsWholeOrChangesNothing)
{
    // Writes of every size under limits from just past the header to just past the file: each
    // either lands, or throws and leaves the value as it was, in this process and the next.
    const qint64 fileSize = QFileInfo(path()).size();
    int failed = 0;
    int landed = 0;
    for (const qint64 limit : {qint64(1024), qint64(8192), fileSize, fileSize + 4096, fileSize + 300'000}) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        Values expected = seededValues();
        const auto expect = [&](const QString& key, const PreferenceValue& value) {
            for (auto& [storedKey, storedValue] : expected) {
                if (storedKey == key) {
                    storedValue = value;
                    return;
                }
            }
            expected.append({key, value});
        };
        const Values writes = {
            {QStringLiteral("Vigilet.settings"), PreferenceValue::data(R"({"schemaVersion":2,"payload":{}})")},
            {QStringLiteral("Vigilet.delivery"), PreferenceValue::data(noise(260'000, static_cast<unsigned>(limit)))},
            {QStringLiteral("Vigilet.exclusions"), PreferenceValue::data(noise(6'000, 3))},
            {QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), PreferenceValue::flag(false)},
            {QStringLiteral("Vigilet.oauthClientID.google"), PreferenceValue::absent()},
        };
        {
            auto store = openPreferences(path());
            FileSizeLimit small(static_cast<rlim_t>(limit));
            for (const auto& [key, value] : writes) {
                try {
                    put(*store, key, value);
                    expect(key, value);
                    ++landed;
                } catch (const PreferenceWriteError&) {
                    ++failed;
                }
                const Problems now = differences(*store, expected, QStringLiteral("in the writing process"));
                EXPECT_TRUE(now.isEmpty()) << now.join(QLatin1Char('\n')).toStdString();
            }
        }
        const auto restarted = openPreferences(path());
        EXPECT_FALSE(restarted->isUnreadable());
        const Problems after = differences(*restarted, expected, QStringLiteral("after a restart"));
        EXPECT_TRUE(after.isEmpty()) << after.join(QLatin1Char('\n')).toStdString();
        // Back to the seeded values for the next limit.
        for (const auto& [key, value] : seededValues())
            put(*restarted, key, value);
        restarted->remove(QStringLiteral("Vigilet.exclusions"));
    }
    // Both paths were taken.
    EXPECT_GT(failed, 3);
    EXPECT_GT(landed, 3);
}

TEST(PreferenceFaults, AFileDamagedWhileTheProgramRunsIsNeverWrittenOver)
{
    struct RunningDamageCase {
        const char* name;
        std::function<void(const QString& path)> damage;
    };
    const RunningDamageCase cases[] = {
        {"garbage written into it", [](const QString& path) { writeFile(path, noise(QFileInfo(path).size(), 19)); }},
        {"replaced by a file of garbage",
         [](const QString& path) {
             writeFile(path + QStringLiteral(".new"), noise(9000, 23));
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         }},
    };
    for (const RunningDamageCase& row : cases) {
        SCOPED_TRACE(row.name);
        const SeededPreferences seeded;
        const auto store = openPreferences(seeded.path());
        ASSERT_FALSE(store->isUnreadable());
        row.damage(seeded.path());
        const QByteArray damaged = readFile(seeded.path());

        const Problems problems = everyWriteRefused(*store, QStringLiteral("after the damage"), std::nullopt);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(store->value(QStringLiteral("Vigilet.settings")).isUnreadable());
        EXPECT_TRUE(store->isUnreadable());
        EXPECT_EQ(readFile(seeded.path()), damaged);
        EXPECT_EQ(folderEntries(seeded.folder()), QStringList{QStringLiteral("preferences.sqlite3")});

        store->resetUnreadableStorage();
        EXPECT_EQ(readFile(seeded.folder() + QLatin1Char('/') + asideName), damaged);
        store->setBool(QStringLiteral("Vigilet.flag"), true);
        EXPECT_EQ(openPreferences(seeded.path())->boolean(QStringLiteral("Vigilet.flag")), true);
    }
}

// The write fails at once rather than wait for the lock on the event loop: judged by SQLite's own
// sleeps for a lock, which a slow machine does not add, rather than by the time the write took.
TEST_F(PreferenceFaultsTest, AWriteMeetingAnotherProgramsLockFailsAtOnceWithNothingChanged)
{
    SqliteFileFaults layer;
    auto store = openPreferences(path());
    // Another program in the middle of its own write: reading goes on, writing has to wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "BEGIN IMMEDIATE; UPDATE preferences SET value = X'00' WHERE key = 'Vigilet.settings';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    EXPECT_THROW(store->setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), false),
                 PreferenceWriteError);
    EXPECT_EQ(layer.sleeps(), 0) << "the write waited for the other program's lock";
    const Problems whileLocked = differences(*store, seededValues(), QStringLiteral("while locked"));
    EXPECT_TRUE(whileLocked.isEmpty()) << whileLocked.join(QLatin1Char('\n')).toStdString();

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const Problems restarted = differences(*openPreferences(path()), seededValues(), QStringLiteral("after a restart"));
    EXPECT_TRUE(restarted.isEmpty()) << restarted.join(QLatin1Char('\n')).toStdString();
    store->setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), false);
    EXPECT_EQ(openPreferences(path())->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), false);
}

TEST_F(PreferenceFaultsTest, ALockHeldPastTheWaitReadsBusyNeverUnreadableAndPassesWithIt)
{
    // At opening, and at a read once the file is open: each time the store waits about a second,
    // then answers busy, keeps its hands off the file, and reads again once the lock is gone.
    for (const bool openFirst : {false, true}) {
        SCOPED_TRACE(openFirst ? "locked while open" : "locked at opening");
        const QByteArray before = readFile(path());
        std::unique_ptr<SqlitePreferenceStore> store;
        if (openFirst) {
            store = openPreferences(path());
            ASSERT_EQ(store->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), true);
        }
        ExclusiveLockHolder other(path());
        ASSERT_TRUE(other.isLocked());
        if (!store)
            store = openPreferences(path());

        EXPECT_TRUE(store->value(QStringLiteral("Vigilet.settings")).isBusy());
        EXPECT_FALSE(store->isUnreadable());
        EXPECT_THROW(store->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), PreferenceReadError);
        const Problems refused =
            everyWriteRefused(*store, QStringLiteral("while locked"), PreferenceWriteError::writeFailed());
        EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
        // Nothing to set aside: the file is fine.
        store->resetUnreadableStorage();

        other.release();
        EXPECT_EQ(readFile(path()), before);
        EXPECT_EQ(folderEntries(folder()), QStringList{QStringLiteral("preferences.sqlite3")});
        const QDeadlineTimer deadline(20000);
        while (store->value(QStringLiteral("Vigilet.settings")).isBusy() && !deadline.hasExpired())
            QThread::msleep(10);
        const Problems problems = differences(*store, seededValues(), QStringLiteral("after the lock went"));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(store->isUnreadable());
        store->setBool(QStringLiteral("Vigilet.flag"), true);
        EXPECT_EQ(openPreferences(path())->boolean(QStringLiteral("Vigilet.flag")), true);
        store->remove(QStringLiteral("Vigilet.flag"));
    }
}

namespace {

// The fault of one row: put in before the store reads, lifted when the row says it has passed.
struct PassingFault {
    SqliteFileFaults sqlite;
    bool sqliteFaultPut = false;
    // The error number the copies before a rollback fail with (0: they work), and which file's.
    int copyError = 0;
    bool copyOfJournal = false;
    std::optional<rlimit> descriptors;

    // Lets the process open no file beyond those it has open now.
    void useUpDescriptors()
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        descriptors = limit;
        // The lowest free number is the one the next file would get.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    int copy(const QString& from, const QString& to) const
    {
        if (copyError != 0 && from.endsWith(QStringLiteral("-journal")) == copyOfJournal)
            return copyError;
        return plainCopy(from, to);
    }
    void lift()
    {
        sqlite.lift();
        copyError = 0;
        if (descriptors)
            ::setrlimit(RLIMIT_NOFILE, &*descriptors);
        descriptors.reset();
    }
};

struct PassingFaultCase {
    const char* name;
    std::function<void(PassingFault&)> put;
    // The store has opened and read the file before the fault comes.
    bool openBefore = false;
    // A killed writer left a journal beside the file, to be rolled back once the fault passes.
    bool hotJournal = false;
    // The fault passes within the tries made at once, so the read answers right away.
    bool passesAtOnce = false;
    // The process itself runs out of descriptors. The sanitizers' own runtime needs some to check
    // a call (a pipe to test memory, /proc to find a stack) and stops the child where the program
    // would go on, so a sanitized build leaves these rows to the plain one; the injected
    // EMFILE rows stand for them there.
    bool limitsTheProcess = false;
};

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString onboardingKey = QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2");

// While the fault lasts the preferences read busy, nothing is taken for damage, no write goes
// through and no file is touched.
// The file, its journal and its folder as they were before the fault came.
struct FilesBeforeFault {
    QStringList entries;
    QByteArray bytes;
    QByteArray journal;
};

Problems whilePassingFaultLasts(SqlitePreferenceStore& store, PassingFault& fault, const QString& path,
                                const FilesBeforeFault& before)
{
    Problems problems;
    const QString folder = QFileInfo(path).absolutePath();
    if (const PreferenceValue value = store.value(settingsKey); !value.isBusy())
        problems << QStringLiteral("while the fault lasts a value reads ") + value.debugDescription();
    if (store.isUnreadable())
        problems << QStringLiteral("while the fault lasts the preferences are taken for unreadable");
    try {
        store.boolean(onboardingKey);
        problems << QStringLiteral("while the fault lasts the flag read without a failure");
    } catch (const PreferenceReadError&) {
    }
    problems << everyWriteRefused(store, QStringLiteral("while the fault lasts"), PreferenceWriteError::writeFailed());
    // Nothing to set aside: the file is fine.
    store.resetUnreadableStorage();
    if (fault.sqliteFaultPut && fault.sqlite.failed() == 0)
        problems << QStringLiteral("the fault never came");
    fault.lift();
    if (readFile(path) != before.bytes || readFile(path + QStringLiteral("-journal")) != before.journal)
        problems << QStringLiteral("the file or its journal changed while the fault lasted");
    if (folderEntries(folder) != before.entries)
        problems << QStringLiteral("the folder changed while the fault lasted: ")
                        + folderEntries(folder).join(QLatin1Char(' '));
    const QDeadlineTimer deadline(20000);
    while (store.value(settingsKey).isBusy() && !deadline.hasExpired())
        QThread::msleep(10);
    return problems;
}

// Once the fault passed the preferences read as they are, and take writes; a journal left
// beside them was rolled back after both files were copied aside as they were.
Problems oncePassingFaultPassed(SqlitePreferenceStore& store, const QString& path, const FilesBeforeFault& before,
                                bool hotJournal)
{
    Problems problems = differences(store, seededValues(), QStringLiteral("once the fault passed"));
    if (store.isUnreadable())
        problems << QStringLiteral("once the fault passed the preferences are taken for unreadable");
    try {
        store.setBool(QStringLiteral("Vigilet.flag"), true);
        if (openPreferences(path)->boolean(QStringLiteral("Vigilet.flag")) != true)
            problems << QStringLiteral("a write once the fault passed did not last");
    } catch (const PreferenceWriteError& error) {
        problems << QStringLiteral("a write once the fault passed failed: ") + error.debugDescription();
    }
    const QString copy =
        QFileInfo(path).absolutePath() + QStringLiteral("/preferences.sqlite3.before-recovery-20260304T050607Z");
    if (hotJournal && (readFile(copy) != before.bytes || readFile(copy + QStringLiteral("-journal")) != before.journal))
        problems << QStringLiteral("the copies before the rollback are not the file and its journal");
    return problems;
}

Problems throughPassingFault(const PassingFaultCase& row, const QString& path)
{
    Problems problems;
    const FilesBeforeFault before{.entries = folderEntries(QFileInfo(path).absolutePath()),
                                  .bytes = readFile(path),
                                  .journal = readFile(path + QStringLiteral("-journal"))};
    PassingFault fault;
    std::unique_ptr<SqlitePreferenceStore> store;
    const auto open = [&] {
        store = std::make_unique<SqlitePreferenceStore>(
            path, [] { return preferenceTestNow(); },
            [&](const QString& from, const QString& to) { return fault.copy(from, to); });
    };
    if (row.openBefore) {
        open();
        problems << differences(*store, seededValues(), QStringLiteral("before the fault"));
    }
    row.put(fault);
    if (!store)
        open();
    if (row.passesAtOnce)
        problems << differences(*store, seededValues(), QStringLiteral("through the fault"));
    else
        problems << whilePassingFaultLasts(*store, fault, path, before);
    if (fault.sqliteFaultPut && fault.sqlite.failed() == 0)
        problems << QStringLiteral("the fault never came");
    fault.lift();
    return problems + oncePassingFaultPassed(*store, path, before, row.hotJournal);
}

SqliteFileFault sqliteFault(SqliteFileStep step, int result, int systemError, int skip = 0, int times = -1)
{
    return {.step = step, .result = result, .systemError = systemError, .skip = skip, .times = times};
}

std::function<void(PassingFault&)> atSqlite(SqliteFileFault fault)
{
    return [fault](PassingFault& put) {
        put.sqlite.put(fault);
        put.sqliteFaultPut = true;
    };
}

std::function<void(PassingFault&)> atCopy(int error, bool journal)
{
    return [error, journal](PassingFault& put) {
        put.copyError = error;
        put.copyOfJournal = journal;
    };
}

void noDescriptors(PassingFault& put)
{
    put.useUpDescriptors();
}

} // namespace

TEST(PreferenceFaults, AFaultThatPassesIsTriedAgainAndNeverTakenForDamage)
{
    // At each step of opening and reading the file, SQLite's and the program's own, a failure of
    // the system or the device of the moment. Each row runs in a child process of its own, where
    // its limits and SQLite's file layer stay.
    using Step = SqliteFileStep;
    const PassingFaultCase cases[] = {
        {.name = "too many open files in the program, opening the file",
         .put = atSqlite(sqliteFault(Step::openDatabase, SQLITE_CANTOPEN, EMFILE))},
        {.name = "too many open files in the system, opening the file",
         .put = atSqlite(sqliteFault(Step::openDatabase, SQLITE_CANTOPEN, ENFILE))},
        {.name = "an interrupted open, once",
         .put = atSqlite(sqliteFault(Step::openDatabase, SQLITE_CANTOPEN, EINTR, 0, 1)),
         .passesAtOnce = true},
        {.name = "no memory compiling the first statement",
         .put = atSqlite(sqliteFault(Step::readPage, SQLITE_NOMEM, ENOMEM))},
        {.name = "an I/O error in the middle of the check at opening",
         .put = atSqlite(sqliteFault(Step::readPage, SQLITE_IOERR_READ, EIO, 3))},
        {.name = "an I/O error looking for a journal",
         .put = atSqlite(sqliteFault(Step::lookForJournal, SQLITE_IOERR_ACCESS, EIO))},
        {.name = "an I/O error reading a value of the open file",
         .put = atSqlite(sqliteFault(Step::readPage, SQLITE_IOERR_READ, EIO)),
         .openBefore = true},
        {.name = "an I/O error reading a value of the open file, once",
         .put = atSqlite(sqliteFault(Step::readPage, SQLITE_IOERR_READ, EIO, 0, 1)),
         .openBefore = true,
         .passesAtOnce = true},
        {.name = "an I/O error taking the lock a read begins with",
         .put = atSqlite(sqliteFault(Step::lockFile, SQLITE_IOERR_LOCK, EIO)),
         .openBefore = true},
        {.name = "the process's descriptors used up, at opening", .put = noDescriptors, .limitsTheProcess = true},
        {.name = "the process's descriptors used up, looking at a journal to roll back",
         .put = noDescriptors,
         .hotJournal = true,
         .limitsTheProcess = true},
        {.name = "an I/O error copying the file before a rollback", .put = atCopy(EIO, false), .hotJournal = true},
        {.name = "too many open files copying the journal before a rollback",
         .put = atCopy(EMFILE, true),
         .hotJournal = true},
    };
    for (const PassingFaultCase& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.limitsTheProcess && underAddressSanitizer)
            continue;
        const SeededPreferences seeded;
        if (row.hotJournal)
            leaveHotJournal(seeded.path());
        const Problems problems = inChildProcess([&] { return throughPassingFault(row, seeded.path()); });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PreferenceFaultsTest, FilesThatLookOddButReadWorkNormally)
{
    // A folder that is a link to another place is followed.
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().rename(folder(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));
    {
        auto store = openPreferences(path());
        Problems problems = differences(*store, seededValues(), QStringLiteral("through a linked folder"));
        store->setString(QStringLiteral("Vigilet.linked"), QStringLiteral("yes"));
        problems << differences(*openPreferences(path()),
                                {{QStringLiteral("Vigilet.linked"), PreferenceValue::text("yes")}},
                                QStringLiteral("after a restart"));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QFileInfo(folder()).isSymLink());
        EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/preferences.sqlite3")).isFile());
    }

    // An empty file is an empty database: nothing is stored, and writing works.
    writeFile(path(), QByteArray());
    auto empty = openPreferences(path());
    EXPECT_FALSE(empty->isUnreadable());
    EXPECT_TRUE(empty->value(QStringLiteral("Vigilet.settings")).isAbsent());
    empty->setData(QStringLiteral("Vigilet.settings"), "{}");
    EXPECT_EQ(openPreferences(path())->data(QStringLiteral("Vigilet.settings")), QByteArray("{}"));
}
