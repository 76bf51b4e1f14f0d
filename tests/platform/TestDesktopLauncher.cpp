#include "platform/DesktopLauncher.h"
#include "platform/DesktopURLOpener.h"
#include "platform/DesktopWorkspace.h"
#include "support/RunTask.h"
#include "support/StubLaunchers.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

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
    QTimer::singleShot(0, [&loopRan] { loopRan = true; });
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
        {Launcher::exitsZero, true},
        {Launcher::exitsFour, false},
        {Launcher::crashes, false},
        {Launcher::keepsRunning, true},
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
            const LaunchOutcome outcome = launch(entryPoint.open(patience));
            EXPECT_EQ(outcome.opened, behaviour.opened);
            EXPECT_TRUE(outcome.loopRanMeanwhile);
            EXPECT_EQ(stubs.arguments(),
                      QStringList{QString::number(entryPoint.arguments.size())} + entryPoint.arguments);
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
