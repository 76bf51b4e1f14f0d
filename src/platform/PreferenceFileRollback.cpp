#include "platform/PreferenceFileRollback.h"

#include "platform/PreferenceFileFault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

QByteArray rollbackEncoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool rollbackPathExists(const QString& path)
{
    struct stat status {};
    return ::lstat(rollbackEncoded(path).constData(), &status) == 0 || errno != ENOENT;
}

// Makes a new file in the folder durable.
void syncRollbackFolder(const QString& folder)
{
    const int descriptor = ::open(rollbackEncoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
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
    if (::stat(rollbackEncoded(journal).constData(), &status) != 0)
        return errno == ENOENT ? Rollback::notDue : failedLook(errno);
    if (!S_ISREG(status.st_mode) || status.st_size <= 0)
        return Rollback::notDue;
    const int descriptor = ::open(rollbackEncoded(journal).constData(), O_RDONLY | O_CLOEXEC);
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
    const int database = ::open(rollbackEncoded(path).constData(), O_RDONLY | O_CLOEXEC);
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
        if (::faccessat(AT_FDCWD, rollbackEncoded(written).constData(), R_OK | W_OK, AT_EACCESS) != 0)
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
    return ::lstat(rollbackEncoded(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
           && status.st_uid == ::geteuid();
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
        if (!rollbackPathExists(copy) && !rollbackPathExists(copy + QLatin1String("-journal")))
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
            ::unlink(rollbackEncoded(old + QLatin1String("-journal")).constData());
        ::unlink(rollbackEncoded(old).constData());
    }
}

} // namespace

// Before SQLite rolls a journal back into the file, both are copied aside as they are: the
// rollback rewrites the file from a journal that may be damaged or stale, and after it only the
// file as it left it would be there to judge or set aside. After a crash this is ordinary
// recovery, so only the last few copies are kept. Where no copy can be made in the folder at all,
// the file is not opened: SQLite would rewrite it from the journal first and only then fail to
// remove the journal, so the open would fail anyway, with the file already changed.
CopyAside copyAsideBeforeRollback(const QString& path, const struct stat& file, const Date& now,
                                  const PreferenceFileCopier& copyFile, int& error)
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
        ::unlink(rollbackEncoded(*copy).constData());
        return copyFailure(error);
    }
    pruneRecoveryCopies(folder, earlier);
    syncRollbackFolder(folder);
    return CopyAside::done;
}

} // namespace quorvane
