#pragma once

#include "platform/PreferenceFileFault.h"
#include "platform/PreferenceFileHealth.h"
#include "platform/PreferenceFileRollback.h"
#include "platform/SqliteDatabase.h"
#include "records/Date.h"
#include "records/PreferenceStoring.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct stat;

namespace quorvane {

// The preferences as one SQLite database, by default
// $XDG_CONFIG_HOME/com.zentrel.Quorvane/preferences.sqlite3 (folder 0700, file 0600), with one
// table of key, value type ("data", "text" or "flag") and value. Every write is one transaction
// that is on disk, directory entry included, when it returns; a write that fails for any reason
// (a full disk, an I/O error, a read-only file or folder, a lock held too long) throws with
// nothing changed. The file is checked when it is opened, so damage shows at start; preferences
// that cannot be read are never written over, only moved aside whole by
// resetUnreadableStorage() as "preferences.sqlite3.damaged-<UTC time>", where they are kept.
// A file another program keeps locked is not damaged: nothing waits for the lock (the event loop
// must not), its values read busy at once, writes fail, and a later read tries again (the first
// two seconds after such a read answer busy without looking). So does a file that fails to open
// or read for a passing reason (too many open files, an I/O error, no memory, an interrupted
// call), after it was tried again a few times at once, and so does one this user may not reach
// (the file's or its folder's owner or mode, a folder where the file belongs), without the tries
// at once: only what the bytes show makes the preferences unreadable, however long anything else
// lasts. Every read and write tells health() how it went, each as its own use, a refusal with the
// owner, the mode and the command that mends it; a file a write had to make and could not is such
// a write that failed.
// A journal that a killed writer left beside the file is rolled back when the file is opened;
// the file and the journal are first copied, as they were, to
// "preferences.sqlite3.before-recovery-<UTC time>" and its "-journal" (the last three such pairs
// are kept). Where no such copy can be made (a folder the user may not write), neither file is
// touched and the preferences read busy, the folder told as the refusal. A copy, or a look at the journal, that fails
// for a passing reason touches nothing either, and reads busy like a lock. When the journal goes
// while it is being copied (another program opened the file and rolled it back), the file is
// looked at again.
class SqlitePreferenceStore final : public PreferenceStoring {
public:
    using FileCopier = PreferenceFileCopier;

    // The clock names the files that damaged preferences are moved to, and the copies made
    // before a rollback.
    SqlitePreferenceStore(QString filePath, std::function<Date()> now);
    // The same, with the way the copies before a rollback are made given (tests put failures in it;
    // none: the program's own), and the record of the file's health (tests give it a clock of
    // their own).
    SqlitePreferenceStore(QString filePath, std::function<Date()> now, FileCopier copyAside,
                          std::shared_ptr<PreferenceFileHealth> health = {});
    ~SqlitePreferenceStore() override;

    // The one preferences file of the program under the user's configuration folder.
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }
    const std::shared_ptr<PreferenceFileHealth>& health() const { return m_health; }

    PreferenceValue value(const QString& key) const override;
    void setData(const QString& key, const QByteArray& data) override;
    void setString(const QString& key, const QString& text) override;
    void setBool(const QString& key, bool flag) override;
    void remove(const QString& key) override;
    bool isUnreadable() const override;
    void tryWriting() override;
    bool resetUnreadableStorage() override;
    // Ends the short pause after a use that found the file held, so that the next use asks the
    // file at once: for the last try as the program ends, which no later try follows.
    void askAgainNow();

private:
    // How one attempt at the file ended: done (the file is open and the read step, if any, ran),
    // absent (there is no file), or stopped by a fault.
    struct Attempt {
        enum class Kind { done, absent, fault };
        Kind kind = Kind::done;
        PreferenceFileFault fault = PreferenceFileFault::passing;
        PreferenceFileTrouble trouble;

        static Attempt stoppedBy(PreferenceFileFault fault, PreferenceFileTrouble trouble = {})
        {
            return {.kind = Kind::fault, .fault = fault, .trouble = trouble};
        }
        static Attempt stoppedBy(const SqliteError& error)
        {
            return stoppedBy(preferenceFileFault(error), preferenceFileTrouble(error, PreferenceFileUse::reading));
        }
    };
    // Where a use of the file stands.
    enum class Reach { open, absent, unreadable, busy };

    // Opens the file when it exists and is not open yet, checks it, and runs the read step, if
    // any. A fault that passes is tried again at once, a few times; when it lasts, the
    // preferences read busy for a short pause, and a later use tries again; so does a refusal,
    // at once. Only damage marks them unreadable. Its failure is noted as trouble of the use it
    // stopped.
    Reach reach(PreferenceFileUse use, const std::function<void()>& readStep = {}) const;
    Attempt attemptOnce(const std::function<void()>& readStep) const;
    void noteTrouble(PreferenceFileUse use, PreferenceFileTrouble trouble) const;
    // Looks at the file, copies it aside with its journal before a rollback, and opens it.
    Attempt openFile() const;
    // Opens the file looked at and checks every page of it.
    Attempt openChecked(const struct stat& status) const;
    // Closes the connection when the file under the path is no longer the one it has open (moved,
    // removed or replaced by another program), so that nothing is written into a file nobody
    // will read; the next use opens and checks whatever is there now.
    void forgetReplacedFile() const;
    // Reads one row; throws SqliteError.
    PreferenceValue read(const QString& key) const;
    // Stores one row, or removes it for an absent value, in one transaction.
    void write(const QString& key, const PreferenceValue& stored);
    // Binds and runs the statement that stores the row, within the write's transaction.
    void storeRow(const QString& key, const PreferenceValue& stored);
    // Closes the connection after a write that failed, marks the preferences unreadable when
    // the failure shows damage, and notes the trouble, in words that say what mends it where it
    // is a refusal; gives the trouble.
    PreferenceFileTrouble noteFailedWrite(const SqliteError& error);
    // Makes the file a first write needs; a failure is noted as trouble of writes and thrown as
    // PreferenceWriteError.
    void createFile();

    QString m_filePath;
    std::function<Date()> m_now;
    FileCopier m_copyAside;
    // Open while the file exists and reads; reopened after a failed write.
    mutable std::unique_ptr<SqliteDatabase> m_database;
    // The file the connection has open.
    mutable quint64 m_device = 0;
    mutable quint64 m_inode = 0;
    mutable bool m_unreadable = false;
    std::shared_ptr<PreferenceFileHealth> m_health;
    // What stopped the last look at the file, and when (on the health's clock) it stopped it;
    // the time is kept until a look gets through.
    mutable PreferenceFileFault m_busyFault = PreferenceFileFault::passing;
    mutable PreferenceFileTrouble m_busyTrouble;
    mutable std::optional<std::chrono::steady_clock::time_point> m_busySince;
};

} // namespace quorvane
