/*
 * Opens the program's real settings and About windows through WindowCoordinator, over an
 * AppModelHarness and AppWindowContent, and saves framed screenshots as artifacts. Program wires a
 * LaunchAtLoginController around a login item that always reports enabled. One test walks through
 * the general page at its normal and minimum size, the exclusions page and About. The other
 * damages the stored settings and delivery data and expects the recovery page.
 */
#include "app/AppModelHarness.h"
#include "app/AppWindowContent.h"
#include "app/LaunchAtLoginController.h"
#include "app/WindowCoordinator.h"

#include "support/Artifacts.h"
#include "support/PlatformThemeName.h"
#include "windows/SettingsView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Window = WindowCoordinator::Window;

// The program's own settings and About windows, opened the way the tray menu opens them, over
// the application model, with the window manager's frame; kept as screenshots to look at.
namespace {

// Always reports the login item as enabled and ignores register and unregister calls, so the
// start-at-login switch shows as on.
class EnabledLoginItem : public LoginItemRegistering {
public:
    Status status() const override { return Status::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// Inserts the theme suffix before the last dot ("app-about.png" becomes "app-about" + suffix +
// ".png"). It grabs the screen area under frameGeometry, so the window manager's decorations are
// included. The tests treat an empty returned name as a failure.
QString shootFramed(QWidget* window, QString name)
{
    QTest::qWait(300); // let the window manager draw its frame
    name.insert(name.lastIndexOf(QLatin1Char('.')), platformThemeSuffix());
    const QRect frame = window->frameGeometry();
    return saveArtifact(
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
        name);
}

// launchAtLogin is declared before windows, so it is constructed first; both the coordinator and
// AppWindowContent receive it while windows is being initialised.
struct Program {
    explicit Program(AppModelHarness& harness)
        : launchAtLogin(std::make_shared<EnabledLoginItem>()),
          windows(
              launchAtLogin, [] { return true; }, [] { return true; },
              std::make_unique<AppWindowContent>(harness.model(), harness.settingsStore, harness.exclusionStore,
                                                 QStringLiteral("/tmp/preferences.sqlite3"), launchAtLogin,
                                                 harness.workspace))
    {
        // Runs after both members are fully constructed.
        launchAtLogin.refresh();
    }
    LaunchAtLoginController launchAtLogin;
    WindowCoordinator windows;
};

} // namespace

TEST(AppWindowsOnDisplay, SettingsAndAboutOpenFromTheMenuCommands)
{
    AppModelHarness harness;
    Program program(harness);
    program.windows.showSettings(SettingsSection::general);
    QWidget* settings = program.windows.window(Window::settings);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, 30000));
    EXPECT_FALSE(shootFramed(settings, QStringLiteral("app-settings-general.png")).isEmpty());
    // The window keeps this minimum size afterwards, so the exclusions screenshot below is also
    // taken at minimum size.
    settings->resize(settings->minimumSize());
    EXPECT_FALSE(shootFramed(settings, QStringLiteral("app-settings-general-minimum.png")).isEmpty());

    // The settings window is already open, so the page change is checked on the SettingsView found
    // inside that same window.
    program.windows.showSettings(SettingsSection::exclusions);
    auto* view = settings->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownPage(), SettingsPage::exclusions);
    EXPECT_FALSE(shootFramed(settings, QStringLiteral("app-settings-exclusions-minimum.png")).isEmpty());

    program.windows.showAbout();
    QWidget* about = program.windows.window(Window::about);
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 30000));
    EXPECT_FALSE(shootFramed(about, QStringLiteral("app-about.png")).isEmpty());
}

TEST(AppWindowsOnDisplay, UnreadableStoredDataShowsTheRecoveryPage)
{
    AppModelHarness harness;
    // With both stored records unreadable, the recovery page wins over the requested calendars
    // section.
    harness.damage(settingsKey);
    harness.damage(deliveryKey);
    Program program(harness);
    program.windows.showSettings(SettingsSection::calendars);
    QWidget* settings = program.windows.window(Window::settings);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, 30000));
    auto* view = settings->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownPage(), SettingsPage::recovery);
    EXPECT_FALSE(shootFramed(settings, QStringLiteral("app-settings-recovery.png")).isEmpty());
}
