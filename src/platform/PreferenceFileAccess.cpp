#include "platform/PreferenceFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

QByteArray accessEncoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A path as a shell takes it whole.
QString shellQuoted(const QString& path)
{
    static const QString plain = QStringLiteral("/._-+:,@%=");
    const bool safe = std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || plain.contains(c);
    });
    if (safe && !path.isEmpty())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A path as the user reads it and a shell takes it: under the home folder, from "~".
QString shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/'))) {
        const QString rest = path.mid(home.size() + 1);
        if (shellQuoted(rest) == rest)
            return QStringLiteral("~/") + rest;
    }
    return shellQuoted(path);
}

QString userName(uid_t uid)
{
    if (const passwd* entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

// What this user needs of a place (as faccessat asks it), and the owner's bits that give all the
// program needs of it, which the command that mends a refusal sets.
struct Need {
    int access;
    const char* ownerBits;
    mode_t ownerMode;
};

// The trouble of a place whose owner or mode refuse what is needed, with the command that gives
// it to this user with the owner's bits it needs.
std::optional<PreferenceFileTrouble> refusal(const QString& place, const struct stat& status, const Need& need,
                                             int error)
{
    const QString user = userName(::geteuid());
    QStringList commands;
    if (status.st_uid != ::geteuid())
        commands << QStringLiteral("sudo chown %1: %2").arg(shellQuoted(user), shownPath(place));
    if ((status.st_mode & need.ownerMode) != need.ownerMode)
        commands << QStringLiteral("chmod u+%1 %2").arg(QLatin1String(need.ownerBits), shownPath(place));
    if (commands.isEmpty())
        // The bits are there and the place is this user's: something else (an access list, a
        // read-only mount) refuses, and the failure's own words say what.
        return std::nullopt;
    return PreferenceFileTrouble{.kind = PreferenceFileTrouble::Kind::accessRefused,
                                 .systemError = error,
                                 .place = place,
                                 .placeIsFolder = S_ISDIR(status.st_mode),
                                 .owner = userName(status.st_uid),
                                 .mode = static_cast<unsigned>(status.st_mode),
                                 .mend = commands.join(QLatin1String(" && "))};
}

// Looks at one place: nothing when it is missing or gives what the use needs.
std::optional<PreferenceFileTrouble> refusalOf(const QString& place, const Need& need)
{
    struct stat status {};
    if (::stat(accessEncoded(place).constData(), &status) != 0)
        return std::nullopt;
    if (::faccessat(AT_FDCWD, accessEncoded(place).constData(), need.access, AT_EACCESS) == 0)
        return std::nullopt;
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return std::nullopt;
    return refusal(place, status, need, errno);
}

// The folders from the root down to the file's own folder.
QStringList foldersOnTheWay(const QString& path)
{
    QStringList folders;
    for (QString folder = QFileInfo(path).absolutePath();; folder = QFileInfo(folder).absolutePath()) {
        folders.prepend(folder);
        if (folder == QLatin1String("/") || folder.isEmpty() || folders.size() > 256)
            break;
    }
    return folders;
}

std::optional<PreferenceFileTrouble> misplaced(const QString& path)
{
    struct stat status {};
    if (::stat(accessEncoded(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    const QString aside = path + QStringLiteral(".moved");
    return PreferenceFileTrouble{
        .kind = PreferenceFileTrouble::Kind::notAFile,
        .place = path,
        .placeIsFolder = S_ISDIR(status.st_mode),
        .owner = userName(status.st_uid),
        .mode = static_cast<unsigned>(status.st_mode),
        .mend = QStringLiteral("mv %1 %2").arg(shownPath(path), shownPath(aside)),
    };
}

} // namespace

std::optional<PreferenceFileTrouble> preferenceAccessTrouble(const QString& path, PreferenceFileUse use)
{
    const QStringList folders = foldersOnTheWay(path);
    for (const QString& folder : folders.mid(0, folders.size() - 1)) {
        if (auto refused = refusalOf(folder, {.access = X_OK, .ownerBits = "x", .ownerMode = S_IXUSR}))
            return refused;
    }
    const QString journal = path + QStringLiteral("-journal");
    const bool journalLeft = QFileInfo::exists(journal);
    // A write makes a journal beside the file; so does the rollback of one left there. What
    // mends a refusal gives all the program needs, reading and writing alike.
    const bool written = use == PreferenceFileUse::writing || journalLeft;
    const Need folderNeed = {.access = written ? W_OK | X_OK : X_OK, .ownerBits = "rwx", .ownerMode = S_IRWXU};
    if (auto refused = refusalOf(folders.last(), folderNeed))
        return refused;
    if (auto other = misplaced(path))
        return other;
    const Need fileNeed = {.access = written ? R_OK | W_OK : R_OK, .ownerBits = "rw", .ownerMode = S_IRUSR | S_IWUSR};
    if (auto refused = refusalOf(path, fileNeed))
        return refused;
    if (journalLeft)
        return refusalOf(journal, {.access = R_OK | W_OK, .ownerBits = "rw", .ownerMode = S_IRUSR | S_IWUSR});
    return std::nullopt;
}

PreferenceFileTrouble describedTrouble(const QString& path, PreferenceFileFault fault,
                                       const PreferenceFileTrouble& trouble, PreferenceFileUse use)
{
    if (fault != PreferenceFileFault::barred)
        return trouble;
    return preferenceAccessTrouble(path, use).value_or(trouble);
}

} // namespace quorvane
