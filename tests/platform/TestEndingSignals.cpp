#include "platform/EndingSignals.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using quorvane::testing::drainEvents;
using quorvane::testing::processEventsUntil;

namespace {

struct EndingSignal {
    const char* name;
    int number;
};

const EndingSignal endingSignals[] = {
    {.name = "SIGTERM (a logout, kill, the service manager)", .number = SIGTERM},
    {.name = "SIGINT (Ctrl+C)", .number = SIGINT},
    {.name = "SIGHUP (the terminal closed)", .number = SIGHUP},
};

} // namespace

// The signal reaches the event loop as one quit, asked for once however many wake-ups it took,
// and is remembered for the end of the program.
TEST(EndingSignals, EachEndingSignalIsOneQuitOnTheEventLoop)
{
    for (const EndingSignal& ending : endingSignals) {
        SCOPED_TRACE(ending.name);
        // As a terminal's foreground program gets them, whatever the test runner was given.
        std::signal(ending.number, SIG_DFL);
        int quits = 0;
        {
            EndingSignals endings([&quits] { ++quits; });
            ASSERT_FALSE(EndingSignals::received().has_value());
            ASSERT_EQ(::kill(::getpid(), ending.number), 0);
            // The handler only wrote to the pipe: nothing ran on the spot.
            EXPECT_EQ(quits, 0);
            ASSERT_TRUE(processEventsUntil([&quits] { return quits > 0; }, 5000));
            drainEvents();
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(EndingSignals::received(), ending.number);
        }
        // Once the loop has ended the signals have their defaults back, and main() still learns
        // which one asked.
        struct sigaction current {};
        ASSERT_EQ(::sigaction(ending.number, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
        EXPECT_EQ(EndingSignals::received(), ending.number);
    }
}

// A quit that hangs is ended by the next signal, as the signal's default ends it; and the end of
// main() ends the process as the signal would have.
TEST(EndingSignals, ASecondSignalEndsTheProcessAtOnceAsItsDefaultDoes)
{
    for (const EndingSignal& ending : endingSignals) {
        SCOPED_TRACE(ending.name);
        for (const bool endedByMain : {false, true}) {
            const pid_t child = ::fork();
            if (child == 0) {
                std::signal(ending.number, SIG_DFL);
                EndingSignals endings([] {});
                ::kill(::getpid(), ending.number);
                if (endedByMain)
                    EndingSignals::endAs(*EndingSignals::received());
                ::kill(::getpid(), ending.number);
                ::_exit(0);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.number)
                << (endedByMain ? "main's end" : "a second signal") << " left exit status " << WEXITSTATUS(status);
        }
    }
}

// A program started to ignore a signal keeps ignoring it: `nohup` keeps it running when its
// terminal closes, and a shell's background job leaves Ctrl+C to the foreground.
TEST(EndingSignals, ASignalTheProgramWasStartedToIgnoreStaysIgnored)
{
    for (const EndingSignal& ending : endingSignals) {
        SCOPED_TRACE(ending.name);
        std::signal(ending.number, SIG_IGN);
        int quits = 0;
        {
            EndingSignals endings([&quits] { ++quits; });
            ASSERT_EQ(::kill(::getpid(), ending.number), 0);
            drainEvents();
            EXPECT_EQ(quits, 0);
            EXPECT_FALSE(EndingSignals::received().has_value());
        }
        struct sigaction current {};
        ASSERT_EQ(::sigaction(ending.number, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_IGN);
        std::signal(ending.number, SIG_DFL);
    }
}
