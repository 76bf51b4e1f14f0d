#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

// Another program in the middle of a large change with a small cache: the change spills into the
// file, so that program holds the file's exclusive lock, and nobody may read it, until it ends
// the transaction (here when release() is called or the holder goes).
class ExclusiveLockHolder {
public:
    explicit ExclusiveLockHolder(const QString& path)
    {
        int locked[2];
        int release[2];
        if (::pipe(locked) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            sqlite3* database = nullptr;
            char done = 0;
            if (sqlite3_open(QFile::encodeName(path).constData(), &database) == SQLITE_OK
                && sqlite3_exec(database,
                                "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                                "CREATE TABLE filler (value); INSERT INTO filler VALUES (randomblob(400000));",
                                nullptr, nullptr, nullptr)
                       == SQLITE_OK) {
                done = 1;
            }
            [[maybe_unused]] const ssize_t sent = ::write(locked[1], &done, 1);
            [[maybe_unused]] const ssize_t received = ::read(release[0], &done, 1);
            sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(database);
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        m_release = release[1];
        char done = 0;
        m_locked = ::read(locked[0], &done, 1) == 1 && done == 1;
        ::close(locked[0]);
    }
    ~ExclusiveLockHolder() { release(); }
    ExclusiveLockHolder(const ExclusiveLockHolder&) = delete;
    ExclusiveLockHolder& operator=(const ExclusiveLockHolder&) = delete;

    bool isLocked() const { return m_locked; }

    // Ends the other program's transaction, rolled back, and waits for it to exit.
    void release()
    {
        if (m_child <= 0)
            return;
        ::close(m_release);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = 0;
    }

private:
    pid_t m_child = 0;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace quorvane::testing
