/*
 * Runs a preference write in a forked child whose SIGXFSZ is back at its default and whose file
 * size limit is 16 KiB. After prepareProcess, writing past that limit must fail with
 * PreferenceWriteError::writeFailed instead of killing the process by signal. The child's exit
 * code carries the outcome: 0 for that error, 1 if the write succeeded, 2 for another error, and 3
 * if the limit could not be set.
 */
#include "app/ProcessStartup.h"
#include "platform/SqlitePreferenceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;

TEST(ProcessStartup, AWritePastTheFileSizeLimitFailsAsOnAFullDiskAndTheProgramLives)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
    const pid_t child = ::fork();
    if (child == 0) {
        // As the program starts: the signal as the system hands it over, a limit from the shell.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        prepareProcess();
        SqlitePreferenceStore store(path, [] { return Date::fromUnixSeconds(0); });
        try {
            // 200,000 bytes is far past the 16,384-byte limit, so the write has to cross it.
            store.setData(QStringLiteral("Vigilet.delivery"), QByteArray(200'000, 'x'));
        } catch (const PreferenceWriteError& error) {
            ::_exit(error == PreferenceWriteError::writeFailed() ? 0 : 2);
        }
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exit status " << WEXITSTATUS(status) << " (1: the write went through, 2: another error)";
}
