#include "platform/PreferenceFileFault.h"

#include "platform/SqliteDatabase.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <cerrno>

namespace quorvane {

PreferenceFileFault preferenceFileFault(int systemError)
{
    switch (systemError) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case EOVERFLOW:
        return PreferenceFileFault::barred;
    default:
        // Descriptors run out (EMFILE, ENFILE), a call interrupted (EINTR), a device that failed
        // to answer this time (EIO), no memory (ENOMEM): none of it says anything of the file.
        return PreferenceFileFault::passing;
    }
}

PreferenceFileFault preferenceFileFault(const SqliteError& error)
{
    switch (error.code()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    // The fixed statements fail to compile only against a table of another shape.
    case SQLITE_ERROR:
        return PreferenceFileFault::damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
        return PreferenceFileFault::barred;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return PreferenceFileFault::locked;
    case SQLITE_IOERR:
        // The file system itself reports damage in what it holds.
        if (error.extendedCode() == SQLITE_IOERR_CORRUPTFS)
            return PreferenceFileFault::damaged;
        return PreferenceFileFault::passing;
    case SQLITE_CANTOPEN:
        // SQLite says only that a file would not open; the system's error number says why.
        return preferenceFileFault(error.systemError());
    default:
        // SQLITE_NOMEM, SQLITE_INTERRUPT, SQLITE_FULL, SQLITE_PROTOCOL, SQLITE_SCHEMA, ...
        return PreferenceFileFault::passing;
    }
}

PreferenceFileTrouble preferenceFileTrouble(int systemError, PreferenceFileUse use)
{
    using Kind = PreferenceFileTrouble::Kind;
    if (systemError == ENOSPC || systemError == EDQUOT)
        return {.kind = Kind::diskFull, .systemError = systemError};
    return {.kind = use == PreferenceFileUse::reading ? Kind::readFailed : Kind::writeFailed,
            .systemError = systemError};
}

PreferenceFileTrouble preferenceFileTrouble(const SqliteError& error, PreferenceFileUse use)
{
    if (preferenceFileFault(error) == PreferenceFileFault::locked)
        return {.kind = PreferenceFileTrouble::Kind::locked};
    // SQLite says the disk is full without the error number it met, when it found no room itself.
    if (error.code() == SQLITE_FULL)
        return {.kind = PreferenceFileTrouble::Kind::diskFull, .systemError = error.systemError()};
    return preferenceFileTrouble(error.systemError(), use);
}

std::optional<PreferenceFileFault> checkFault(const QByteArray& answer)
{
    if (answer == "ok")
        return std::nullopt;
    const QString text = QString::fromUtf8(answer);
    static const QRegularExpression unreadablePage(QStringLiteral("unable to get the page\\. error code=(\\d+)"));
    if (const QRegularExpressionMatch page = unreadablePage.match(text); page.hasMatch()) {
        const int code = page.captured(1).toInt();
        return preferenceFileFault(SqliteError(code & 0xff, code, 0, text));
    }
    // Pages of the free list and of the pointer map that could not be read; the reasons they
    // could not, other than their numbers, which are checked before, are not given.
    if (text.contains(QLatin1String("failed to get page")) || text.contains(QLatin1String("Failed to read ptrmap")))
        return PreferenceFileFault::passing;
    return PreferenceFileFault::damaged;
}

} // namespace quorvane
