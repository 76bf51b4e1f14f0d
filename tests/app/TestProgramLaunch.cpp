/*
 * Launches the built program as a child process in a private home with its own XDG folders,
 * offscreen Qt and no reachable D-Bus, then checks how it starts and stops. The fixture creates
 * those folders, and launch() starts each process and keeps it in m_running; TearDown kills and
 * deletes every process launched. The tests cover the permissions of the lock and the activation
 * socket's folder, a second launch handing over and exiting 0, a lock path that is a symbolic link
 * stopping the launch with one error line, and SIGTERM, SIGINT and SIGHUP removing the socket
 * before the program ends.
 */
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/stat.h>

using quorvane::testing::processEventsUntil;

namespace {

// lstat reports a symbolic link's own mode, not its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file type. If lstat fails, the
// zero-initialised struct gives 0.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// A user of their own: fresh home and XDG folders, no session bus, no display.
class ProgramLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creates each folder that environment() points to under the temporary root.
        for (const char* folder : {"home", "config", "data", "cache", "runtime"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
        ::chmod(QFile::encodeName(path("runtime")).constData(), 0700);
    }
    void TearDown() override
    {
        // Kills every launched process and waits up to five seconds for each, so that no child
        // outlives the test or its temporary folders.
        for (QProcess* process : m_running) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }

    QString path(const char* relative) const { return m_root.path() + QLatin1Char('/') + QLatin1String(relative); }
    QString lockFolder() const { return path("data/com.zentrel.Quorvane"); }

    QProcessEnvironment environment() const
    {
        // Starts from an empty environment so nothing from the runner's session reaches the
        // program; only PATH is copied over.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // No bus: the desktop's services are simply not there.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        // Both bus addresses name a socket path that does not exist, so connecting to either bus
        // fails.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        return environment;
    }

    QProcess* launch()
    {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment());
        // QUORVANE_PROGRAM is a preprocessor definition that names the program to run.
        process->start(QStringLiteral(QUORVANE_PROGRAM), QStringList{});
        m_running.append(process);
        return process;
    }

    QTemporaryDir m_root;
    QList<QProcess*> m_running;
};

} // namespace

TEST_F(ProgramLaunch, ASecondLaunchHandsOverToTheFirstAndEnds)
{
    QProcess* first = launch();
    ASSERT_TRUE(first->waitForStarted());
    const QString socket = path("runtime/com.zentrel.Quorvane/activation");
    // Polls for up to 20 seconds until the activation socket exists, which shows the first
    // instance is listening before the second one starts.
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(socket); }, 20000)) << "the first instance listens";
    EXPECT_EQ(modeOf(lockFolder()), 0700u);
    EXPECT_EQ(modeOf(lockFolder() + QStringLiteral("/application-instance.lock")), 0600u);
    EXPECT_EQ(modeOf(path("runtime/com.zentrel.Quorvane")), 0700u);

    QProcess* second = launch();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // A successful hand-over writes nothing to standard error.
    EXPECT_TRUE(second->readAllStandardError().isEmpty());
    EXPECT_EQ(first->state(), QProcess::Running) << "the first instance goes on";
}

TEST_F(ProgramLaunch, ALockThatCannotBeTakenEndsTheLaunchWithOneLineAndAFailureStatus)
{
    QDir().mkpath(lockFolder());
    const QString target = path("target");
    QFile(target).open(QIODevice::WriteOnly);
    // The lock's path is a symbolic link to an empty file. The launch must refuse it, and the
    // target's size staying 0 shows nothing was written through the link.
    ASSERT_TRUE(QFile::link(target, lockFolder() + QStringLiteral("/application-instance.lock")));

    QProcess* process = launch();
    ASSERT_TRUE(process->waitForFinished(10000));
    EXPECT_NE(process->exitCode(), 0);
    const QByteArray error = process->readAllStandardError();
    EXPECT_EQ(error.count('\n'), 1) << error.constData();
    EXPECT_TRUE(error.startsWith("Quorvane cannot start: the single-instance lock ")) << error.constData();
    EXPECT_TRUE(error.contains("symbolic links")) << error.constData();
    EXPECT_EQ(QFileInfo(target).size(), 0) << "the link's target is untouched";
}

// A logout, `kill` or Ctrl+C ends the program as its Quit command does: the event loop ends and
// everything the program built is taken down in order (the activation socket goes with its
// server), where the signal's default would end the process on the spot. Whoever sent the
// signal still learns that it ended the program.
TEST_F(ProgramLaunch, AnEndingSignalEndsTheProgramInOrder)
{
    const QString socket = path("runtime/com.zentrel.Quorvane/activation");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        // As a terminal's foreground program gets it, whatever the test runner was given.
        std::signal(signal, SIG_DFL);
        QProcess* program = launch();
        ASSERT_TRUE(program->waitForStarted());
        ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(socket); }, 20000)) << "the program runs";
        ASSERT_EQ(::kill(static_cast<pid_t>(program->processId()), signal), 0);
        ASSERT_TRUE(program->waitForFinished(20000));
        // CrashExit here means the process ended by the signal rather than by a normal exit with a
        // code.
        EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << "ended by the signal, as its sender expects";
        // The socket file is gone only if the activation server was shut down before the process
        // ended.
        EXPECT_FALSE(QFile::exists(socket)) << "the program was taken down in order";
    }
}
