/*
 * Exercises a file lock that a second holder cannot take while a lease is out, and the gate built
 * on such a lock. ApplicationInstanceFileLock creates a private folder and lock file under a data
 * home and hands out a lease that holds the lock until the lease is released. It throws
 * ApplicationInstanceLockError on paths it will not open. ApplicationInstanceGate first asks a
 * lock for a lease; when none comes, it asks an existing instance to activate, and it reports a
 * lock failure only when no instance answered. The file-lock tests run in temporary folders and
 * check modes, contents and errors, while the gate test uses fakes whose answers are fixed by each
 * table row.
 */
#include "app/ApplicationInstanceGate.h"
#include "platform/ApplicationInstanceFileLock.h"
#include "platform/ApplicationInstanceLockError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

// Uses lstat, so a symbolic link's own mode is read and not its target's; masking with 07777 keeps
// the permission bits together with setuid, setgid and sticky. If lstat fails, the failure is
// recorded and the zeroed status gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Each test gets its own temporary directory, removed when the fixture is destroyed; the data
// home, the folder inside it and the lock file are all derived from that path.
class LockFolder : public ::testing::Test {
protected:
    QString dataHome() const { return m_temporary.path() + QStringLiteral("/data"); }
    QString folder() const { return dataHome() + QStringLiteral("/com.zentrel.Quorvane"); }
    QString lockPath() const { return folder() + QStringLiteral("/application-instance.lock"); }
    // Creates the folder ahead of the lock with a chosen mode, so a test can start from
    // permissions the lock must narrow.
    void makeFolder(mode_t mode) const
    {
        QDir().mkpath(folder());
        ::chmod(QFile::encodeName(folder()).constData(), mode);
    }

    QTemporaryDir m_temporary;
};

} // namespace

TEST_F(LockFolder, FirstLaunchCreatesAPrivateFolderAndFileAndHoldsTheLockUntilTheLeaseEnds)
{
    ApplicationInstanceFileLock lock(dataHome());
    auto lease = lock.acquire();
    ASSERT_TRUE(lease);
    // A fresh acquire creates the folder owner-only (0700) and the file owner read-write (0600).
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(lockPath()), 0600u);

    ApplicationInstanceFileLock second(dataHome());
    // While the first lease is alive, a second lock object over the same data home gets no lease,
    // and it gets no error either.
    EXPECT_EQ(second.acquire(), nullptr) << "a second open of the file must find the lock held";

    // Dropping the only reference to the lease releases the lock, so the second object can now
    // take it.
    lease.reset();
    EXPECT_NE(second.acquire(), nullptr) << "releasing the lease releases the lock";
    EXPECT_TRUE(QFile::exists(lockPath())) << "the lock file is never removed";
}

TEST_F(LockFolder, WidePermissionsAreNarrowedAndTheFileIsNeverTruncated)
{
    // The folder starts group- and world-readable (0755) and the file 0644 with content in it, as
    // an earlier writer might leave them.
    makeFolder(0755);
    {
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left by someone");
    }
    ::chmod(QFile::encodeName(lockPath()).constData(), 0644);

    ApplicationInstanceFileLock lock(dataHome());
    ASSERT_TRUE(lock.acquire());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(lockPath()), 0600u);
    QFile file(lockPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The content survives acquisition, so the lock opens the existing file without truncating it
    // while it narrows both modes.
    EXPECT_EQ(file.readAll(), QByteArray("left by someone"));
}

TEST_F(LockFolder, UnsafeLockPathsAreRefusedWithTheirError)
{
    struct Case {
        const char* name;
        void (*prepare)(const QString& lockPath, const QString& target);
        ApplicationInstanceLockError expected;
    };
    // Each case puts something other than a regular file at the lock path: both kinds of link
    // report ELOOP, a directory EISDIR, and a named pipe the lock's own unsafe-file error.
    const Case cases[] = {
        {"symbolic link", [](const QString& path, const QString& target) { QFile::link(target, path); },
         ApplicationInstanceLockError::posix(ELOOP)},
        {"dangling symbolic link",
         [](const QString& path, const QString& target) { QFile::link(target + QStringLiteral(".missing"), path); },
         ApplicationInstanceLockError::posix(ELOOP)},
        {"directory", [](const QString& path, const QString&) { QDir().mkpath(path); },
         ApplicationInstanceLockError::posix(EISDIR)},
        {"named pipe", [](const QString& path, const QString&) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         ApplicationInstanceLockError::unsafeLockFile()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh temporary directory for each case keeps one case's link, directory or pipe away
        // from the next.
        QTemporaryDir temporary;
        const QString folder = temporary.path() + QStringLiteral("/data/com.zentrel.Quorvane");
        QDir().mkpath(folder);
        const QString target = temporary.path() + QStringLiteral("/target");
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("untouched");
        }
        ::chmod(QFile::encodeName(target).constData(), 0644);
        row.prepare(folder + QStringLiteral("/application-instance.lock"), target);

        ApplicationInstanceFileLock lock(temporary.path() + QStringLiteral("/data"));
        // acquire() must throw: any return counts as a failure, and the caught error must equal
        // the row's.
        try {
            lock.acquire(); // opening a pipe read-write does not wait for a peer
            ADD_FAILURE() << "no error";
        } catch (const ApplicationInstanceLockError& error) {
            EXPECT_EQ(error, row.expected) << error.debugDescription().toStdString();
        }
        EXPECT_EQ(modeOf(target), 0644u) << "the link's target keeps its mode";
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("untouched"));
    }
}

TEST_F(LockFolder, AFileOfAnotherUserIsUnsafe)
{
    // Handing the file to another owner with chown needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    makeFolder(0700);
    QFile(lockPath()).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chown(QFile::encodeName(lockPath()).constData(), 65534, 65534), 0);
    ApplicationInstanceFileLock lock(dataHome());
    try {
        lock.acquire();
        ADD_FAILURE() << "no error";
    } catch (const ApplicationInstanceLockError& error) {
        // A file owned by someone else is unsafe even inside an owner-only folder.
        EXPECT_EQ(error, ApplicationInstanceLockError::unsafeLockFile());
    }
}

TEST_F(LockFolder, AFolderThatCannotBeCreatedIsAnError)
{
    // A plain file at the data home path makes the folder under it impossible to create, and this
    // is reported as ENOTDIR.
    QFile blocker(dataHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder should be
    blocker.close();
    ApplicationInstanceFileLock lock(dataHome());
    try {
        lock.acquire();
        ADD_FAILURE() << "no error";
    } catch (const ApplicationInstanceLockError& error) {
        EXPECT_EQ(error, ApplicationInstanceLockError::posix(ENOTDIR));
    }
    // An empty data home also throws; here the test checks only the error's type, not which error
    // it is.
    ApplicationInstanceFileLock withoutHome(QString{});
    EXPECT_THROW(withoutHome.acquire(), ApplicationInstanceLockError);
}

TEST_F(LockFolder, AnExplicitLocationIsUsedAsItStands)
{
    const QString path = m_temporary.path() + QStringLiteral("/elsewhere.lock");
    // With an explicit lock path, the data home is not used: the path is reported unchanged and no
    // folder is made under the given home.
    ApplicationInstanceFileLock lock(QStringLiteral("/nonexistent"), path);
    EXPECT_EQ(lock.lockFileURL(), path);
    EXPECT_TRUE(lock.acquire());
    EXPECT_FALSE(QDir(QStringLiteral("/nonexistent")).exists());
}

namespace {

// Stands in for a lock and gives, as fixed at construction, either a lease, no lease (as when
// another holder has the lock), or an EACCES error.
class FakeLock : public ApplicationInstanceLocking {
public:
    enum class Answer { lease, heldElsewhere, fails };
    explicit FakeLock(Answer answer) : m_answer(answer) {}
    std::shared_ptr<ApplicationInstanceLease> acquire() override
    {
        switch (m_answer) {
        case Answer::lease:
            return std::make_shared<ApplicationInstanceLease>();
        case Answer::heldElsewhere:
            return nullptr;
        case Answer::fails:
            throw ApplicationInstanceLockError::posix(EACCES);
        }
        // Reached only for a value outside the enumeration; it gives every path a return value.
        return nullptr;
    }

private:
    Answer m_answer;
};

// Counts activation requests and answers each one with the same fixed result.
class FakeActivator : public ExistingApplicationActivating {
public:
    explicit FakeActivator(bool answers) : m_answers(answers) {}
    bool activateExisting() override
    {
        ++calls;
        return m_answers;
    }
    int calls = 0;

private:
    bool m_answers;
};

} // namespace

TEST(ApplicationInstanceGate, TakesTheLeaseOrHandsOverAndReportsOnlyAnUnansweredFailure)
{
    using Answer = FakeLock::Answer;
    struct Case {
        const char* name;
        Answer lock;
        bool instanceAnswers;
        bool lease;
        int activations;
        bool failureReported;
    };
    // A taken lease skips activation; otherwise the existing instance is asked exactly once. A
    // failure is reported only when the lock threw and no instance answered, and a lock held
    // elsewhere is never reported, even when nothing answers.
    const Case cases[] = {
        {.name = "lock taken",
         .lock = Answer::lease,
         .instanceAnswers = true,
         .lease = true,
         .activations = 0,
         .failureReported = false},
        {.name = "held, instance answers",
         .lock = Answer::heldElsewhere,
         .instanceAnswers = true,
         .lease = false,
         .activations = 1,
         .failureReported = false},
        {.name = "held, instance silent",
         .lock = Answer::heldElsewhere,
         .instanceAnswers = false,
         .lease = false,
         .activations = 1,
         .failureReported = false},
        {.name = "error, instance answers",
         .lock = Answer::fails,
         .instanceAnswers = true,
         .lease = false,
         .activations = 1,
         .failureReported = false},
        {.name = "error, no instance",
         .lock = Answer::fails,
         .instanceAnswers = false,
         .lease = false,
         .activations = 1,
         .failureReported = true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeLock lock(row.lock);
        FakeActivator activator(row.instanceAnswers);
        const auto outcome = ApplicationInstanceGate(lock, activator).acquireOrActivateExisting();
        EXPECT_EQ(outcome.lease != nullptr, row.lease);
        EXPECT_EQ(activator.calls, row.activations);
        EXPECT_EQ(outcome.unansweredFailure.has_value(), row.failureReported);
        // The reported failure is the lock's own EACCES error, passed through unchanged.
        if (outcome.unansweredFailure)
            EXPECT_EQ(*outcome.unansweredFailure, ApplicationInstanceLockError::posix(EACCES));
    }
}
