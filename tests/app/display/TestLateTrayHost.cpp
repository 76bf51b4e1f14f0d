/*
 * Checks that a tray icon created while no XEmbed tray manager runs gets embedded once a panel
 * with a tray starts later. The test skips when a manager is already present. Otherwise it starts
 * a panel program docked at the top edge, 28 px high, waits up to 30 s for the manager and for a
 * valid icon geometry, checks that the icon lies within the panel's height, and saves a screenshot
 * before stopping the panel.
 */
#include "app/StatusItemController.h"
#include "platform/TrayHosts.h"

#include "support/Artifacts.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;

// A panel's tray that starts after the program (its session's autostart order): the icon goes
// into it once it is there. tests/app/display/late-tray-host.sh runs this on a display of its own
// with no tray; on a display that has one already there is nothing to see.
TEST(LateTrayHost, TheIconMovesIntoAnXEmbedTrayThatStartsAfterTheProgram)
{
    if (TrayHosts::hasXEmbedManager())
        GTEST_SKIP() << "a tray runs on this display already";
    // Fixed once, so every call to the now callback returns the same instant.
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusItemController tray(
        {.state =
             [] {
                 return StatusMenuState{.hasCompletedOnboarding = true,
                                        .hasUsableCalendarSource = true,
                                        .authorizationState = CalendarAuthorizationState::fullAccess};
             },
         .perform = [](StatusMenuCommand,
                       const std::optional<MeetingOccurrence>&) { return StatusItemController::nothingFailed(); },
         .now = [now] { return now; }});
    // Gives the controller half a second to look for a tray host before checking that none has
    // shown the icon.
    QTest::qWait(500);
    EXPECT_FALSE(tray.isShownByTrayHost());
    ASSERT_TRUE(tray.trayIcon());

    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                  QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                  QStringLiteral("--transparent"), QStringLiteral("false")});
    // The start can fail, for example when the panel program is not installed.
    ASSERT_TRUE(trayer.waitForStarted(30000)) << "trayer is not installed";
    EXPECT_TRUE(QTest::qWaitFor([] { return TrayHosts::hasXEmbedManager(); }, 30000));
    EXPECT_TRUE(tray.isShownByTrayHost());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.trayIcon()->geometry().isValid(); }, 30000))
        << "the icon is embedded";
    const QRect icon = tray.trayIcon()->geometry();
    // 28 is the --height given to the panel, which is docked at the top edge.
    EXPECT_LE(icon.top(), 28) << "in the tray at the top of the screen";
    QTest::qWait(300);
    EXPECT_FALSE(quorvane::testing::saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                                 QStringLiteral("late-tray-host.png"))
                     .isEmpty());
    // Waits up to 3 s for the panel to exit, so it does not linger on the display after the test.
    trayer.terminate();
    trayer.waitForFinished(3000);
}
