#pragma once

#include "platform/ApplicationInstanceLocking.h"

#include <QString>

#include <optional>

namespace quorvane {

// The single-instance lock: an exclusive advisory lock (flock) on
// "application-instance.lock" in the folder "com.zentrel.Quorvane" of the user's data directory.
// The kernel drops the lock when the holder dies; the file itself is never truncated or removed.
class ApplicationInstanceFileLock : public ApplicationInstanceLocking {
public:
    static constexpr const char* folderName = "com.zentrel.Quorvane";
    static constexpr const char* fileName = "application-instance.lock";

    // `applicationSupportDirectory` is the user's data directory ($XDG_DATA_HOME);
    // `explicitLockFilePath`, when given, is used as it stands and no folder is prepared.
    explicit ApplicationInstanceFileLock(QString applicationSupportDirectory,
                                         std::optional<QString> explicitLockFilePath = std::nullopt);

    // The user's data directory as the desktop defines it ($XDG_DATA_HOME, else ~/.local/share).
    static QString defaultApplicationSupportDirectory();

    std::shared_ptr<ApplicationInstanceLease> acquire() override;

    // The lock file's path: the explicit one, or the fixed one after preparing its folder (created
    // 0700, and set to 0700 again on every call). Throws ApplicationInstanceLockError.
    QString lockFileURL() const;
    // Where the lock file is, without touching the disk (for messages).
    QString plannedLockFilePath() const;

    // Opens (creating 0600) without following a symbolic link; throws posix(errno).
    static int openLockFile(const QString& path);
    // Checks that the descriptor is a regular file of the effective user and sets it to 0600;
    // closes the descriptor before it throws.
    static void validateLockFile(int descriptor);

private:
    QString m_applicationSupportDirectory;
    std::optional<QString> m_explicitLockFilePath;
};

} // namespace quorvane
