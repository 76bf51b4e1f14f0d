// The preference file under the faults a user's machine can give it: a full disk, folders and
// files the program may not write or read, damage on disk, a journal left by a killed writer.
// Each row checks what the store answers, what it leaves on disk and what the next start reads:
// every write lands whole or throws with nothing changed, preferences that cannot be read read
// unreadable (never absent), are never written over, and a reset keeps them aside.

#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"
#include "support/UnderSanitizers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

using Values = QList<std::pair<QString, PreferenceValue>>;
using Problems = QStringList;

const QString asideName = QStringLiteral("preferences.sqlite3.damaged-20260304T050607Z");

QByteArray noise(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// What the seeded file holds: small values, a flag, a text, and delivery data large enough to
// take many pages.
Values seededValues()
{
    return {
        {QStringLiteral("Vigilet.settings"),
         PreferenceValue::data(R"({"schemaVersion":2,"payload":{"alertLeadTime":300}})")},
        {QStringLiteral("Vigilet.delivery"), PreferenceValue::data(noise(200'000, 7))},
        {QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), PreferenceValue::flag(true)},
        {QStringLiteral("Vigilet.oauthClientID.google"), PreferenceValue::text(QStringLiteral("client \u00e9"))},
    };
}

void put(PreferenceStoring& store, const QString& key, const PreferenceValue& value)
{
    if (const auto data = value.data())
        store.setData(key, *data);
    else if (const auto text = value.text())
        store.setString(key, *text);
    else if (const auto flag = value.flag())
        store.setBool(key, *flag);
    else
        store.remove(key);
}

Problems differences(const PreferenceStoring& store, const Values& expected, const QString& when)
{
    Problems problems;
    for (const auto& [key, value] : expected) {
        const PreferenceValue read = store.value(key);
        if (!(read == value))
            problems << QStringLiteral("%1: %2 reads %3, expected %4")
                            .arg(when, key, read.debugDescription(), value.debugDescription());
    }
    return problems;
}

// Runs a check in a child process, which may change what only it should live with (its user, its
// limits), and gives the problems it found.
Problems inChildProcess(const std::function<Problems()>& check)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {QStringLiteral("no pipe")};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        QByteArray report;
        try {
            report = check().join(QLatin1Char('\n')).toUtf8();
        } catch (const Error& error) {
            report = "the check threw " + error.debugDescription().toUtf8();
        }
        for (qsizetype sent = 0; sent < report.size();) {
            const ssize_t count =
                ::write(pipeEnds[1], report.constData() + sent, static_cast<size_t>(report.size() - sent));
            if (count <= 0)
                ::_exit(3);
            sent += count;
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, count);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Problems problems;
    if (!report.isEmpty())
        problems = QString::fromUtf8(report).split(QLatin1Char('\n'));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems << QStringLiteral("the check in a child process ended with status %1").arg(status);
    return problems;
}

// Runs a check in a child process as the user nobody, where file modes apply as they do to a
// user (the tests run as root, whom modes do not stop).
Problems asNobody(const std::function<Problems()>& check)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return {QStringLiteral("there is no user nobody")};
    return inChildProcess([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return Problems{QStringLiteral("could not become nobody")};
        return check();
    });
}

void chownTo(const QString& path, const char* user)
{
    const passwd* owner = ::getpwnam(user);
    ASSERT_TRUE(owner);
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid), 0) << path.toStdString();
}

void chmodTo(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A writer killed in the middle of a transaction whose changes no longer fitted its cache: part
// of the change is already in the file, and the journal beside it holds what it replaced.
void leaveHotJournal(const QString& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* database = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK)
            ::_exit(2);
        const int code =
            sqlite3_exec(database,
                         "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                         "UPDATE preferences SET value = randomblob(300000) WHERE key = 'Vigilet.delivery';"
                         "UPDATE preferences SET value = 'changed' WHERE key = 'Vigilet.oauthClientID.google';",
                         nullptr, nullptr, nullptr);
        ::_exit(code == SQLITE_OK ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
}

// A preferences file holding the seeded values, in a folder of its own.
struct SeededPreferences {
    QTemporaryDir root;
    QString folder() const { return root.filePath(QStringLiteral("com.zentrel.Quorvane")); }
    QString path() const { return folder() + QStringLiteral("/preferences.sqlite3"); }

    SeededPreferences()
    {
        // Others may pass through, as they may through a home folder.
        chmodTo(root.path(), 0755);
        auto store = openPreferences(path());
        for (const auto& [key, value] : seededValues())
            put(*store, key, value);
    }
};

class PreferenceFaultsTest : public ::testing::Test, protected SeededPreferences {};

// A write of each kind, each of which must throw (the given error, when one is given).
Problems everyWriteRefused(PreferenceStoring& store, const QString& when,
                           const std::optional<PreferenceWriteError>& expected)
{
    Problems problems;
    const std::function<void()> writes[] = {
        [&] { store.setData(QStringLiteral("Vigilet.settings"), "{}"); },
        [&] { store.setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), false); },
        [&] { store.remove(QStringLiteral("Vigilet.delivery")); },
    };
    for (const auto& write : writes) {
        try {
            write();
            problems << when + QStringLiteral(": a write went through");
        } catch (const PreferenceWriteError& error) {
            if (expected && !(error == *expected))
                problems << when + QStringLiteral(": ") + error.debugDescription();
        }
    }
    return problems;
}

// Every way of looking at and changing preferences that cannot be read: all of it must say so,
// and nothing may touch the file.
Problems unreadableEverywhere(const QString& path)
{
    Problems problems;
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList entries = folderEntries(folder);
    const QByteArray bytes = readFile(path);
    for (int start = 0; start < 2; ++start) {
        const auto store = openPreferences(path);
        const QString when = start == 0 ? QStringLiteral("at start") : QStringLiteral("after a restart");
        if (!store->isUnreadable())
            problems << when + QStringLiteral(": the store reads");
        for (const auto& key : {QStringLiteral("Vigilet.settings"), QStringLiteral("Vigilet.never")}) {
            if (!store->value(key).isUnreadable())
                problems << when + QStringLiteral(": %1 reads %2").arg(key, store->value(key).debugDescription());
        }
        try {
            store->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"));
            problems << when + QStringLiteral(": the flag read without a failure");
        } catch (const PreferenceReadError&) {
        }
        problems << everyWriteRefused(*store, when, std::nullopt);
    }
    if (readFile(path) != bytes)
        problems << QStringLiteral("the unreadable file changed");
    if (folderEntries(folder) != entries)
        problems << QStringLiteral("the folder changed: %1").arg(folderEntries(folder).join(QLatin1Char(' ')));
    return problems;
}

// A reset moves the unreadable file aside and starts afresh; the caller compares what was set
// aside with what was there.
Problems resetStartsAfresh(const QString& path)
{
    Problems problems;
    auto store = openPreferences(path);
    try {
        store->resetUnreadableStorage();
    } catch (const PreferenceWriteError& error) {
        return {QStringLiteral("the reset failed: ") + error.debugDescription()};
    }
    if (!store->value(QStringLiteral("Vigilet.settings")).isAbsent())
        problems << QStringLiteral("after the reset a key reads ")
                        + store->value(QStringLiteral("Vigilet.settings")).debugDescription();
    try {
        store->setData(QStringLiteral("Vigilet.exclusions"), "fresh");
    } catch (const PreferenceWriteError&) {
        problems << QStringLiteral("a fresh file could not be written");
    }
    const auto restarted = openPreferences(path);
    problems << differences(*restarted,
                            {{QStringLiteral("Vigilet.exclusions"), PreferenceValue::data("fresh")},
                             {QStringLiteral("Vigilet.settings"), PreferenceValue::absent()}},
                            QStringLiteral("after the reset and a restart"));
    // A second reset has nothing to do.
    restarted->resetUnreadableStorage();
    return problems;
}

struct DamageCase {
    const char* name;
    std::function<void(const QString& path)> damage;
    // The check runs as nobody, where the damage is a matter of permissions.
    bool asNobody = false;
    // The companions that must move with the file.
    QStringList companions;
};

} // namespace

TEST(PreferenceFaults, PreferencesThatCannotBeReadAreNeverTakenForAbsentNorWrittenOver)
{
    // Acting as another user takes root, as does giving files to one.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody";
    const auto truncateTo = [](const QString& path, qint64 size) {
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
    };
    const DamageCase cases[] = {
        {.name = "file mode 000",
         .damage =
             [&](const QString& path) {
                 chownTo(QFileInfo(path).absolutePath(), "nobody");
                 chownTo(path, "nobody");
                 chmodTo(path, 0);
             },
         .asNobody = true},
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
        {.name = "replaced by a directory",
         .damage =
             [](const QString& path) {
                 ASSERT_TRUE(QFile::remove(path));
                 ASSERT_TRUE(QDir().mkpath(path));
                 writeFile(path + QStringLiteral("/inside"), "kept");
             }},
        // A file its user may only read cannot be rolled back, so its pages are half old, half new.
        {.name = "a hot journal that cannot be rolled back",
         .damage =
             [](const QString& path) {
                 leaveHotJournal(path);
                 chownTo(QFileInfo(path).absolutePath(), "nobody");
                 chownTo(path, "nobody");
                 chmodTo(path, 0400);
                 chownTo(path + QStringLiteral("-journal"), "nobody");
             },
         .asNobody = true,
         .companions = {QStringLiteral("-journal")}},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.name);
        const SeededPreferences seeded;
        const QString path = seeded.path();
        row.damage(path);
        QHash<QString, QByteArray> before;
        for (const QString& suffix : QStringList{QString()} + row.companions)
            before.insert(suffix, readFile(path + suffix));

        const auto check = [&] { return unreadableEverywhere(path) + resetStartsAfresh(path); };
        const Problems problems = row.asNobody ? asNobody(check) : check();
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
    chownTo(path(), "nobody");
    chmodTo(path(), 0);
    const Problems problems = asNobody([&] {
        // The folder is root's: nobody may not rename in it.
        Problems found;
        auto store = openPreferences(path());
        try {
            store->resetUnreadableStorage();
            found << QStringLiteral("the reset went through");
        } catch (const PreferenceWriteError&) {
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

TEST_F(PreferenceFaultsTest, AWriteWaitsBrieflyForAnotherProgramsLockThenFailsWithNothingChanged)
{
    auto store = openPreferences(path());
    // Another program in the middle of its own write: reading goes on, writing has to wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "BEGIN IMMEDIATE; UPDATE preferences SET value = X'00' WHERE key = 'Vigilet.settings';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(store->setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), false),
                 PreferenceWriteError);
    EXPECT_LT(waited.elapsed(), 5000);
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

TEST_F(PreferenceFaultsTest, AJournalLeftByAKilledWriterIsRolledBackAfterBothAreCopiedAside)
{
    const QByteArray before = readFile(path());
    leaveHotJournal(path());
    const QByteArray halfWritten = readFile(path());
    const QByteArray journal = readFile(path() + QStringLiteral("-journal"));
    ASSERT_NE(halfWritten, before) << "the killed writer changed nothing in the file";

    const auto store = openPreferences(path());
    const Problems problems = differences(*store, seededValues(), QStringLiteral("after the rollback"));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    const QString copy = QStringLiteral("preferences.sqlite3.before-recovery-20260304T050607Z");
    EXPECT_EQ(folderEntries(folder()),
              (QStringList{QStringLiteral("preferences.sqlite3"), copy, copy + QStringLiteral("-journal")}));
    EXPECT_EQ(readFile(folder() + QLatin1Char('/') + copy), halfWritten);
    EXPECT_EQ(readFile(folder() + QLatin1Char('/') + copy + QStringLiteral("-journal")), journal);
    store->setBool(QStringLiteral("Vigilet.flag"), true);
    EXPECT_EQ(openPreferences(path())->boolean(QStringLiteral("Vigilet.flag")), true);
}

TEST_F(PreferenceFaultsTest, ADamagedHotJournalIsCopiedAsideBeforeItIsPlayedIntoTheFile)
{
    leaveHotJournal(path());
    // Garbage at the start of the first page the journal holds, where the record's checksum does
    // not look: SQLite plays it into the file as it stands.
    const QString journalPath = path() + QStringLiteral("-journal");
    QByteArray journal = readFile(journalPath);
    const auto bigEndian = [&](qsizetype at) { return qFromBigEndian<quint32>(journal.constData() + at); };
    const qsizetype firstRecord = bigEndian(20); // the header takes one sector
    ASSERT_GT(journal.size(), firstRecord + 4 + 16);
    journal.replace(firstRecord + 4, 16, QByteArray(16, '\xee'));
    writeFile(journalPath, journal);
    const QByteArray halfWritten = readFile(path());

    {
        const auto store = openPreferences(path());
        EXPECT_TRUE(store->isUnreadable()) << "the damaged page did not reach the file";
        store->resetUnreadableStorage();
    }
    // What the rollback made of the file is set aside as damaged; the file and the journal as
    // they were before it are kept apart.
    const QString copy = folder() + QStringLiteral("/preferences.sqlite3.before-recovery-20260304T050607Z");
    EXPECT_EQ(readFile(copy), halfWritten);
    EXPECT_EQ(readFile(copy + QStringLiteral("-journal")), journal);
    EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1Char('/') + asideName));
}

TEST_F(PreferenceFaultsTest, OnlyTheLastFewCopiesBeforeARollbackAreKept)
{
    for (int crash = 1; crash <= 5; ++crash) {
        leaveHotJournal(path());
        const Problems problems =
            differences(*openPreferences(path()), seededValues(), QStringLiteral("after the rollback"));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    const QString copy = QStringLiteral("preferences.sqlite3.before-recovery-20260304T050607Z");
    QStringList expected{QStringLiteral("preferences.sqlite3")};
    for (const char* number : {"-3", "-4", "-5"})
        expected << copy + QLatin1String(number) << copy + QLatin1String(number) + QStringLiteral("-journal");
    EXPECT_EQ(folderEntries(folder()), expected);
}

TEST_F(PreferenceFaultsTest, PruningTheCopiesRemovesOnlyTheFilesTheProgramMade)
{
    // Things that carry the copies' prefix but were not made by the program, older than any
    // copy it makes: links to a file, to a folder and to nothing, a link where a copy's journal
    // would be, and files whose names only begin like a copy's.
    const QString prefix = folder() + QStringLiteral("/preferences.sqlite3.before-recovery-");
    const QString target = root.filePath(QStringLiteral("target"));
    writeFile(target, "the user's own file");
    writeFile(prefix + QStringLiteral("20200101T000000Z"), "a regular copy");
    const QStringList links{QStringLiteral("20000101T000000Z"), QStringLiteral("20000101T000000Z-2"),
                            QStringLiteral("20000101T000000Z-3"), QStringLiteral("20200101T000000Z-journal")};
    ASSERT_TRUE(QFile::link(target, prefix + links[0]));
    ASSERT_TRUE(QFile::link(root.path(), prefix + links[1]));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nothing")), prefix + links[2]));
    ASSERT_TRUE(QFile::link(target, prefix + links[3]));
    const QStringList others{QStringLiteral("19990101T000000Z.txt"), QStringLiteral("notes")};
    for (const QString& other : others)
        writeFile(prefix + other, "kept");

    for (int crash = 1; crash <= 5; ++crash) {
        leaveHotJournal(path());
        const Problems problems =
            differences(*openPreferences(path()), seededValues(), QStringLiteral("after the rollback"));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }

    for (const QString& link : links)
        EXPECT_TRUE(QFileInfo(prefix + link).isSymLink()) << link.toStdString();
    for (const QString& other : others)
        EXPECT_EQ(readFile(prefix + other), QByteArray("kept")) << other.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("the user's own file"));
    // The program's own copies are pruned as ever: the last three pairs stay, and the regular
    // copy from before them went; the link beside it is no journal of the program's.
    EXPECT_FALSE(QFileInfo(prefix + QStringLiteral("20200101T000000Z")).exists());
    const QString copy = QStringLiteral("preferences.sqlite3.before-recovery-20260304T050607Z");
    for (const char* number : {"-3", "-4", "-5"}) {
        EXPECT_TRUE(QFileInfo(folder() + QLatin1Char('/') + copy + QLatin1String(number)).isFile()) << number;
        EXPECT_TRUE(
            QFileInfo(folder() + QLatin1Char('/') + copy + QLatin1String(number) + QStringLiteral("-journal")).isFile());
    }
    EXPECT_EQ(folderEntries(folder()).filter(QStringLiteral("20260304T050607Z")).size(), 6);
}

TEST(PreferenceFaults, AJournalThatCannotBeCopiedAsideIsNeverRolledBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody";
    // A configuration folder the user may not write, holding a file and a journal the user may:
    // no copy can be made beside them, so nothing may change them either.
    const SeededPreferences seeded;
    const QString path = seeded.path();
    const QString journal = path + QStringLiteral("-journal");
    leaveHotJournal(path);
    chmodTo(seeded.folder(), 0755);
    chownTo(path, "nobody");
    chownTo(journal, "nobody");
    const QByteArray halfWritten = readFile(path);
    const QByteArray journalBytes = readFile(journal);

    const Problems problems = asNobody([&] { return unreadableEverywhere(path); });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readFile(path), halfWritten);
    EXPECT_EQ(readFile(journal), journalBytes);

    // Once the folder may be written, the copy is made and the journal rolled back.
    chownTo(seeded.folder(), "nobody");
    const Problems writable = asNobody(
        [&] { return differences(*openPreferences(path), seededValues(), QStringLiteral("in a writable folder")); });
    EXPECT_TRUE(writable.isEmpty()) << writable.join(QLatin1Char('\n')).toStdString();
    const QString copy = seeded.folder() + QStringLiteral("/preferences.sqlite3.before-recovery-20260304T050607Z");
    EXPECT_EQ(readFile(copy), halfWritten);
    EXPECT_EQ(readFile(copy + QStringLiteral("-journal")), journalBytes);
}

TEST_F(PreferenceFaultsTest, ARollbackWhoseCopyDoesNotFitStillTakesPlace)
{
    const qint64 before = QFileInfo(path()).size();
    leaveHotJournal(path());
    // The killed writer grew the file; the rollback writes only below its old end.
    ASSERT_GT(QFileInfo(path()).size(), before + 8192);
    {
        FileSizeLimit full(static_cast<rlim_t>(before + 4096));
        const Problems problems =
            differences(*openPreferences(path()), seededValues(), QStringLiteral("after the rollback"));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(folderEntries(folder()), QStringList{QStringLiteral("preferences.sqlite3")});
}

// Another program opens the preferences and reads them, which rolls back a journal left beside
// them and deletes it.
void rollBackAsAnotherProgram(const QString& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* database = nullptr;
        const bool read =
            sqlite3_open(QFile::encodeName(path).constData(), &database) == SQLITE_OK
            && sqlite3_exec(database, "SELECT count(*) FROM preferences", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(database);
        ::_exit(read ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

// A plain copy for the copies before a rollback, failing as the program's own does.
int plainCopy(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        return ENOENT;
    return QFile::copy(from, to) ? 0 : EIO;
}

TEST_F(PreferenceFaultsTest, AJournalRolledBackByAnotherProgramBeforeItsCopyIsLookedAtAgain)
{
    leaveHotJournal(path());
    int calls = 0;
    SqlitePreferenceStore store(
        path(), [] { return preferenceTestNow(); },
        [&](const QString& from, const QString& to) {
            if (++calls == 1)
                rollBackAsAnotherProgram(path());
            return plainCopy(from, to);
        });

    EXPECT_FALSE(store.isUnreadable());
    const Problems problems = differences(store, seededValues(), QStringLiteral("after the rollback"));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    // The other program's rollback left nothing to copy.
    EXPECT_EQ(folderEntries(folder()), QStringList{QStringLiteral("preferences.sqlite3")});
    store.setBool(QStringLiteral("Vigilet.flag"), true);
    EXPECT_EQ(openPreferences(path())->boolean(QStringLiteral("Vigilet.flag")), true);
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
// through and no file is touched; once it passes they read as they are, and take writes.
Problems throughPassingFault(const PassingFaultCase& row, const QString& path)
{
    Problems problems;
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList entries = folderEntries(folder);
    const QByteArray bytes = readFile(path);
    const QByteArray journal = readFile(path + QStringLiteral("-journal"));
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
    if (row.passesAtOnce) {
        problems << differences(*store, seededValues(), QStringLiteral("through the fault"));
    } else {
        if (const PreferenceValue value = store->value(settingsKey); !value.isBusy())
            problems << QStringLiteral("while the fault lasts a value reads ") + value.debugDescription();
        if (store->isUnreadable())
            problems << QStringLiteral("while the fault lasts the preferences are taken for unreadable");
        try {
            store->boolean(onboardingKey);
            problems << QStringLiteral("while the fault lasts the flag read without a failure");
        } catch (const PreferenceReadError&) {
        }
        problems << everyWriteRefused(*store, QStringLiteral("while the fault lasts"),
                                      PreferenceWriteError::writeFailed());
        // Nothing to set aside: the file is fine.
        store->resetUnreadableStorage();
        if (fault.sqliteFaultPut && fault.sqlite.failed() == 0)
            problems << QStringLiteral("the fault never came");
        fault.lift();
        if (readFile(path) != bytes || readFile(path + QStringLiteral("-journal")) != journal)
            problems << QStringLiteral("the file or its journal changed while the fault lasted");
        if (folderEntries(folder) != entries)
            problems << QStringLiteral("the folder changed while the fault lasted: ")
                            + folderEntries(folder).join(QLatin1Char(' '));
        const QDeadlineTimer deadline(20000);
        while (store->value(settingsKey).isBusy() && !deadline.hasExpired())
            QThread::msleep(10);
    }
    if (fault.sqliteFaultPut && fault.sqlite.failed() == 0)
        problems << QStringLiteral("the fault never came");
    fault.lift();
    problems << differences(*store, seededValues(), QStringLiteral("once the fault passed"));
    if (store->isUnreadable())
        problems << QStringLiteral("once the fault passed the preferences are taken for unreadable");
    try {
        store->setBool(QStringLiteral("Vigilet.flag"), true);
        if (openPreferences(path)->boolean(QStringLiteral("Vigilet.flag")) != true)
            problems << QStringLiteral("a write once the fault passed did not last");
    } catch (const PreferenceWriteError& error) {
        problems << QStringLiteral("a write once the fault passed failed: ") + error.debugDescription();
    }
    if (row.hotJournal) {
        // Rolled back once the fault passed, after both files were copied aside as they were.
        const QString copy = folder + QStringLiteral("/preferences.sqlite3.before-recovery-20260304T050607Z");
        if (readFile(copy) != bytes || readFile(copy + QStringLiteral("-journal")) != journal)
            problems << QStringLiteral("the copies before the rollback are not the file and its journal");
    }
    return problems;
}

SqliteFileFault sqliteFault(SqliteFileStep step, int result, int systemError, int skip = 0, int times = -1)
{
    return {.step = step, .result = result, .systemError = systemError, .skip = skip, .times = times};
}

} // namespace

TEST(PreferenceFaults, AFaultThatPassesIsTriedAgainAndNeverTakenForDamage)
{
    // At each step of opening and reading the file, SQLite's and the program's own, a failure of
    // the system or the device of the moment. Each row runs in a child process of its own, where
    // its limits and SQLite's file layer stay.
    const auto atSqlite = [](SqliteFileFault fault) {
        return [fault](PassingFault& put) {
            put.sqlite.put(fault);
            put.sqliteFaultPut = true;
        };
    };
    const auto atCopy = [](int error, bool journal) {
        return [error, journal](PassingFault& put) {
            put.copyError = error;
            put.copyOfJournal = journal;
        };
    };
    const auto noDescriptors = [](PassingFault& put) { put.useUpDescriptors(); };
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
