#include "platform/EndingSignals.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <vector>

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

// The clock the handler reads, set by the test: milliseconds since the test began.
std::atomic<std::int64_t> testClockNow{0};
std::int64_t readTestClock() noexcept
{
    return testClockNow.load();
}

// One signal sent to the process once the test clock reads `at` milliseconds.
struct SentSignal {
    int number;
    std::int64_t at;
};

// Sends the signals in a child process that takes them as the program does, and tells how the
// child ended: by a signal (its number) or by running to its end (0).
int signalEndingChild(const std::vector<SentSignal>& sent, bool endedByMain = false)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int number : EndingSignals::handled)
            std::signal(number, SIG_DFL);
        testClockNow.store(0);
        EndingSignals endings([] {}, &readTestClock);
        for (const SentSignal& signal : sent) {
            testClockNow.store(signal.at);
            ::kill(::getpid(), signal.number);
        }
        if (endedByMain)
            EndingSignals::endAs(*EndingSignals::received());
        ::_exit(0);
    }
    if (child <= 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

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
            ASSERT_TRUE(processEventsUntil([&quits] { return quits > 0; }, 30000));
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

// Signals that come together are one quit, however they are mixed: the service manager's SIGTERM
// and SIGHUP back to back as a login session's scope stops, Ctrl+C pressed twice. Only a signal
// that comes once the quit has had its grace ends the process at once, as its default does.
TEST(EndingSignals, OnlyASignalAfterTheQuitsGraceEndsTheProcessAtOnce)
{
    constexpr std::int64_t grace = EndingSignals::quitGrace.count();
    const struct {
        const char* name;
        std::vector<SentSignal> sent;
        int endedBy;
    } rows[] = {
        {.name = "a session's scope stops: SIGTERM then SIGHUP at once",
         .sent = {{SIGTERM, 0}, {SIGHUP, 0}},
         .endedBy = 0},
        {.name = "all three together", .sent = {{SIGHUP, 0}, {SIGINT, 5}, {SIGTERM, 10}}, .endedBy = 0},
        {.name = "Ctrl+C twice", .sent = {{SIGINT, 0}, {SIGINT, 400}}, .endedBy = 0},
        {.name = "SIGHUP just inside the grace", .sent = {{SIGTERM, 0}, {SIGHUP, grace - 1}}, .endedBy = 0},
        {.name = "SIGTERM once the quit had its grace, after a SIGHUP together with the first",
         .sent = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGTERM, grace}},
         .endedBy = SIGTERM},
        {.name = "Ctrl+C again once the quit had its grace", .sent = {{SIGINT, 0}, {SIGINT, grace}}, .endedBy = SIGINT},
        {.name = "SIGHUP a minute into a quit that hangs", .sent = {{SIGTERM, 0}, {SIGHUP, 60'000}}, .endedBy = SIGHUP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(signalEndingChild(row.sent), row.endedBy);
    }
}

// The signals that come together ask for one quit on the event loop, the first one is the one
// remembered for the end of the program, and the process runs on meanwhile.
TEST(EndingSignals, SignalsThatComeTogetherAskForOneQuit)
{
    for (const int number : EndingSignals::handled)
        std::signal(number, SIG_DFL);
    testClockNow.store(0);
    int quits = 0;
    {
        EndingSignals endings([&quits] { ++quits; }, &readTestClock);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        testClockNow.store(EndingSignals::quitGrace.count() - 1);
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        ASSERT_TRUE(processEventsUntil([&quits] { return quits > 0; }, 30000));
        drainEvents();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(EndingSignals::received(), SIGTERM);
    }
}

// The end of main() ends the process as the signal that asked for the quit would have.
TEST(EndingSignals, TheEndOfMainEndsTheProcessAsTheSignalWould)
{
    for (const EndingSignal& ending : endingSignals) {
        SCOPED_TRACE(ending.name);
        EXPECT_EQ(signalEndingChild({{ending.number, 0}}, true), ending.number);
        EXPECT_EQ(signalEndingChild({{ending.number, 0}, {SIGHUP, 0}}, true), ending.number);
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
