#include "platform/PreferenceFileSetAside.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// The companions SQLite may keep beside the file; they belong to it and move with it.
const char* const companionSuffixes[] = {"-journal", "-wal", "-shm"};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0 || errno != ENOENT;
}

bool isTaken(const QString& name)
{
    if (exists(name))
        return true;
    for (const char* suffix : companionSuffixes) {
        if (exists(name + QLatin1String(suffix)))
            return true;
    }
    return false;
}

// A name no earlier reset used, so that nothing set aside is ever replaced; empty when none of
// a thousand is free (names that cannot even be looked at will not take a rename either).
QString freeName(const QString& path, const QString& stamp)
{
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString aside = base;
    for (int attempt = 2; isTaken(aside); ++attempt) {
        if (attempt > 1000)
            return {};
        aside = base + QStringLiteral("-%1").arg(attempt);
    }
    return aside;
}

int moveFile(const QString& from, const QString& to)
{
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

// Makes the renames in the folder durable, as far as the folder lets it.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

int copyFileDurably(const QString& from, const QString& to)
{
    const int source = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return errno;
    const int target = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        return error;
    }
    int error = 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        for (ssize_t written = 0; error == 0 && written < count;) {
            const ssize_t step = ::write(target, buffer + written, static_cast<size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                error = errno;
            else if (step == 0)
                error = EIO;
            else
                written += step;
        }
    }
    if (error == 0 && ::fsync(target) != 0)
        error = errno;
    if (::close(target) != 0 && error == 0)
        error = errno;
    ::close(source);
    if (error != 0)
        ::unlink(encoded(to).constData());
    return error;
}

int setPreferenceFileAside(const QString& path, const QString& stamp)
{
    const QString aside = freeName(path, stamp);
    if (aside.isEmpty())
        return EEXIST;
    // The companions go first: a journal left beside a new, empty file would be thrown away.
    QList<const char*> moved;
    int error = 0;
    for (const char* suffix : companionSuffixes) {
        error = moveFile(path + QLatin1String(suffix), aside + QLatin1String(suffix));
        if (error == 0)
            moved.append(suffix);
        else if (error != ENOENT)
            break;
        error = 0;
    }
    if (error == 0)
        error = moveFile(path, aside);
    if (error == ENOENT)
        error = 0;
    if (error != 0) {
        // The file stays where it was, and what belongs to it goes back beside it.
        for (const char* suffix : moved)
            moveFile(aside + QLatin1String(suffix), path + QLatin1String(suffix));
    }
    syncFolder(QFileInfo(path).absolutePath());
    return error;
}

} // namespace quorvane
