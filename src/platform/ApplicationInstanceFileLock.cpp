/*
 * Takes the single-instance lock: prepares the lock file's folder, opens or creates the file,
 * checks what was opened, then tries a non-blocking exclusive flock. acquire calls lockFileURL,
 * openLockFile and validateLockFile in that order, and each throws ApplicationInstanceLockError on
 * failure. From validateLockFile on, the descriptor is closed before any throw or nullptr return.
 * A taken lock lives in a lease object that owns the descriptor, so the lock lasts as long as the
 * last shared_ptr to that lease.
 */
#include "platform/ApplicationInstanceFileLock.h"

#include "platform/ApplicationInstanceLockError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr mode_t folderMode = S_IRWXU;             // 0700
constexpr mode_t lockFileMode = S_IRUSR | S_IWUSR; // 0600

// Holds the lock on an open descriptor; unlocking and closing is the release.
class FileDescriptorApplicationInstanceLease final : public ApplicationInstanceLease {
public:
    explicit FileDescriptorApplicationInstanceLease(int descriptor) : descriptor(descriptor) {}
    ~FileDescriptorApplicationInstanceLease() override
    {
        // flock is retried only while interrupted; close follows either way.
        while (::flock(descriptor, LOCK_UN) != 0 && errno == EINTR) {}
        ::close(descriptor);
    }
    FileDescriptorApplicationInstanceLease(const FileDescriptorApplicationInstanceLease&) = delete;
    FileDescriptorApplicationInstanceLease& operator=(const FileDescriptorApplicationInstanceLease&) = delete;

    const int descriptor;
};

// Restores errno so that close cannot overwrite the code of the failure being reported.
void closeDescriptor(int descriptor)
{
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

// Creates every missing folder on the way with mode 0700, as the desktop's base folders are.
void makeFolders(const QString& path)
{
    const QString absolute = QDir::cleanPath(path);
    QString prefix;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Builds each prefix from the root: for "/a/b/c" it makes /a, /a/b, /a/b/c in turn, passing
    // over existing ones. Only newly made folders get 0700, minus the umask.
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), folderMode) != 0 && errno != EEXIST)
            throw ApplicationInstanceLockError::posix(errno);
    }
}

} // namespace

ApplicationInstanceFileLock::ApplicationInstanceFileLock(QString applicationSupportDirectory,
                                                         std::optional<QString> explicitLockFilePath)
    : m_applicationSupportDirectory(std::move(applicationSupportDirectory)),
      m_explicitLockFilePath(std::move(explicitLockFilePath))
{
}

QString ApplicationInstanceFileLock::defaultApplicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString ApplicationInstanceFileLock::plannedLockFilePath() const
{
    if (m_explicitLockFilePath)
        return *m_explicitLockFilePath;
    return m_applicationSupportDirectory + QLatin1Char('/') + QLatin1String(folderName) + QLatin1Char('/')
           + QLatin1String(fileName);
}

QString ApplicationInstanceFileLock::lockFileURL() const
{
    if (m_explicitLockFilePath)
        return *m_explicitLockFilePath;
    // A missing or relative data directory is reported as ENOENT instead of creating folders under
    // the working directory.
    if (m_applicationSupportDirectory.isEmpty() || QDir::isRelativePath(m_applicationSupportDirectory))
        throw ApplicationInstanceLockError::posix(ENOENT);
    const QString folder = m_applicationSupportDirectory + QLatin1Char('/') + QLatin1String(folderName);
    makeFolders(folder);
    // Also repairs a folder that existed with wider permissions.
    if (::chmod(QFile::encodeName(folder).constData(), folderMode) != 0)
        throw ApplicationInstanceLockError::posix(errno);
    return folder + QLatin1Char('/') + QLatin1String(fileName);
}

int ApplicationInstanceFileLock::openLockFile(const QString& path)
{
    // An embedded NUL would cut the native path short, so it is refused as EINVAL.
    if (path.isEmpty() || path.contains(QChar(0)))
        throw ApplicationInstanceLockError::posix(EINVAL);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail when the last component is a symbolic link; without O_TRUNC an
    // existing file keeps its contents.
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, lockFileMode);
    if (descriptor < 0)
        throw ApplicationInstanceLockError::posix(errno);
    return descriptor;
}

void ApplicationInstanceFileLock::validateLockFile(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int code = errno;
        closeDescriptor(descriptor);
        throw ApplicationInstanceLockError::posix(code);
    }
    // Checked on the open descriptor, so the file inspected is the very one that will be locked.
    if ((status.st_mode & S_IFMT) != S_IFREG || status.st_uid != ::geteuid()) {
        closeDescriptor(descriptor);
        throw ApplicationInstanceLockError::unsafeLockFile();
    }
    if (::fchmod(descriptor, lockFileMode) != 0) {
        const int code = errno;
        closeDescriptor(descriptor);
        throw ApplicationInstanceLockError::posix(code);
    }
}

std::shared_ptr<ApplicationInstanceLease> ApplicationInstanceFileLock::acquire()
{
    const int descriptor = openLockFile(lockFileURL());
    validateLockFile(descriptor);
    for (;;) {
        // LOCK_NB returns at once instead of waiting for the holder to end.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return std::make_shared<FileDescriptorApplicationInstanceLease>(descriptor);
        const int code = errno;
        if (code == EINTR)
            continue;
        closeDescriptor(descriptor);
        // Another process holds the lock: nullptr is the "already running" answer; any other errno
        // throws.
        if (code == EWOULDBLOCK)
            return nullptr;
        throw ApplicationInstanceLockError::posix(code);
    }
}

} // namespace quorvane
