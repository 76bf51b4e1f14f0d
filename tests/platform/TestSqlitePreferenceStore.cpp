/*
 * Tests the store that keeps preferences in an SQLite file. Values must keep their kind across a
 * reopen, removals must last, the file and folder must be made only by a write and only for the
 * user, and writing a value that is already there must commit nothing. Reads must hold no lock and
 * must see another program's commits, rows of an unknown kind must trouble only their own key, and
 * a write refused under another program's lock must go through after askAgainNow. The raw SQL
 * helpers open their own connection, so they act on the file as a separate program.
 */
#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFileTesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Keeps the permission bits, the setuid, setgid and sticky bits included, and drops the file type;
// gives 0 when stat fails, so a missing path fails any mode check.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// SQLite counts every committed change in the file's header (bytes 24 to 27).
QByteArray changeCounter(const QString& path)
{
    // Reads the whole file on each call; a file shorter than 28 bytes gives a shorter or empty
    // array.
    return readFile(path).mid(24, 4);
}

// Runs SQL on the file as another program would.
void runSql(const QString& path, const char* sql)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &database), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(database, sql, nullptr, nullptr, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(database);
}

class SqlitePreferenceStoreTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The folder inside the temporary one is not made yet, so the store's first write must make
    // it.
    QString path() const { return folder.filePath(QStringLiteral("com.zentrel.Quorvane/preferences.sqlite3")); }
};

} // namespace

TEST_F(SqlitePreferenceStoreTest, ValuesKeepTheirKindAcrossARestart)
{
    // The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units in QString,
    // and the text carries characters a settings file would read as syntax.
    const QString text = QStringLiteral("  a,b; \"c\"\n\u00e9 \U0001F600 = [x] ; # not a comment");
    {
        auto store = openPreferences(path());
        // A fresh path with no file yet reads as absent.
        EXPECT_TRUE(store->value(QStringLiteral("Vigilet.delivery")).isAbsent());
        store->setData(QStringLiteral("Vigilet.delivery"), everyByte());
        store->setData(QStringLiteral("Vigilet.empty"), QByteArray());
        store->setString(QStringLiteral("Vigilet.oauthClientID.google"), text);
        store->setString(QStringLiteral("Vigilet.blank"), QString());
        store->setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), true);
        store->setBool(QStringLiteral("Vigilet.off"), false);
    }

    const auto reader = openPreferences(path());
    EXPECT_EQ(reader->value(QStringLiteral("Vigilet.delivery")), PreferenceValue::data(everyByte()));
    // Empty data and empty text stay distinct kinds after the reopen.
    EXPECT_EQ(reader->value(QStringLiteral("Vigilet.empty")), PreferenceValue::data(QByteArray()));
    EXPECT_EQ(reader->value(QStringLiteral("Vigilet.oauthClientID.google")), PreferenceValue::text(text));
    EXPECT_EQ(reader->value(QStringLiteral("Vigilet.blank")), PreferenceValue::text(QString()));
    EXPECT_EQ(reader->boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), true);
    EXPECT_EQ(reader->boolean(QStringLiteral("Vigilet.off")), false);
    EXPECT_TRUE(reader->value(QStringLiteral("Vigilet.missing")).isAbsent());
    // Text is never handed out as data.
    EXPECT_EQ(reader->data(QStringLiteral("Vigilet.oauthClientID.google")), std::nullopt);
}

TEST_F(SqlitePreferenceStoreTest, RemovedKeysAreGoneAfterARestart)
{
    {
        auto store = openPreferences(path());
        store->setData(QStringLiteral("Vigilet.settings"), QByteArrayLiteral("{}"));
        store->setString(QStringLiteral("Vigilet.other"), QStringLiteral("kept"));
        store->remove(QStringLiteral("Vigilet.settings"));
        // Removing a key that was never set must not throw.
        store->remove(QStringLiteral("Vigilet.never"));
    }
    const auto reader = openPreferences(path());
    EXPECT_TRUE(reader->value(QStringLiteral("Vigilet.settings")).isAbsent());
    EXPECT_EQ(reader->string(QStringLiteral("Vigilet.other")), QStringLiteral("kept"));
}

TEST_F(SqlitePreferenceStoreTest, TheFileIsTheUsersOwnAndMadeOnlyByAWrite)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    const QString expected = folder.filePath(QStringLiteral("config/com.zentrel.Quorvane/preferences.sqlite3"));
    // The default path is read from the environment at call time, and the variable is restored
    // before the store is opened at the path given to it.
    EXPECT_EQ(SqlitePreferenceStore::defaultFilePath(), expected);
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);

    auto store = openPreferences(expected);
    EXPECT_TRUE(store->value(QStringLiteral("Vigilet.flag")).isAbsent());
    // Opening the store and reading must not create the file.
    EXPECT_FALSE(QFile::exists(expected));
    store->setBool(QStringLiteral("Vigilet.flag"), true);
    // The folder must be 0700 and the file 0600.
    EXPECT_EQ(modeOf(QFileInfo(expected).absolutePath()), 0700u);
    EXPECT_EQ(modeOf(expected), 0600u);
    // Nothing is left beside it once the write is done.
    EXPECT_EQ(folderEntries(QFileInfo(expected).absolutePath()), QStringList{QStringLiteral("preferences.sqlite3")});
}

TEST_F(SqlitePreferenceStoreTest, TheSameValueAgainCostsNoDiskWrite)
{
    auto store = openPreferences(path());
    store->setData(QStringLiteral("Vigilet.delivery"), QByteArrayLiteral("one"));
    // Taken after the first write, which changes the file.
    const QByteArray counter = changeCounter(path());
    // Writing the same value again, and removing a missing key, must each leave the counter as it
    // was.
    store->setData(QStringLiteral("Vigilet.delivery"), QByteArrayLiteral("one"));
    store->remove(QStringLiteral("Vigilet.missing"));
    EXPECT_EQ(changeCounter(path()), counter);
    // The same bytes as text are another value.
    store->setString(QStringLiteral("Vigilet.delivery"), QStringLiteral("one"));
    EXPECT_NE(changeCounter(path()), counter);
    EXPECT_EQ(store->value(QStringLiteral("Vigilet.delivery")), PreferenceValue::text(QStringLiteral("one")));
}

// Statements are kept for reuse once done with: a kept one must hold no lock on the file and
// must read the file afresh, with the key it is given this time.
TEST_F(SqlitePreferenceStoreTest, ReadsLeaveTheFileUnlockedAndSeeAnotherProgramsChange)
{
    auto store = openPreferences(path());
    store->setString(QStringLiteral("Vigilet.a"), QStringLiteral("first"));
    store->setString(QStringLiteral("Vigilet.b"), QStringLiteral("other"));
    EXPECT_EQ(store->value(QStringLiteral("Vigilet.a")), PreferenceValue::text(QStringLiteral("first")));
    // Another program takes the file for itself without waiting: it fails if anything of ours
    // is still reading.
    runSql(path(), "BEGIN EXCLUSIVE; UPDATE preferences SET value = 'second' WHERE key = 'Vigilet.a'; COMMIT;");
    // The kept statement must read the other program's commit and not a cached answer.
    EXPECT_EQ(store->value(QStringLiteral("Vigilet.a")), PreferenceValue::text(QStringLiteral("second")));
    // Bound to key b this time, not to the a it was last given.
    EXPECT_EQ(store->value(QStringLiteral("Vigilet.b")), PreferenceValue::text(QStringLiteral("other")));
    store->setString(QStringLiteral("Vigilet.b"), QStringLiteral("changed"));
    // After our write, an exclusive transaction must still be possible, so the write left no lock
    // or open transaction behind.
    runSql(path(), "BEGIN EXCLUSIVE; COMMIT;");
    EXPECT_EQ(openPreferences(path())->value(QStringLiteral("Vigilet.b")),
              PreferenceValue::text(QStringLiteral("changed")));
}

TEST_F(SqlitePreferenceStoreTest, AValueOfAnUnknownKindIsThatKeysTroubleAlone)
{
    openPreferences(path())->setString(QStringLiteral("Vigilet.other"), QStringLiteral("fine"));
    // Each row breaks the rules differently: a kind name the store does not know, data that is
    // NULL, a flag of 2, text cast from raw bytes, and a kind stored as a blob.
    runSql(path(), "INSERT INTO preferences VALUES ('Vigilet.number', 'number', 7);"
                   "INSERT INTO preferences VALUES ('Vigilet.nulldata', 'data', NULL);"
                   "INSERT INTO preferences VALUES ('Vigilet.flagtwo', 'flag', 2);"
                   "INSERT INTO preferences VALUES ('Vigilet.badtext', 'text', CAST(X'FF41' AS TEXT));"
                   "INSERT INTO preferences VALUES ('Vigilet.blobtype', X'00', X'00');");

    auto store = openPreferences(path());
    for (const char* key :
         {"Vigilet.number", "Vigilet.nulldata", "Vigilet.flagtwo", "Vigilet.badtext", "Vigilet.blobtype"})
        EXPECT_EQ(store->value(QString::fromLatin1(key)), PreferenceValue::otherType()) << key;
    // The bad rows do not make the store as a whole unreadable.
    EXPECT_FALSE(store->isUnreadable());
    EXPECT_EQ(store->string(QStringLiteral("Vigilet.other")), QStringLiteral("fine"));

    // Writing that key replaces its row and nothing else.
    store->setData(QStringLiteral("Vigilet.number"), QByteArrayLiteral("{}"));
    const auto reader = openPreferences(path());
    EXPECT_EQ(reader->data(QStringLiteral("Vigilet.number")), QByteArrayLiteral("{}"));
    EXPECT_EQ(reader->value(QStringLiteral("Vigilet.flagtwo")), PreferenceValue::otherType());
    EXPECT_EQ(reader->string(QStringLiteral("Vigilet.other")), QStringLiteral("fine"));
}

// A use that found the file held by another program is followed by a short pause in which the
// file is not asked again. The last try as the program ends is followed by nothing: it asks the
// file at once, and a file let go just before takes what waited.
TEST_F(SqlitePreferenceStoreTest, AskingAgainNowTakesAFileLetGoInThePauseAfterALock)
{
    auto store = openPreferences(path());
    store->setBool(QStringLiteral("Vigilet.before"), true);
    {
        // While the holder lives, the write is refused and the read answers busy instead of
        // absent.
        ExclusiveLockHolder other(path());
        ASSERT_TRUE(other.isLocked());
        EXPECT_THROW(store->setBool(QStringLiteral("Vigilet.waiting"), true), PreferenceWriteError);
        EXPECT_TRUE(store->value(QStringLiteral("Vigilet.before")).isBusy());
    }
    // Ends the pause that followed the refused use; the holder let go at the end of the block, so
    // the write below reaches the file at once.
    store->askAgainNow();
    store->setBool(QStringLiteral("Vigilet.waiting"), true);
    // A fresh store finds the key, so the write after askAgainNow reached the file.
    EXPECT_EQ(openPreferences(path())->boolean(QStringLiteral("Vigilet.waiting")), true);
}
