// The journal a killed writer leaves beside the preference file: rolled back only after the
// file and the journal are copied aside as they were, the last few copies kept, and looked at
// again when another program rolls it back first.

#include "platform/PreferenceFaultTesting.h"
#include "platform/PreferenceFileTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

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

namespace {

// Every way of looking at and changing preferences the user may not reach for a refusal of the
// place named: reads answer busy and the place is told, writes are refused, no reset sets
// anything aside, and nothing touches the files.
Problems refusedEverywhere(const QString& path, const QString& place)
{
    Problems problems;
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList entries = folderEntries(folder);
    const QByteArray bytes = readFile(path);
    for (int start = 0; start < 2; ++start) {
        const QString when = start == 0 ? QStringLiteral("at start") : QStringLiteral("after a restart");
        const auto store = openPreferences(path);
        if (store->isUnreadable() || !store->value(QStringLiteral("Vigilet.settings")).isBusy())
            problems << when + QStringLiteral(": the settings read ")
                            + store->value(QStringLiteral("Vigilet.settings")).debugDescription();
        const auto& trouble = store->health()->trouble(PreferenceFileUse::reading);
        if (!trouble || trouble->kind != PreferenceFileTrouble::Kind::accessRefused || trouble->place != place)
            problems << when + QStringLiteral(": told ") + (trouble ? trouble->description() : QString());
        problems << everyWriteRefused(*store, when, PreferenceWriteError::writeFailed());
        if (store->resetUnreadableStorage())
            problems << when + QStringLiteral(": a reset set the file aside");
    }
    if (readFile(path) != bytes)
        problems << QStringLiteral("the file changed");
    if (folderEntries(folder) != entries)
        problems << QStringLiteral("the folder changed: %1").arg(folderEntries(folder).join(QLatin1Char(' ')));
    return problems;
}

} // namespace

TEST(PreferenceFaults, AJournalThatCannotBeCopiedAsideIsNeverRolledBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody";
    // A configuration folder the user may not write, holding a file and a journal the user may:
    // no copy can be made beside them, so nothing may change them either. The folder is what the
    // user is told to mend; nothing is taken for damage.
    const SeededPreferences seeded;
    const QString path = seeded.path();
    const QString journal = path + QStringLiteral("-journal");
    leaveHotJournal(path);
    chmodTo(seeded.folder(), 0755);
    chownTo(path, "nobody");
    chownTo(journal, "nobody");
    const QByteArray halfWritten = readFile(path);
    const QByteArray journalBytes = readFile(journal);

    const Problems problems = asNobody([&] { return refusedEverywhere(path, seeded.folder()); });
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
