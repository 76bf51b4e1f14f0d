/*
 * Tests the store that keeps preferences in a settings file. Each value must keep its kind when
 * read back by the store and by a copy that has never parsed the file, removals must last, and the
 * default path must follow XDG_CONFIG_HOME. Each write must replace the file through a new inode,
 * a failed write must throw PreferenceWriteError and leave memory and file as they were, a file
 * that cannot be parsed must never be rewritten, and an empty lock file must be cleared. Each test
 * gets its own temporary folder from the fixture.
 */
#include "platform/SettingsFilePreferenceStore.h"

#include "platform/PreferenceFileTesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace quorvane;
using quorvane::testing::readFile;
using quorvane::testing::reopenedCopy;

namespace {

// Returns 0 when stat fails, which is why the write test asserts the first inode is non-zero
// before comparing: two failures would otherwise compare equal.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_ino;
}

// Lowers the largest file this process may write, and puts the old limit back.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
    // error instead of killing the test process; only the soft limit is changed, the hard one
    // stays.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The old limit goes back before the old handler, so writes are no longer limited by the time
    // SIGXFSZ can again end the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // Not copyable, so the saved limit and handler are put back exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int) = nullptr;
};

// All 256 byte values from 0 to 255 in order, NUL included, so the data comes back only if the
// store keeps raw bytes untouched.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

class SettingsFilePreferenceStoreTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The "prefs" folder does not exist at first; tests that write the file themselves make it,
    // the others leave it to the store's first write.
    QString path() const { return folder.filePath(QStringLiteral("prefs/Quorvane.conf")); }
};

} // namespace

TEST_F(SettingsFilePreferenceStoreTest, ValuesKeepTheirTypeAcrossARestart)
{
    SettingsFilePreferenceStore store(path());
    store.setData(QStringLiteral("Vigilet.delivery"), everyByte());
    store.setData(QStringLiteral("Vigilet.empty"), QByteArray());
    // Leading spaces, separators, quotes, a newline, a non-ASCII letter and "@@" are all
    // characters a settings file could give a meaning of its own.
    store.setString(QStringLiteral("Vigilet.oauthClientID.google"), QStringLiteral("  a,b; \"c\"\n\u00e9 @@x"));
    // Text that reads like stored bytes must come back as text of type QString, and data() must
    // refuse it.
    store.setString(QStringLiteral("Vigilet.looksLikeData"), QStringLiteral("@ByteArray(abc)"));
    store.setString(QStringLiteral("Vigilet.blank"), QString());
    store.setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), true);
    store.setBool(QStringLiteral("Vigilet.off"), false);

    // The store itself, and the same bytes read through a file this process has never parsed, as
    // the next start would read them.
    const auto check = [](const PreferenceStoring& reader) {
        EXPECT_EQ(reader.data(QStringLiteral("Vigilet.delivery")), everyByte());
        // An empty array has no contents to check, so only its type tells data apart from text.
        EXPECT_EQ(reader.value(QStringLiteral("Vigilet.empty")).typeId(), QMetaType::QByteArray);
        EXPECT_EQ(reader.string(QStringLiteral("Vigilet.oauthClientID.google")),
                  QStringLiteral("  a,b; \"c\"\n\u00e9 @@x"));
        EXPECT_EQ(reader.value(QStringLiteral("Vigilet.looksLikeData")).typeId(), QMetaType::QString);
        EXPECT_EQ(reader.string(QStringLiteral("Vigilet.blank")), QString());
        EXPECT_EQ(reader.boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), true);
        EXPECT_EQ(reader.boolean(QStringLiteral("Vigilet.off")), false);
        // A key never written reads as an invalid QVariant, not as an empty string or false.
        EXPECT_FALSE(reader.value(QStringLiteral("Vigilet.missing")).isValid());
        EXPECT_EQ(reader.data(QStringLiteral("Vigilet.looksLikeData")), std::nullopt);
    };
    check(store);
    check(*reopenedCopy(path(), folder));
}

TEST_F(SettingsFilePreferenceStoreTest, RemovedKeysAreGoneAfterARestart)
{
    SettingsFilePreferenceStore store(path());
    store.setData(QStringLiteral("Vigilet.settings"), QByteArrayLiteral("{}"));
    store.setString(QStringLiteral("Vigilet.other"), QStringLiteral("kept"));
    store.remove(QStringLiteral("Vigilet.settings"));

    const auto reader = reopenedCopy(path(), folder);
    EXPECT_FALSE(reader->value(QStringLiteral("Vigilet.settings")).isValid());
    EXPECT_EQ(reader->string(QStringLiteral("Vigilet.other")), QStringLiteral("kept"));
}

TEST_F(SettingsFilePreferenceStoreTest, DefaultFileLiesInTheUsersConfigurationFolder)
{
    // isNull tells an unset variable from one set to empty, so the restore below unsets it rather
    // than setting it empty.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    const QString expected = folder.filePath(QStringLiteral("config/com.zentrel.Quorvane/Quorvane.conf"));
    EXPECT_EQ(SettingsFilePreferenceStore::defaultFilePath(), expected);

    // Built without a path, the store uses defaultFilePath, and the file must appear by the first
    // write.
    SettingsFilePreferenceStore store;
    store.setBool(QStringLiteral("Vigilet.flag"), true);
    EXPECT_TRUE(QFile::exists(expected));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(SettingsFilePreferenceStoreTest, EveryWriteReplacesTheFileAsAWhole)
{
    SettingsFilePreferenceStore store(path());
    store.setData(QStringLiteral("Vigilet.delivery"), QByteArrayLiteral("one"));
    const ino_t first = inodeOf(path());
    store.setData(QStringLiteral("Vigilet.delivery"), QByteArrayLiteral("two"));
    const ino_t second = inodeOf(path());
    store.remove(QStringLiteral("Vigilet.delivery"));
    const ino_t third = inodeOf(path());

    // A new inode each time: the file is written aside and renamed over the old one, never
    // truncated in place, so a crash leaves one whole version or the other.
    ASSERT_NE(first, 0u);
    // Each write must land in a file made anew and renamed into place, so the path's inode changes
    // with each one, the removal included.
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // Nothing is left beside it: no temporary copy, no lock file.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("prefs"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Quorvane.conf")});
}

TEST_F(SettingsFilePreferenceStoreTest, AFailedWriteIsReportedAndChangesNothing)
{
    SettingsFilePreferenceStore store(path());
    store.setData(QStringLiteral("Vigilet.settings"), QByteArrayLiteral("before"));
    store.setString(QStringLiteral("Vigilet.other"), QStringLiteral("before"));

    // A file size limit makes every write fail the way a full disk does, even for root, while
    // the file stays readable.
    auto limit = std::make_unique<FileSizeLimit>(1);
    // Gives the error a write threw, or an empty optional when it returned normally; any other
    // exception passes through to the test.
    const auto failure = [](const auto& write) {
        try {
            write();
        } catch (const PreferenceWriteError& error) {
            return std::optional(error);
        }
        return std::optional<PreferenceWriteError>();
    };
    EXPECT_EQ(failure([&] { store.setData(QStringLiteral("Vigilet.settings"), QByteArrayLiteral("after")); }),
              PreferenceWriteError::writeFailed());
    EXPECT_EQ(failure([&] { store.setBool(QStringLiteral("Vigilet.new"), true); }), PreferenceWriteError::writeFailed());
    EXPECT_EQ(failure([&] { store.remove(QStringLiteral("Vigilet.other")); }), PreferenceWriteError::writeFailed());
    // Memory still holds what the file holds.
    EXPECT_EQ(store.data(QStringLiteral("Vigilet.settings")), QByteArrayLiteral("before"));
    // A refused write of a new key must not leave it set in memory either.
    EXPECT_FALSE(store.value(QStringLiteral("Vigilet.new")).isValid());
    EXPECT_EQ(store.string(QStringLiteral("Vigilet.other")), QStringLiteral("before"));

    // Once writes work again, the next one must not carry the failed ones along.
    limit.reset();
    store.setString(QStringLiteral("Vigilet.later"), QStringLiteral("written"));

    // The fresh reader shows the file holds the old values plus the later one, and none of the
    // three refused writes.
    const auto reader = reopenedCopy(path(), folder);
    EXPECT_EQ(reader->data(QStringLiteral("Vigilet.settings")), QByteArrayLiteral("before"));
    EXPECT_FALSE(reader->value(QStringLiteral("Vigilet.new")).isValid());
    EXPECT_EQ(reader->string(QStringLiteral("Vigilet.other")), QStringLiteral("before"));
    EXPECT_EQ(reader->string(QStringLiteral("Vigilet.later")), QStringLiteral("written"));
}

TEST_F(SettingsFilePreferenceStoreTest, AFileThatCannotBeReadIsNeverRewritten)
{
    // A section header QSettings cannot parse: a rewrite would keep only what it understood.
    QDir().mkpath(folder.filePath(QStringLiteral("prefs")));
    // The readable key before the broken header lets the store answer for that key while the file
    // as a whole counts as unreadable.
    const QByteArray original = QByteArrayLiteral("[General]\nVigilet.other=kept\n[[broken\nx=1\n");
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }

    SettingsFilePreferenceStore store(path());
    EXPECT_EQ(store.string(QStringLiteral("Vigilet.other")), QStringLiteral("kept"));
    // Returning normally is itself the failure; the error must be unreadableFile, not writeFailed.
    try {
        store.setData(QStringLiteral("Vigilet.settings"), QByteArrayLiteral("{}"));
        ADD_FAILURE() << "the write went through";
    } catch (const PreferenceWriteError& error) {
        EXPECT_EQ(error, PreferenceWriteError::unreadableFile());
    }
    EXPECT_FALSE(store.value(QStringLiteral("Vigilet.settings")).isValid());
    // Byte for byte as written, so the store did not rewrite even what it understood.
    EXPECT_EQ(readFile(path()), original);
}

TEST_F(SettingsFilePreferenceStoreTest, AnEmptyLockLeftByAKilledWriterIsCleared)
{
    // Killed after creating the lock file and before writing its holder into it.
    QDir().mkpath(folder.filePath(QStringLiteral("prefs")));
    // The lock sits beside the file under its name plus ".lock".
    const QString lock = path() + QStringLiteral(".lock");
    {
        // Opening for writing creates the file empty, and it is closed at the end of the block, as
        // a killed writer would leave it.
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    SettingsFilePreferenceStore store(path());
    // Building the store alone clears the empty lock, before any write asks for it.
    EXPECT_FALSE(QFile::exists(lock));
    store.setBool(QStringLiteral("Vigilet.flag"), true);
    EXPECT_EQ(reopenedCopy(path(), folder)->boolean(QStringLiteral("Vigilet.flag")), true);
}
