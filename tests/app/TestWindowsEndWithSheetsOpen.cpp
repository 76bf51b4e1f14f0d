#include "app/AppModelHarness.h"
#include "app/AppWindowContent.h"
#include "app/LaunchAtLoginController.h"
#include "app/WindowCoordinator.h"
#include "support/StaticLoginItem.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsController.h"
#include "windows/RemoteCalendarAccountsView.h"
#include "windows/WindowTeardown.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Window = WindowCoordinator::Window;

// The onboarding and settings windows ending while a sign-in sheet stands over them, with its
// sign-in running: giving the sheet up on the way changes the model, whose views in the going
// windows must draw nothing more.
namespace {

// How the program's windows end. `signal`: the loop stops (a logout, `kill`), then the coordinator
// goes with the windows still open. `quit`: the Quit command, which closes the windows before
// the loop stops. `windowClosed`: the window is closed and released on a later turn of the loop.
enum class Ending { signal, quit, windowClosed };

struct Program {
    explicit Program(AppModelHarness& harness)
        : launchAtLogin(std::make_shared<StaticLoginItem>()),
          windows(std::make_unique<WindowCoordinator>(
              launchAtLogin, [] { return true; }, [] { return true; },
              std::make_unique<AppWindowContent>(harness.model(), harness.settingsStore, harness.exclusionStore,
                                                 QStringLiteral("/tmp/preferences.sqlite3"), launchAtLogin,
                                                 harness.workspace)))
    {
    }
    LaunchAtLoginController launchAtLogin;
    std::unique_ptr<WindowCoordinator> windows;
};

// The accounts block of the window: the onboarding's in its direct-account sheet, the settings'
// on the Calendars page.
RemoteCalendarAccountsView* accountsBlock(WindowCoordinator& windows, Window window)
{
    if (window == Window::settings) {
        windows.showSettings(SettingsSection::calendars);
        auto* page = windows.window(Window::settings)->findChild<CalendarSettings*>();
        return page ? page->accountsView() : nullptr;
    }
    windows.showOnboarding();
    auto* onboarding = windows.window(Window::onboarding)->findChild<OnboardingView*>();
    if (!onboarding)
        return nullptr;
    onboarding->controller().setShowsDirectAccountSetup(true);
    processEventsUntil(
        [&] { return onboarding->directAccountSheet() && onboarding->directAccountSheet()->isVisible(); });
    QDialog* sheet = onboarding->directAccountSheet();
    return sheet ? sheet->findChild<RemoteCalendarAccountsView*>() : nullptr;
}

// Runs the program's event loop until `ending` has ended it.
int runUntilEnded(QWidget* window, Ending ending)
{
    if (ending == Ending::windowClosed) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return 0;
    }
    QTimer::singleShot(0, qApp, [ending] {
        if (ending == Ending::quit)
            QCoreApplication::quit();
        else
            QCoreApplication::exit(0);
    });
    // Only where the quit was refused: the test then fails instead of waiting for ever.
    QTimer refused;
    refused.setSingleShot(true);
    QObject::connect(&refused, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    refused.start(10000);
    return QApplication::exec();
}

struct Row {
    Window window;
    RemoteCalendarProviderKind provider;
    Ending ending;
};

// Each window with the sheet over it, for each provider's sheet and each way of ending.
std::vector<Row> everyWindowSheetAndEnding()
{
    std::vector<Row> rows;
    for (const Window window : {Window::onboarding, Window::settings})
        for (const auto provider : {RemoteCalendarProviderKind::google, RemoteCalendarProviderKind::microsoft})
            for (const Ending ending : {Ending::signal, Ending::quit, Ending::windowClosed})
                rows.push_back({.window = window, .provider = provider, .ending = ending});
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    const Row& row = info.param;
    const char* const endings[] = {"Signal", "Quit", "WindowClosed"};
    return std::string(row.window == Window::onboarding ? "Onboarding" : "Settings")
           + (row.provider == RemoteCalendarProviderKind::google ? "Google" : "Microsoft") + endings[int(row.ending)];
}

} // namespace

class WindowsEndWithSheetsOpen : public ::testing::TestWithParam<Row> {};

TEST_P(WindowsEndWithSheetsOpen, NoViewDrawsInAGoingWindowAndTheSignInIsGivenUp)
{
    const Row row = GetParam();
    AppModelHarness harness;
    harness.listCalendars({calendarNamed(QStringLiteral("a"))});
    harness.coordinator->clientIDs[row.provider] = QStringLiteral("client");
    harness.authorizer->gate = CallGate();
    const CallGate signIn = *harness.authorizer->gate;
    runTask(harness.model().start());
    Program program(harness);
    // Both windows are open, each with its accounts block; the sheet stands over one of them.
    program.windows->showOnboarding();
    program.windows->showSettings(SettingsSection::calendars);
    RemoteCalendarAccountsView* block = accountsBlock(*program.windows, row.window);
    ASSERT_NE(block, nullptr);
    block->controller().beginConnection(row.provider);
    ASSERT_TRUE(processEventsUntil([&] { return block->connectionSheet() && block->connectionSheet()->isVisible(); }));
    const QPointer<OAuthConnectionView> sheet = block->connectionSheet();
    sheet->controller().connect();
    ASSERT_TRUE(processEventsUntil([&] { return signIn.isWaiting(); }));
    ASSERT_EQ(harness.model().isConnectingRemoteProvider(), row.provider);

    const QPointer<QWidget> window = program.windows->window(row.window);
    EXPECT_EQ(runUntilEnded(window, row.ending), 0);
    program.windows.reset();
    signIn.release();
    EXPECT_TRUE(processEventsUntil([&] { return !harness.model().isConnectingRemoteProvider(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(sheet.isNull());
    // Given up, not finished: no tokens were fetched and no account was added.
    EXPECT_EQ(harness.tokenClient->exchanges, 0);
    EXPECT_TRUE(harness.model().remoteAccounts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachWindowSheetAndEnding, WindowsEndWithSheetsOpen,
                         ::testing::ValuesIn(everyWindowSheetAndEnding()), rowName);

// The rule itself: once its window is going, no view in it, nor in a sheet over it, builds a
// widget, whatever the model tells them; while the window stands, they do.
TEST(WindowTeardown, NoViewInAGoingWindowBuildsWidgets)
{
    for (const Window window : {Window::onboarding, Window::settings}) {
        SCOPED_TRACE(window == Window::onboarding ? "onboarding with its direct-account sheet" : "settings");
        AppModelHarness harness;
        harness.listCalendars({calendarNamed(QStringLiteral("a"))});
        runTask(harness.model().start());
        Program program(harness);
        ASSERT_NE(accountsBlock(*program.windows, window), nullptr);
        QWidget* host = program.windows->window(window);
        // Widgets a redraw replaced wait for a later turn of the loop to be deleted.
        const auto widgetsAfter = [host, &harness] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const qsizetype before = host->findChildren<QWidget*>().size();
            runTask(harness.model().refresh());
            drainEvents();
            return host->findChildren<QWidget*>().size() - before;
        };
        ASSERT_GT(widgetsAfter(), 0);
        WindowTeardown::begin(host);
        EXPECT_EQ(widgetsAfter(), 0);
    }
}
