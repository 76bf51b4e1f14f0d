#include "app/LaunchAtLoginController.h"
#include "app/StatusItemController.h"
#include "app/WindowCoordinator.h"
#include "app/display/PlaceholderWindowContent.h"
#include "platform/DesktopOpenError.h"
#include "records/PreferenceFileTrouble.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/PlatformThemeName.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;
using Window = WindowCoordinator::Window;

namespace {

class NoLoginItem : public LoginItemRegistering {
public:
    Status status() const override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// The whole screen, under a name that carries the desktop theme the run names, if any.
QString screenshot(QString name)
{
    QTest::qWait(300); // let the window manager draw its frame
    name.insert(name.lastIndexOf(QLatin1Char('.')), quorvane::testing::platformThemeSuffix());
    return quorvane::testing::saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name);
}

// A user with four meetings: two today, one tomorrow, one in three days; at times of different widths.
StatusMenuState fourMeetingsFrom(QDate today)
{
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    const auto at = [&](int days, QTime time, const char* title) {
        return quorvane::testing::meeting(QString::fromLatin1(title),
                                          Date::fromDateTime(QDateTime(today.addDays(days), time)))
            .titled(QString::fromLatin1(title));
    };
    MeetingOccurrence standup = at(0, QTime(9, 5), "Team standup");
    standup.meetingURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    MeetingOccurrence review = at(0, QTime(11, 41), "Design review");
    review.isRecurring = true;
    MeetingOccurrence planning = at(1, QTime(13, 0), "Quarterly planning with the platform team");
    planning.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
    state.upcoming = {standup, review, planning, at(3, QTime(22, 30), "Release check")};
    return state;
}

// The tray menu's user at eight in the morning, in the United States' locale while it lasts.
struct MorningOfFourMeetings {
    MorningOfFourMeetings() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~MorningOfFourMeetings() { QLocale::setDefault(previous); }
    MorningOfFourMeetings(const MorningOfFourMeetings&) = delete;
    MorningOfFourMeetings& operator=(const MorningOfFourMeetings&) = delete;

    StatusItemController::Connections connections()
    {
        return {
            .state = [this] { return state; },
            .perform = [](StatusMenuCommand,
                          const std::optional<MeetingOccurrence>&) { return StatusItemController::nothingFailed(); },
            .now = [this] { return now; }};
    }

    const QLocale previous;
    const QDate today = QDate::currentDate();
    const Date now = Date::fromDateTime(QDateTime(today, QTime(8, 0)));
    StatusMenuState state = fourMeetingsFrom(today);
};

// Where the title of each of `meetings` begins in its item of `menu`.
QList<int> meetingTitleStarts(const QMenu& menu, const QList<MeetingOccurrence>& meetings)
{
    const QFontMetrics metrics = menu.fontMetrics();
    QList<int> titleStarts;
    for (const QAction* action : menu.actions()) {
        for (const MeetingOccurrence& meeting : meetings)
            if (action->menu() && action->text().endsWith(QStringLiteral("  ") + meeting.title))
                titleStarts.append(metrics.horizontalAdvance(action->text().chopped(meeting.title.size())));
    }
    return titleStarts;
}

// A click on the tray icon, as the user's pointer gives it through the display server.
bool clickOn(const QRect& icon)
{
    const QPoint centre = icon.center();
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())})
        != 0)
        return false;
    // The pointer rests on the icon before the button goes down, as a hand's does.
    QTest::qWait(200);
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

} // namespace

TEST(ShellOnDisplay, EachWindowOpensCentredWithItsTitleAndSize)
{
    LaunchAtLoginController launchAtLogin(std::make_shared<NoLoginItem>());
    WindowCoordinator windows(
        launchAtLogin, [] { return true; }, [] { return true; },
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
        case Window::onboarding:
            windows.showOnboarding();
            break;
        case Window::settings:
            windows.showSettings(SettingsSection::general);
            break;
        case Window::about:
            windows.showAbout();
            break;
        }
        QWidget* window = windows.window(row.window);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
        EXPECT_EQ(window->size(), row.size);
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 40) << "centred";
        EXPECT_FALSE(screenshot(QString::fromLatin1(row.artifact)).isEmpty());
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The menu in the desktop's light theme and in its dark one, with meetings at times of
// different widths: their titles begin at one place.
TEST(ShellOnDisplay, TheTrayIconSitsInTheTrayAndOpensItsMenu)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host on this display";
    MorningOfFourMeetings user;
    StatusMenuState& state = user.state;
    quorvane::testing::inLightAndDark([&](const QString& theme) {
        SCOPED_TRACE(theme.toStdString());
        StatusItemController tray(user.connections());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray.trayIcon()->geometry().isValid(); }, 30000))
            << "the icon is embedded";
        const QRect icon = tray.trayIcon()->geometry();
        tray.menu()->popup(icon.bottomLeft());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu(), 30000));
        EXPECT_TRUE(tray.menu()->isVisible());
        const QList<int> titleStarts = meetingTitleStarts(*tray.menu(), state.upcoming);
        ASSERT_EQ(titleStarts.size(), 4);
        EXPECT_LE(*std::max_element(titleStarts.begin(), titleStarts.end())
                      - *std::min_element(titleStarts.begin(), titleStarts.end()),
                  1);
        EXPECT_FALSE(screenshot(QStringLiteral("shell-tray-menu%1.png").arg(theme)).isEmpty());
        // A meeting's submenu open: its row stays highlighted, symbol and text alike.
        QAction* first = nullptr;
        for (QAction* action : tray.menu()->actions())
            if (!first && action->menu())
                first = action;
        ASSERT_NE(first, nullptr);
        tray.menu()->setActiveAction(first);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first->menu(), 30000));
        EXPECT_FALSE(screenshot(QStringLiteral("shell-tray-menu-submenu%1.png").arg(theme)).isEmpty());
        first->menu()->hide();
        tray.menu()->hide();

        // A link that did not open: the menu says so first, with the whole address as written, in
        // rows no wider than its meetings, and offers to copy it.
        const QUrl unopened(QStringLiteral("https://zoom.us/j/123?pwd=abc&uname=R%26D"));
        state.errorLine = DesktopOpenError::webAddressNotOpened(unopened).message();
        state.unopenedAddress = unopened;
        const int widthWithoutError = tray.menu()->sizeHint().width();
        tray.menu()->popup(icon.bottomLeft());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu(), 30000));
        QStringList lines;
        for (const QAction* action : tray.menu()->actions())
            lines << action->iconText();
        EXPECT_TRUE(lines.join(QLatin1Char(' ')).contains(*state.errorLine))
            << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Could not open")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Copy Address")));
        EXPECT_LE(tray.menu()->width(), widthWithoutError * 5 / 4);
        EXPECT_FALSE(screenshot(QStringLiteral("shell-tray-menu-link-not-opened%1.png").arg(theme)).isEmpty());
        tray.menu()->hide();
        state.errorLine.reset();
        state.unopenedAddress.reset();
    });
}

// The menu lies whole on the screen at its final size, whatever is added as it opens. Beside an
// icon at the screen's right edge, the line on the held preferences file (wider than the rest)
// comes as the click is handled, before the menu had been brought up to date, or while it is
// open.
TEST(ShellOnDisplay, TheMenuFitsTheScreenWhenALineComesAsItOpens)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host on this display";
    MorningOfFourMeetings user;
    StatusMenuState& state = user.state;
    const QString held = QStringLiteral("%1. Quorvane keeps trying; alerts go on meanwhile.")
                             .arg(PreferenceFileTrouble{.kind = PreferenceFileTrouble::Kind::locked}.description());
    StatusItemController tray(user.connections());
    // Embedded in the tray, at its place there rather than at the screen's corner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.trayIcon()->geometry().left() > 0; }, 30000));
    QMenu* menu = tray.menu();
    const auto showsLine = [&] {
        const QList<QAction*> actions = menu->actions();
        return std::any_of(actions.begin(), actions.end(),
                           [](const QAction* action) { return action->text().startsWith(QStringLiteral("Another")); });
    };
    for (const bool whileOpen : {false, true}) {
        SCOPED_TRACE(whileOpen ? "while open" : "as the click is handled");
        state.errorLine.reset();
        tray.rebuildMenu();
        if (!whileOpen)
            state.errorLine = held;
        ASSERT_TRUE(clickOn(tray.trayIcon()->geometry()));
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 30000));
        if (whileOpen) {
            state.errorLine = held;
            tray.scheduleMenuRebuild();
        }
        ASSERT_TRUE(QTest::qWaitFor(showsLine, 30000));
        const QRect screen = menu->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(menu->geometry()))
            << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width() << "x" << menu->height();
        EXPECT_GE(menu->width(), menu->sizeHint().width()) << "every line whole";
        EXPECT_FALSE(menu->geometry().intersects(tray.trayIcon()->geometry())) << "never over the icon";
        EXPECT_FALSE(screenshot(QStringLiteral("shell-tray-menu-line-as-it-opens%1.png")
                                    .arg(whileOpen ? QStringLiteral("-while-open") : QString()))
                         .isEmpty());
        menu->hide();
    }
}
