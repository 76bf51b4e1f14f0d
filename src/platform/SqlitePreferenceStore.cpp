#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFileFault.h"
#include "platform/PreferenceFileSetAside.h"

#include "records/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

const char* const selectValue = "SELECT type, value FROM preferences WHERE key = ?1";
const char* const createTable =
    "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)";
const char* const storeValue = "INSERT OR REPLACE INTO preferences (key, type, value) VALUES (?1, ?2, ?3)";
const char* const removeValue = "DELETE FROM preferences WHERE key = ?1";

// After a read found the file locked, how long further reads answer busy without looking: the
// stores read one key after another, and the lock seldom goes within a moment. Nothing waits for
// a lock: the event loop runs here, and another program may hold the file for minutes.
constexpr std::chrono::milliseconds busyPause(2000);

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0 || errno != ENOENT;
}

// Makes a rename or a new file in the folder durable.
bool syncFolder(const QString& folder)
{
    const int descriptor = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// A stored row as the preferences know it; any other shape is a value of a type they do not
// know, which belongs to its key alone.
PreferenceValue decodeRow(const SqliteDatabase::Statement& row)
{
    if (row.columnType(0) != SQLITE_TEXT)
        return PreferenceValue::otherType();
    const QByteArray type = row.columnBytes(0);
    const int storage = row.columnType(1);
    if (type == "data" && storage == SQLITE_BLOB)
        return PreferenceValue::data(row.columnBytes(1));
    if (type == "text" && storage == SQLITE_TEXT) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(row.columnBytes(1));
        if (decoder.hasError())
            return PreferenceValue::otherType();
        return PreferenceValue::text(std::move(text));
    }
    if (type == "flag" && storage == SQLITE_INTEGER) {
        const qint64 number = row.columnNumber(1);
        if (number == 0 || number == 1)
            return PreferenceValue::flag(number == 1);
    }
    return PreferenceValue::otherType();
}

// Where a file and the journal it is about to be rolled back from are copied to, as
// "<file>.before-recovery-<UTC time>[-<n>]" and the same with "-journal".
const QLatin1String recoveryCopyInfix(".before-recovery-");
// How many such pairs are kept; the oldest go first.
constexpr int keptRecoveryCopies = 3;

// SQLite's unix locking: a writer holds a write lock on this byte of the file from the moment
// it may start a journal until its transaction has ended.
constexpr off_t reservedLockByte = 0x40000001;

// Whether opening the file will have SQLite roll back the journal beside it.
enum class Rollback {
    notDue,
    due,
    // A look at the file or the journal failed for a passing reason (too many open files, an I/O
    // error): nothing is decided from it, and the file is looked at again later.
    unknown,
};

// What a failed look at the file or the journal before a rollback means: a refusal that lasts
// leaves the decision to SQLite, which fails to open the file then; a passing failure decides
// nothing.
Rollback failedLook(int error)
{
    return preferenceFileFault(error) == PreferenceFileFault::passing ? Rollback::unknown : Rollback::notDue;
}

// Whether the journal is hot: not empty and its header not zeroed (its first byte is not zero:
// a header zeroed in place ends a transaction in the "persist" journal mode, and a writer that
// has not synced its journal yet leaves it zeroed).
Rollback journalIsHot(const QString& journal)
{
    struct stat status {};
    if (::stat(encoded(journal).constData(), &status) != 0)
        return errno == ENOENT ? Rollback::notDue : failedLook(errno);
    if (!S_ISREG(status.st_mode) || status.st_size <= 0)
        return Rollback::notDue;
    const int descriptor = ::open(encoded(journal).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? Rollback::notDue : failedLook(errno);
    unsigned char first = 0;
    const ssize_t count = ::read(descriptor, &first, 1);
    const int error = errno;
    ::close(descriptor);
    if (count < 0)
        return failedLook(error);
    return count == 1 && first != 0 ? Rollback::due : Rollback::notDue;
}

// Whether another process holds the file's reserved lock: a journal of a transaction still under
// way is no one else's to play back.
Rollback reservedLockIsFree(const QString& path)
{
    // Asking about the lock takes a descriptor of the file, and closing it drops every lock this
    // process holds on the file; no connection of this store is open here, and the program is
    // the only one of its kind.
    const int database = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (database < 0)
        return failedLook(errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = reservedLockByte;
    lock.l_len = 1;
    const bool asked = ::fcntl(database, F_GETLK, &lock) == 0;
    const int error = errno;
    ::close(database);
    if (!asked)
        return failedLook(error);
    return lock.l_type == F_UNLCK ? Rollback::due : Rollback::notDue;
}

// Whether opening the file will have SQLite roll back the journal beside it, rewriting the file
// and deleting the journal. SQLite takes a journal for hot when it is hot (above), the file is
// not empty (beside an empty file a journal is only deleted) and no other process holds the
// file's reserved lock. It then plays back whatever the journal holds, damaged or stale as it
// may be. It can only do that when it may write both files; otherwise opening fails and both
// stay.
Rollback rollbackIsDue(const QString& path, const QString& journal, const struct stat& file)
{
    if (file.st_size <= 0)
        return Rollback::notDue;
    if (const Rollback hot = journalIsHot(journal); hot != Rollback::due)
        return hot;
    for (const QString& written : {path, journal}) {
        if (::faccessat(AT_FDCWD, encoded(written).constData(), R_OK | W_OK, AT_EACCESS) != 0)
            return failedLook(errno);
    }
    return reservedLockIsFree(path);
}

// The time and number in the name of such a copy ("-<n>" after the time, 1 without).
std::pair<QString, int> recoveryCopyOrder(const QString& name, qsizetype prefixSize)
{
    const QString rest = name.mid(prefixSize);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    return {rest.left(dash), dash < 0 ? 1 : rest.mid(dash + 1).toInt()};
}

// Whether the path names a regular file of this user itself, not a link (to a file or to
// nothing) nor anything else.
bool isOwnRegularFile(const QString& path)
{
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// Whether a name is one this program gives such a copy: the prefix, a UTC time and, for copies
// made within one second of each other, a number.
bool isRecoveryCopyName(const QString& name, const QString& prefix)
{
    static const QRegularExpression stamp(QStringLiteral("\\A[0-9]{8}T[0-9]{6}Z(-[1-9][0-9]{0,3})?\\z"));
    return name.startsWith(prefix) && stamp.match(QStringView(name).mid(prefix.size())).hasMatch();
}

// The copies made before earlier rollbacks, oldest first: regular files under the names this
// program gives them. A link or anything else that happens to carry the prefix is someone
// else's and is left alone.
QStringList recoveryCopies(const QString& folder, const QString& prefix)
{
    QStringList copies;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isRecoveryCopyName(entry, prefix) && isOwnRegularFile(folder + QLatin1Char('/') + entry))
            copies << entry;
    }
    std::sort(copies.begin(), copies.end(), [&](const QString& a, const QString& b) {
        return recoveryCopyOrder(a, prefix.size()) < recoveryCopyOrder(b, prefix.size());
    });
    return copies;
}

// Whether a copy failed only for want of room (a full disk, a quota, a file size limit).
bool isOutOfRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// How a copy aside before a rollback ended, and so what opening the file does next.
enum class CopyAside {
    // There was nothing to roll back, or both files are copied (or did not fit): open the file.
    done,
    // A file to copy went while it was being copied: another program opened the preferences and
    // rolled the journal back itself. Look at the file again.
    lookAgain,
    // The copy failed for a passing reason (an I/O error, too many open files): nothing was
    // touched, and the next read tries again.
    tryLater,
    // No copy can be made in the folder at all (one the user may not write): nothing was
    // touched, and the file cannot be opened without changing it.
    impossible,
};

// What a failed copy means for the rollback. A copy that does not fit (a full disk) does not
// hold the rollback up, which writes only within the file as it was.
CopyAside copyFailure(int error)
{
    if (isOutOfRoom(error))
        return CopyAside::done;
    if (error == ENOENT)
        return CopyAside::lookAgain;
    return preferenceFileFault(error) == PreferenceFileFault::passing ? CopyAside::tryLater : CopyAside::impossible;
}

// The name for a new copy: the first one no earlier copy took, or nothing when none is free.
std::optional<QString> freeRecoveryCopyName(const QString& folder, const QString& prefix, const QStringList& earlier,
                                            const QString& stamp)
{
    // Copies made within one second follow each other in number.
    int number = 1;
    if (!earlier.isEmpty()) {
        const auto [lastStamp, lastNumber] = recoveryCopyOrder(earlier.last(), prefix.size());
        if (lastStamp == stamp)
            number = lastNumber + 1;
    }
    for (; number <= 1000; ++number) {
        const QString copy =
            folder + QLatin1Char('/') + prefix + stamp + (number == 1 ? QString() : QStringLiteral("-%1").arg(number));
        if (!exists(copy) && !exists(copy + QLatin1String("-journal")))
            return copy;
    }
    return std::nullopt;
}

// The new copy stays, with the newest of the earlier ones.
void pruneRecoveryCopies(const QString& folder, const QStringList& earlier)
{
    for (qsizetype index = 0; index + keptRecoveryCopies - 1 < earlier.size(); ++index) {
        const QString old = folder + QLatin1Char('/') + earlier[index];
        if (isOwnRegularFile(old + QLatin1String("-journal")))
            ::unlink(encoded(old + QLatin1String("-journal")).constData());
        ::unlink(encoded(old).constData());
    }
}

// Before SQLite rolls a journal back into the file, both are copied aside as they are: the
// rollback rewrites the file from a journal that may be damaged or stale, and after it only the
// file as it left it would be there to judge or set aside. After a crash this is ordinary
// recovery, so only the last few copies are kept. Where no copy can be made in the folder at all,
// the file is not opened: SQLite would rewrite it from the journal first and only then fail to
// remove the journal, so the open would fail anyway, with the file already changed.
CopyAside copyAsideBeforeRollback(const QString& path, const struct stat& file, const Date& now,
                                  const SqlitePreferenceStore::FileCopier& copyFile, int& error)
{
    const QString journal = path + QLatin1String("-journal");
    switch (rollbackIsDue(path, journal, file)) {
    case Rollback::notDue:
        return CopyAside::done;
    case Rollback::unknown:
        // The system's reason for the look that failed, as far as it is still known.
        error = errno;
        return CopyAside::tryLater;
    case Rollback::due:
        break;
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString prefix = info.fileName() + recoveryCopyInfix;
    const QStringList earlier = recoveryCopies(folder, prefix);
    const QString stamp = now.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const auto copy = freeRecoveryCopyName(folder, prefix, earlier, stamp);
    if (!copy)
        return CopyAside::impossible;
    if (error = copyFile(path, *copy); error != 0)
        return copyFailure(error);
    if (error = copyFile(journal, *copy + QLatin1String("-journal")); error != 0) {
        ::unlink(encoded(*copy).constData());
        return copyFailure(error);
    }
    pruneRecoveryCopies(folder, earlier);
    syncFolder(folder);
    return CopyAside::done;
}

// How many times opening looks at the file again when other programs keep rolling journals back
// under it; past that it is tried again at a later read.
constexpr int fileLooks = 3;
// How many times in a row a use of the file is tried when it fails for a passing reason, before
// the preferences read busy.
constexpr int attemptsAtOnce = 3;

} // namespace

SqlitePreferenceStore::SqlitePreferenceStore(QString filePath, std::function<Date()> now)
    : SqlitePreferenceStore(std::move(filePath), std::move(now), copyFileDurably)
{
}

SqlitePreferenceStore::SqlitePreferenceStore(QString filePath, std::function<Date()> now, FileCopier copyAside,
                                             std::shared_ptr<PreferenceFileHealth> health)
    : m_filePath(std::move(filePath)), m_now(std::move(now)),
      m_copyAside(copyAside ? std::move(copyAside) : FileCopier(copyFileDurably)),
      m_health(health ? std::move(health) : std::make_shared<PreferenceFileHealth>())
{
    assertMainThread();
    reach(PreferenceFileUse::reading);
}

SqlitePreferenceStore::~SqlitePreferenceStore() = default;

QString SqlitePreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/com.zentrel.Quorvane/preferences.sqlite3");
}

SqlitePreferenceStore::Reach SqlitePreferenceStore::reach(PreferenceFileUse use,
                                                          const std::function<void()>& readStep) const
{
    if (m_unreadable)
        return Reach::unreadable;
    if (!m_database && m_busySince && m_health->now() - *m_busySince < busyPause) {
        // Not looked at again so soon; what stopped the last look stops this use too.
        noteTrouble(use, m_busyTrouble);
        return Reach::busy;
    }
    Attempt result;
    for (int attempt = 0; attempt < attemptsAtOnce; ++attempt) {
        result = attemptOnce(readStep);
        if (result.kind != Attempt::Kind::fault) {
            m_busySince.reset();
            // Opening the file says nothing of whether a read or a write gets through: only a
            // read that did ends the spell of reads.
            if (readStep)
                m_health->noteSuccess(PreferenceFileUse::reading);
            return result.kind == Attempt::Kind::done ? Reach::open : Reach::absent;
        }
        if (result.fault == PreferenceFileFault::damaged || result.fault == PreferenceFileFault::barred) {
            m_unreadable = true;
            return Reach::unreadable;
        }
        // A lock another program held for longer than the wait is not asked about again at once:
        // the wait was the time given to it.
        if (result.fault == PreferenceFileFault::locked)
            break;
    }
    // Whatever stopped it says nothing about the file: it is looked at again at a later use. The
    // trouble belongs to the use it stopped.
    m_busySince = m_health->now();
    m_busyTrouble = result.trouble;
    noteTrouble(use, m_busyTrouble);
    return Reach::busy;
}

void SqlitePreferenceStore::noteTrouble(PreferenceFileUse use, PreferenceFileTrouble trouble) const
{
    // A write stopped at opening the file is told as a write that failed.
    if (use == PreferenceFileUse::writing && trouble.kind == PreferenceFileTrouble::Kind::readFailed)
        trouble.kind = PreferenceFileTrouble::Kind::writeFailed;
    m_health->noteFailure(use, trouble);
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::attemptOnce(const std::function<void()>& readStep) const
{
    if (!m_database) {
        if (const Attempt opened = openFile(); opened.kind != Attempt::Kind::done)
            return opened;
    }
    if (!readStep)
        return {.kind = Attempt::Kind::done};
    try {
        readStep();
        return {.kind = Attempt::Kind::done};
    } catch (const SqliteError& error) {
        m_database.reset();
        return Attempt::stoppedBy(error);
    }
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::openFile() const
{
    for (int look = 0; look < fileLooks; ++look) {
        struct stat status {};
        if (::stat(encoded(m_filePath).constData(), &status) != 0) {
            // Only a file that is not there means nothing is stored; a folder that cannot be
            // searched may well hold one.
            if (errno == ENOENT)
                return {.kind = Attempt::Kind::absent};
            return Attempt::stoppedBy(preferenceFileFault(errno),
                                      preferenceFileTrouble(errno, PreferenceFileUse::reading));
        }
        if (!S_ISREG(status.st_mode))
            return Attempt::stoppedBy(PreferenceFileFault::barred);
        int error = 0;
        switch (copyAsideBeforeRollback(m_filePath, status, m_now(), m_copyAside, error)) {
        case CopyAside::done:
            return openChecked(status);
        case CopyAside::lookAgain:
            continue;
        case CopyAside::tryLater:
            return Attempt::stoppedBy(PreferenceFileFault::passing,
                                      preferenceFileTrouble(error, PreferenceFileUse::reading));
        case CopyAside::impossible:
            return Attempt::stoppedBy(PreferenceFileFault::barred);
        }
    }
    return Attempt::stoppedBy(PreferenceFileFault::passing);
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::openChecked(const struct stat& status) const
{
    try {
        auto database = std::make_unique<SqliteDatabase>(m_filePath);
        // FULL syncs the journal and the file at every commit; EXTRA also syncs the folder once
        // the journal is deleted, so a commit survives a power cut too.
        database->execute("PRAGMA synchronous = EXTRA");
        // Reads every page, so that damage shows now rather than at a later read or write. A
        // journal left by a killed writer is rolled back here (both were copied aside above).
        if (const auto fault = checkFault(database->firstText("PRAGMA quick_check(1)").value_or(QByteArray())))
            return Attempt::stoppedBy(*fault);
        // A table of another shape is not ours to read or write.
        if (database->firstText("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'preferences'"))
            SqliteDatabase::Statement probe(*database, selectValue);
        m_database = std::move(database);
        m_device = status.st_dev;
        m_inode = status.st_ino;
        return {.kind = Attempt::Kind::done};
    } catch (const SqliteError& error) {
        return Attempt::stoppedBy(error);
    }
}

void SqlitePreferenceStore::forgetReplacedFile() const
{
    if (!m_database)
        return;
    struct stat status {};
    if (::stat(encoded(m_filePath).constData(), &status) != 0 || status.st_dev != m_device || status.st_ino != m_inode)
        m_database.reset();
}

PreferenceValue SqlitePreferenceStore::value(const QString& key) const
{
    assertMainThread();
    forgetReplacedFile();
    PreferenceValue found = PreferenceValue::absent();
    switch (reach(PreferenceFileUse::reading, [&] { found = read(key); })) {
    case Reach::open:
        return found;
    case Reach::absent:
        return PreferenceValue::absent();
    case Reach::unreadable:
        return PreferenceValue::unreadable();
    case Reach::busy:
        break;
    }
    // However long it has lasted, a read that did not get through says nothing of the bytes.
    return PreferenceValue::busy();
}

PreferenceValue SqlitePreferenceStore::read(const QString& key) const
{
    if (!m_database->firstText("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'preferences'"))
        return PreferenceValue::absent();
    SqliteDatabase::Statement statement(*m_database, selectValue);
    statement.bind(1, key);
    if (!statement.step())
        return PreferenceValue::absent();
    return decodeRow(statement);
}

void SqlitePreferenceStore::setData(const QString& key, const QByteArray& data)
{
    write(key, PreferenceValue::data(data));
}

void SqlitePreferenceStore::setString(const QString& key, const QString& text)
{
    write(key, PreferenceValue::text(text));
}

void SqlitePreferenceStore::setBool(const QString& key, bool flag)
{
    write(key, PreferenceValue::flag(flag));
}

void SqlitePreferenceStore::remove(const QString& key)
{
    write(key, PreferenceValue::absent());
}

bool SqlitePreferenceStore::isUnreadable() const
{
    assertMainThread();
    forgetReplacedFile();
    return reach(PreferenceFileUse::reading) == Reach::unreadable;
}

void SqlitePreferenceStore::askAgainNow()
{
    assertMainThread();
    m_busySince.reset();
}

void SqlitePreferenceStore::write(const QString& key, const PreferenceValue& stored)
{
    assertMainThread();
    forgetReplacedFile();
    Reach reached = reach(PreferenceFileUse::writing);
    if (reached == Reach::absent) {
        createFile();
        reached = reach(PreferenceFileUse::writing);
    }
    if (reached == Reach::unreadable)
        throw PreferenceWriteError::unreadableFile();
    if (reached != Reach::open) {
        const auto& trouble = m_health->trouble(PreferenceFileUse::writing);
        throw trouble ? PreferenceWriteError::writeFailed(*trouble) : PreferenceWriteError::writeFailed();
    }
    try {
        // The same value again costs no disk write; it proves the file reads, and nothing of
        // whether a write would land.
        const bool unchanged = read(key) == stored;
        m_health->noteSuccess(PreferenceFileUse::reading);
        if (unchanged)
            return;
        m_database->execute("BEGIN IMMEDIATE");
        m_database->execute(createTable);
        if (stored.isAbsent()) {
            SqliteDatabase::Statement statement(*m_database, removeValue);
            statement.bind(1, key);
            statement.step();
        } else {
            SqliteDatabase::Statement statement(*m_database, storeValue);
            statement.bind(1, key);
            if (const auto data = stored.data()) {
                statement.bind(2, QStringLiteral("data"));
                statement.bind(3, *data);
            } else if (const auto text = stored.text()) {
                statement.bind(2, QStringLiteral("text"));
                statement.bind(3, *text);
            } else {
                statement.bind(2, QStringLiteral("flag"));
                statement.bind(3, static_cast<qint64>(*stored.flag() ? 1 : 0));
            }
            statement.step();
        }
        m_database->execute("COMMIT");
        m_health->noteSuccess(PreferenceFileUse::writing);
    } catch (const SqliteError& error) {
        // Closing the connection rolls back what the failure left open; a journal left on disk
        // is rolled back when the file is next opened, and checked again then.
        m_database.reset();
        if (preferenceFileFault(error) == PreferenceFileFault::damaged)
            m_unreadable = true;
        const PreferenceFileTrouble trouble = preferenceFileTrouble(error, PreferenceFileUse::writing);
        m_health->noteFailure(PreferenceFileUse::writing, trouble);
        throw PreferenceWriteError::writeFailed(trouble);
    }
}

void SqlitePreferenceStore::tryWriting()
{
    assertMainThread();
    forgetReplacedFile();
    if (reach(PreferenceFileUse::writing) != Reach::open)
        return;
    try {
        // The header's user version set to what it is: a transaction that writes a page through
        // the journal as any change does, and changes nothing stored.
        const QByteArray version = m_database->firstText("PRAGMA user_version").value_or(QByteArray("0"));
        m_database->execute("BEGIN IMMEDIATE");
        const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(version.toLongLong());
        m_database->execute(setVersion.constData());
        m_database->execute("COMMIT");
        m_health->noteSuccess(PreferenceFileUse::writing);
    } catch (const SqliteError& error) {
        m_database.reset();
        m_health->noteFailure(PreferenceFileUse::writing, preferenceFileTrouble(error, PreferenceFileUse::writing));
    }
}

void SqlitePreferenceStore::createFile()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent))
            throw PreferenceWriteError::writeFailed();
        // The preferences are the user's own: nobody else may list or read them.
        if (::mkdir(encoded(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw PreferenceWriteError::writeFailed();
    }
    // An empty file is an empty database; SQLite gives its journal the same mode.
    const int descriptor = ::open(encoded(m_filePath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw PreferenceWriteError::writeFailed();
    ::close(descriptor);
}

bool SqlitePreferenceStore::resetUnreadableStorage()
{
    assertMainThread();
    if (!m_unreadable)
        return false;
    // Judged again as it is now, from its bytes: a file that opens and checks whole is read
    // again, never set aside, and one that cannot be looked at now is not judged at all.
    m_database.reset();
    m_unreadable = false;
    m_busySince.reset();
    switch (reach(PreferenceFileUse::reading)) {
    case Reach::open:
    case Reach::absent:
        return false;
    case Reach::busy: {
        const auto& trouble = m_health->trouble(PreferenceFileUse::reading);
        throw trouble ? PreferenceWriteError::writeFailed(*trouble) : PreferenceWriteError::writeFailed();
    }
    case Reach::unreadable:
        break;
    }
    const QString stamp = m_now().toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (const int error = setPreferenceFileAside(m_filePath, stamp); error != 0)
        throw PreferenceWriteError::writeFailed(preferenceFileTrouble(error, PreferenceFileUse::writing));
    m_unreadable = false;
    // The fresh file is looked at by the next use at once.
    m_busySince.reset();
    return true;
}

} // namespace quorvane
