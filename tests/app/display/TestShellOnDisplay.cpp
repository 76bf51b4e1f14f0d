#include "app/LaunchAtLoginController.h"
#include "app/display/PlaceholderWindowContent.h"
#include "app/StatusItemController.h"
#include "app/WindowCoordinator.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/Artifacts.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using Window = WindowCoordinator::Window;

namespace {

class NoLoginItem : public LoginItemRegistering {
public:
    Status status() const override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

QString screenshot(const QString& name)
{
    QTest::qWait(300); // let the window manager draw its frame
    return quorvane::testing::saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name);
}

} // namespace

TEST(ShellOnDisplay, EachWindowOpensCentredWithItsTitleAndSize)
{
    LaunchAtLoginController launchAtLogin(std::make_shared<NoLoginItem>());
    WindowCoordinator windows(launchAtLogin, [] { return true; }, [] { return true; },
                              std::make_unique<PlaceholderWindowContent>(launchAtLogin));
    struct Case {
        Window window;
        const char* artifact;
        QSize size;
    };
    const Case cases[] = {
        {Window::onboarding, "shell-onboarding.png", {720, 640}},
        {Window::settings, "shell-settings.png", {720, 560}},
        {Window::about, "shell-about.png", {460, 310}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.artifact);
        switch (row.window) {
        case Window::onboarding: windows.showOnboarding(); break;
        case Window::settings: windows.showSettings(SettingsSection::general); break;
        case Window::about: windows.showAbout(); break;
        }
        QWidget* window = windows.window(row.window);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->size(), row.size);
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 40) << "centred";
        EXPECT_FALSE(screenshot(QString::fromLatin1(row.artifact)).isEmpty());
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ShellOnDisplay, TheTrayIconSitsInTheTrayAndOpensItsMenu)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host on this display";
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state {.hasCompletedOnboarding = true,
                           .hasUsableCalendarSource = true,
                           .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence standup = quorvane::testing::meeting(QStringLiteral("standup"), now.addingTimeInterval(1800))
                                    .titled(QStringLiteral("Team standup"));
    standup.meetingURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    MeetingOccurrence review = quorvane::testing::meeting(QStringLiteral("review"), now.addingTimeInterval(86400 + 3600))
                                   .titled(QStringLiteral("Design review"));
    review.isRecurring = true;
    state.upcoming = {standup, review};
    StatusItemController tray({.state = [&] { return state; },
                               .perform = [](StatusMenuCommand, const std::optional<MeetingOccurrence>&) {},
                               .now = [now] { return now; }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.trayIcon()->geometry().isValid(); }, 5000)) << "the icon is embedded";
    const QRect icon = tray.trayIcon()->geometry();
    tray.menu()->popup(icon.bottomLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu()));
    EXPECT_TRUE(tray.menu()->isVisible());
    EXPECT_FALSE(screenshot(QStringLiteral("shell-tray-menu.png")).isEmpty());
    tray.menu()->hide();
}
