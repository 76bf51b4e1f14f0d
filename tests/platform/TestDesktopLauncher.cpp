#include "platform/DesktopLauncher.h"
#include "platform/DesktopURLOpener.h"
#include "platform/DesktopWorkspace.h"
#include "platform/OwnSessionProcess.h"
#include "support/RunTask.h"
#include "support/StubLaunchers.h"

#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

namespace {

struct LaunchOutcome {
    bool opened = false;
    // Whether the event loop ran on while the launcher was waited for.
    bool loopRanMeanwhile = false;
};

LaunchOutcome launch(QCoro::Task<bool> task)
{
    bool loopRan = false;
    // Tied to this call: a launch that is over at once leaves the note unsent, and it must not
    // come later, into another test.
    QObject call;
    QTimer::singleShot(0, &call, [&loopRan] { loopRan = true; });
    const bool opened = runTask(std::move(task));
    return {opened, loopRan};
}

} // namespace

// What the desktop was asked to open opened only when its launcher says so: by exiting with 0, or
// by still running after the patience (a handler that stays in the foreground). A launcher that
// started and then failed or crashed did not open it, whatever starting said. Each runs without a
// shell, with its one argument, and the program's own loop runs on while it is waited for.
TEST(DesktopLauncher, WhatOpenedIsWhatTheLauncherSays)
{
    const QUrl meeting(QStringLiteral("https://meet.example.com/a b?pwd=1;touch x&y=$(id)"));
    struct EntryPoint {
        const char* name;
        const char* program;
        QStringList arguments;
        std::function<QCoro::Task<bool>(std::chrono::milliseconds)> open;
    };
    const EntryPoint entryPoints[] = {
        {"web address",
         "xdg-open",
         {meeting.toString(QUrl::FullyEncoded)},
         [&](std::chrono::milliseconds patience) { return DesktopURLOpener(patience).openURL(meeting); }},
        {"web address in the workspace",
         "xdg-open",
         {meeting.toString(QUrl::FullyEncoded)},
         [&](std::chrono::milliseconds patience) { return DesktopWorkspace(patience).openWebURL(meeting); }},
        {"calendar application",
         "gnome-calendar",
         {},
         [](std::chrono::milliseconds patience) { return DesktopWorkspace(patience).openCalendarApplication(); }},
        {"online-accounts settings",
         "gnome-control-center",
         {QStringLiteral("online-accounts")},
         [](std::chrono::milliseconds patience) { return DesktopWorkspace(patience).openOnlineAccountsSettings(); }},
    };
    const struct {
        Launcher launcher;
        bool opened;
    } behaviours[] = {
        {Launcher::exitsZero, true},    {Launcher::exitsFour, false},   {Launcher::crashes, false},
        {Launcher::keepsRunning, true}, {Launcher::cannotStart, false},
    };
    for (const EntryPoint& entryPoint : entryPoints) {
        for (const auto& behaviour : behaviours) {
            SCOPED_TRACE(::testing::Message()
                         << entryPoint.name << ", launcher " << static_cast<int>(behaviour.launcher));
            StubLaunchers stubs;
            stubs.install(QString::fromLatin1(entryPoint.program), behaviour.launcher);
            // Only the launcher that keeps running is waited for to the end of the patience; the
            // others are judged by their exit, however slow the machine.
            const auto patience = behaviour.launcher == Launcher::keepsRunning ? 300ms : 60'000ms;
            const bool started = behaviour.launcher != Launcher::cannotStart;
            const LaunchOutcome outcome = launch(entryPoint.open(patience));
            EXPECT_EQ(outcome.opened, behaviour.opened);
            // One that cannot start is known at once, without waiting.
            EXPECT_TRUE(outcome.loopRanMeanwhile || !started);
            EXPECT_EQ(stubs.arguments(),
                      started ? QStringList{QString::number(entryPoint.arguments.size())} + entryPoint.arguments
                              : QStringList{});
            // A launcher left running is not stopped: its end is collected once it comes.
            stubs.release();
            EXPECT_TRUE(processEventsUntil([] { return DesktopLauncher::runningCount() == 0; }));
        }
    }
}

// Nothing to run: no launcher installed, or an address that is not a web address, which no
// launcher is ever given.
TEST(DesktopLauncher, NothingToRunOpensNothing)
{
    StubLaunchers stubs;
    EXPECT_FALSE(runTask(DesktopURLOpener().openURL(QUrl(QStringLiteral("https://meet.example.com/x")))));
    EXPECT_FALSE(runTask(DesktopWorkspace().openCalendarApplication()));
    EXPECT_FALSE(runTask(DesktopWorkspace().openOnlineAccountsSettings()));
    stubs.install(QStringLiteral("xdg-open"), Launcher::exitsZero);
    for (const char* address : {"file:///etc/passwd", "ms-teams://x", "javascript:alert(1)", "https://"})
        EXPECT_FALSE(runTask(DesktopURLOpener().openURL(QUrl(QString::fromLatin1(address))))) << address;
    EXPECT_TRUE(stubs.arguments().isEmpty());
}

// What the reminder starts lives apart from it: in a session of its own (a Ctrl+C or hang-up of
// the reminder's terminal, or a signal to its process group, does not reach it), with no signal
// ignored that the reminder ignores, its input empty, its output and errors not the reminder's
// own (here a file, as a pipe into `cat` would be) and none of the reminder's files open.
TEST(DesktopLauncher, ALauncherRunsApartFromTheReminder)
{
    StubLaunchers stubs;
    stubs.install(QStringLiteral("xdg-open"), Launcher::keepsRunning);
    QTemporaryFile held;
    ASSERT_TRUE(held.open());
    // Opened as a careless library would, to be kept across a start of another program.
    const int inherited = ::open(QFile::encodeName(held.fileName()).constData(), O_RDONLY);
    ASSERT_GE(inherited, 0);
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &saved);
    QTemporaryFile ownOutput;
    ASSERT_TRUE(ownOutput.open());
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int savedErrors = ::dup(STDERR_FILENO);
    ::dup2(ownOutput.handle(), STDOUT_FILENO);
    ::dup2(ownOutput.handle(), STDERR_FILENO);

    const bool opened = runTask(DesktopURLOpener(300ms).openURL(QUrl(QStringLiteral("https://meet.example.com/x"))));
    ::dup2(savedOutput, STDOUT_FILENO);
    ::dup2(savedErrors, STDERR_FILENO);
    ::close(savedOutput);
    ::close(savedErrors);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    ::close(inherited);
    EXPECT_TRUE(opened);
    ASSERT_TRUE(processEventsUntil([&stubs] { return stubs.process().has_value(); }));
    const std::optional<StubProcess> stub = stubs.process();
    ASSERT_TRUE(stub);
    EXPECT_EQ(stub->session, stub->pid);
    EXPECT_NE(stub->session, static_cast<qint64>(::getsid(0)));
    EXPECT_EQ(stub->ignoredSignals & (quint64{1} << (SIGXFSZ - 1)), 0u);
    EXPECT_EQ(stub->openFiles.value(0), QStringLiteral("/dev/null")) << "its input";
    EXPECT_EQ(stub->openFiles.value(1), QStringLiteral("/dev/null")) << "its output";
    EXPECT_EQ(stub->openFiles.value(2), QStringLiteral("/dev/null")) << "its errors";
    EXPECT_FALSE(stub->openFiles.contains(ownOutput.fileName())) << "the reminder's own output";
    EXPECT_FALSE(stub->openFiles.contains(held.fileName())) << stub->openFiles.join(QLatin1Char(' ')).toStdString();
}

// Letting go of a started program, as the reminder does of those still running when it ends,
// never stops it: released afterwards, it ends by itself with status 0.
TEST(DesktopLauncher, LettingGoOfAProgramLeavesItRunning)
{
    StubLaunchers stubs;
    stubs.install(QStringLiteral("stays"), Launcher::keepsRunning);
    std::unique_ptr<OwnSessionProcess> process =
        OwnSessionProcess::start(QStandardPaths::findExecutable(QStringLiteral("stays")), {});
    ASSERT_TRUE(process);
    const pid_t pid = process->processId();
    ASSERT_TRUE(processEventsUntil([&stubs] { return stubs.process().has_value(); }));
    process.reset();

    stubs.release();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
