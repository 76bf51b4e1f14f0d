#include "platform/SqlitePreferenceStore.h"

#include "platform/PreferenceFileAccess.h"
#include "platform/PreferenceFileFault.h"
#include "platform/PreferenceFileRollback.h"
#include "platform/PreferenceFileSetAside.h"

#include "records/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sqlite3.h>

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

QByteArray storeEncoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Makes the folder (0700: the preferences are the user's own, nobody else may list or read
// them) and an empty file in it (0600; SQLite gives its journal the same mode): an empty file is
// an empty database. Gives 0, or the error number that stopped it.
int makePreferenceFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        errno = 0;
        if (!QDir().mkpath(parent))
            return errno != 0 ? errno : EACCES;
        if (::mkdir(storeEncoded(folder).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    const int descriptor = ::open(storeEncoded(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    return 0;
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
        noteTrouble(use, describedTrouble(m_filePath, m_busyFault, m_busyTrouble, use));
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
        // Only damage the bytes show is a verdict on the file.
        if (result.fault == PreferenceFileFault::damaged) {
            m_unreadable = true;
            return Reach::unreadable;
        }
        // A lock another program held for longer than the wait is not asked about again at once:
        // the wait was the time given to it; nor is a refusal, which waits for the user.
        if (result.fault == PreferenceFileFault::locked || result.fault == PreferenceFileFault::barred)
            break;
    }
    // Whatever stopped it says nothing about the bytes: it is looked at again at a later use. The
    // trouble belongs to the use it stopped, in words that say what mends it where it is a
    // refusal.
    m_busySince = m_health->now();
    m_busyFault = result.fault;
    m_busyTrouble = describedTrouble(m_filePath, result.fault, result.trouble, use);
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
        if (::stat(storeEncoded(m_filePath).constData(), &status) != 0) {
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
    if (::stat(storeEncoded(m_filePath).constData(), &status) != 0 || status.st_dev != m_device
        || status.st_ino != m_inode)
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
        storeRow(key, stored);
        m_database->execute("COMMIT");
        m_health->noteSuccess(PreferenceFileUse::writing);
    } catch (const SqliteError& error) {
        throw PreferenceWriteError::writeFailed(noteFailedWrite(error));
    }
}

void SqlitePreferenceStore::storeRow(const QString& key, const PreferenceValue& stored)
{
    if (stored.isAbsent()) {
        SqliteDatabase::Statement statement(*m_database, removeValue);
        statement.bind(1, key);
        statement.step();
        return;
    }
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

PreferenceFileTrouble SqlitePreferenceStore::noteFailedWrite(const SqliteError& error)
{
    // Closing the connection rolls back what the failure left open; a journal left on disk is
    // rolled back when the file is next opened, and checked again then.
    m_database.reset();
    const PreferenceFileFault fault = preferenceFileFault(error);
    if (fault == PreferenceFileFault::damaged)
        m_unreadable = true;
    const PreferenceFileTrouble trouble = describedTrouble(
        m_filePath, fault, preferenceFileTrouble(error, PreferenceFileUse::writing), PreferenceFileUse::writing);
    m_health->noteFailure(PreferenceFileUse::writing, trouble);
    return trouble;
}

void SqlitePreferenceStore::tryWriting()
{
    assertMainThread();
    forgetReplacedFile();
    Reach reached = reach(PreferenceFileUse::writing);
    try {
        // A file that is not there is made, empty, as a first write would make it: whether the
        // folder takes it is what a write needs to know.
        if (reached == Reach::absent) {
            createFile();
            reached = reach(PreferenceFileUse::writing);
        }
    } catch (const PreferenceWriteError&) {
        return;
    }
    if (reached != Reach::open)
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
        noteFailedWrite(error);
    }
}

void SqlitePreferenceStore::createFile()
{
    // A file that cannot be made is a write that failed, told like any other.
    if (const int error = makePreferenceFile(m_filePath); error != 0) {
        const PreferenceFileTrouble trouble = preferenceAccessTrouble(m_filePath, PreferenceFileUse::writing)
                                                  .value_or(preferenceFileTrouble(error, PreferenceFileUse::writing));
        m_health->noteFailure(PreferenceFileUse::writing, trouble);
        throw PreferenceWriteError::writeFailed(trouble);
    }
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
        throw PreferenceWriteError::writeFailed(
            preferenceAccessTrouble(m_filePath, PreferenceFileUse::writing)
                .value_or(preferenceFileTrouble(error, PreferenceFileUse::writing)));
    m_unreadable = false;
    // The fresh file is looked at by the next use at once.
    m_busySince.reset();
    return true;
}

} // namespace quorvane
