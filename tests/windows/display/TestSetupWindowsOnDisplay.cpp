/*
 * Shows the onboarding window, its sheets, the calendars settings page and the sign-in sheets on a
 * real X display, and keeps a screenshot of each state, once in the light and once in the dark
 * palette where `inLightAndDark` wraps a test. Every shot goes through `captureWindow`, which
 * waits until the window is exposed, checks that no wrapped text is cut off and saves what the
 * screen shows as an artifact. The fixture holds one `FakeCalendarSetupModel` that each test
 * changes before it builds its views. `SetUp` gives that model two calendar groups.
 * `captureOnboarding` builds a fresh `OnboardingView` over the model, drives its controller to a
 * page and then sizes or maximises it. Changes a pass makes to the shared model carry into the
 * next pass unless the test resets them.
 */
#include "../FakeCalendarSetupModel.h"
#include "accounts/OAuthError.h"
#include "platform/CalendarStoreUnavailableError.h"
#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/PlatformThemeName.h"
#include "support/RunTask.h"
#include "support/WindowShots.h"
#include "windows/ButtonTitleRoom.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/RemoteCalendarAccountsView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Provider = RemoteCalendarProviderKind;
using State = CalendarAuthorizationState;

// The calendars page shows here on its own; the program shows it in the settings window and the
// onboarding's sheet, whose buttons keep their titles clear of their frames (`ButtonTitleRoom`).
namespace {

// Shows a window on the display, waits until it is drawn, checks that no wrapped text is cut off
// and keeps a screenshot of it.
void captureWindow(QWidget& window, const QString& name)
{
    // The window handle exists only once the widget is shown, so the wait checks for it before
    // asking whether it is exposed.
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 30000));
    // The condition never holds, so this just runs the event loop for 300 ms. That lets late
    // layout and painting settle before the clipping check, and its result is ignored.
    processEventsUntil([] { return false; }, 300);
    expectNothingClipped(window, name);
    // Grabbing from the screen by the window's id captures what the display actually shows of the
    // window, frame contents as the server drew them, rather than rendering the widget again.
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    // The theme suffix from the platform is added before ".png". An empty path back from
    // `saveArtifact` counts as a failed save.
    EXPECT_FALSE(saveArtifact(image, name + platformThemeSuffix() + QStringLiteral(".png")).isEmpty());
}

// Each call draws a new random id, so two accounts made here never share one. Only the provider
// and the email vary, and the other optional fields stay empty.
RemoteCalendarAccountMetadata account(Provider provider, QString email)
{
    return RemoteCalendarAccountMetadata(QUuid::createUuid(), provider, QStringLiteral("id"), std::nullopt,
                                         std::nullopt, email, std::nullopt, Date());
}

class SetupWindowsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in `SetUp` ends the test before its body runs, so no window is built
        // without a display.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display (tests/run-tests.sh starts Xvfb)";
        // Tests refer to these calendar names. For example, "birthdays" and "team offsites" are
        // the two that the refresh test unticks.
        model.groups = {calendarGroup(QStringLiteral("local"), QString(),
                                      {QStringLiteral("personal"), QStringLiteral("birthdays")}),
                        calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"),
                                      {QStringLiteral("work"), QStringLiteral("team offsites")})};
    }

    // With `size` empty the window is maximised instead of resized. `presence` defaults to an
    // empty `BackgroundPresence`.
    void captureOnboarding(const QString& name, const std::function<void(OnboardingController&)>& bringTo,
                           BackgroundPresence presence = {}, std::optional<QSize> size = QSize(720, 640))
    {
        OnboardingView view(model, [] {});
        // The presence is set before the controller moves, so every page it reaches already knows
        // whether a tray shows the icon.
        view.setBackgroundPresence(std::move(presence));
        view.setWindowTitle(QStringLiteral("Welcome to Quorvane"));
        // The controller is driven before the window is shown, so the shot shows the page those
        // calls lead to.
        bringTo(view.controller());
        if (size) {
            view.resize(*size);
        } else {
            view.showMaximized();
            // Nearly the whole screen, whatever its size, once the window manager has maximised it.
            const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
            // Integer arithmetic: on a screen 1920 pixels wide, the window must grow past 1728
            // pixels to count as maximised.
            ASSERT_TRUE(processEventsUntil([&] { return view.width() > screenWidth * 9 / 10; }, 30000))
                << "not maximised";
        }
        // The view is local, so each capture gets a new window, and the window is closed once it
        // has been shot.
        captureWindow(view, name);
    }

    // The four pages, each through `capture(name, bringTo)`.
    void eachPage(const QString& theme,
                  const std::function<void(const QString&, std::function<void(OnboardingController&)>)>& capture)
    {
        // The welcome and access pages are shot with access not yet decided and the model
        // unusable.
        model.state = State::notDetermined;
        model.usable = false;
        model.onboardingComplete = false;
        capture(QStringLiteral("1-welcome") + theme, [](OnboardingController&) {});
        capture(QStringLiteral("2-access") + theme, [](OnboardingController& c) { c.continueFromWelcome(); });
        // With full access the same `continueFromWelcome` leads to the calendars page instead of
        // the access page.
        model.state = State::fullAccess;
        model.usable = true;
        capture(QStringLiteral("3-calendars") + theme, [](OnboardingController& c) { c.continueFromWelcome(); });
        // `onboardingComplete` is set before `completeSetup` so that the controller reaches the
        // complete page. It stays true after `eachPage` returns.
        capture(QStringLiteral("4-complete") + theme, [&](OnboardingController& c) {
            c.continueFromWelcome();
            model.onboardingComplete = true;
            c.completeSetup();
        });
    }

    FakeCalendarSetupModel model;
};

} // namespace

TEST_F(SetupWindowsOnDisplay, OnboardingPages)
{
    inLightAndDark([&](const QString& theme) {
        // The second pass starts from the same model as the first. `SetUp` runs again here to
        // restore the groups that an earlier pass may have emptied.
        model.state = State::notDetermined;
        model.usable = false;
        model.onboardingComplete = false;
        SetUp();
        captureOnboarding(QStringLiteral("onboarding-1-welcome") + theme, [](OnboardingController&) {});
        // Another program holds the onboarding flag locked: the next page waits for it.
        model.flagLocked = true;
        captureOnboarding(QStringLiteral("onboarding-1-welcome-waiting") + theme,
                          [](OnboardingController& c) { c.continueFromWelcome(); });
        model.flagLocked = false;
        captureOnboarding(QStringLiteral("onboarding-2-access") + theme,
                          [](OnboardingController& c) { c.continueFromWelcome(); });
        // A denied state with an error shows the access page's failure.
        model.state = State::denied;
        model.error = QStringLiteral("The desktop calendar service could not be reached.");
        captureOnboarding(QStringLiteral("onboarding-2-access-denied") + theme,
                          [](OnboardingController& c) { c.continueFromWelcome(); });
        // The error is cleared before the calendars pages so that their shots show no error row.
        model.error.reset();
        model.state = State::fullAccess;
        model.usable = true;
        captureOnboarding(QStringLiteral("onboarding-3-calendars") + theme, [](OnboardingController& c) {
            c.continueFromWelcome();
            // One calendar unticked, so the shot shows both ticked and unticked rows.
            c.setCalendar(QStringLiteral("birthdays"), false);
        });
        // Another program holds the saved selection locked: the page waits for it.
        model.savedSelectionKnown = false;
        model.settingsLocked = true;
        captureOnboarding(QStringLiteral("onboarding-3-calendars-waiting") + theme,
                          [](OnboardingController& c) { c.continueFromWelcome(); });
        model.savedSelectionKnown = true;
        model.settingsLocked = false;
        // `std::exchange` empties the groups for the empty-list shot and keeps them to put back
        // for the complete page.
        const QList<CalendarGroup> groups = std::exchange(model.groups, {});
        captureOnboarding(QStringLiteral("onboarding-3-calendars-empty") + theme,
                          [](OnboardingController& c) { c.continueFromWelcome(); });
        model.groups = groups;
        captureOnboarding(QStringLiteral("onboarding-4-complete") + theme, [&](OnboardingController& c) {
            c.continueFromWelcome();
            model.onboardingComplete = true;
            c.completeSetup();
        });
    });
}

// "Refresh" while the calendar service hiccups: the list gives way to the error row, and the two
// calendars the user unticked are still unticked once the list reads again.
TEST_F(SetupWindowsOnDisplay, OnboardingRefreshThatFails)
{
    // Set once, outside the loop, because no step in either pass changes the access state.
    model.state = State::fullAccess;
    model.usable = true;
    inLightAndDark([&](const QString& theme) {
        // "Refresh" while the calendar service hiccups: the list and the error row for the
        // failure, then the two calendars the user unticked still unticked once the list reads.
        const QList<CalendarGroup> listed = model.groups;
        // Each capture builds a new view, so the list and its read flag are restored first and the
        // two calendars are unticked again.
        const auto untickTwoAndRefresh = [&](OnboardingController& c, bool fails) {
            model.groups = listed;
            model.calendarListRead = true;
            c.continueFromWelcome();
            c.setCalendar(QStringLiteral("birthdays"), false);
            c.setCalendar(QStringLiteral("team offsites"), false);
            // The first reload loses the list and reports an error, as a calendar service that
            // does not answer would.
            model.onReload = [&] {
                model.groups = {};
                model.calendarListRead = false;
                model.error = QStringLiteral("The desktop calendar service did not answer.");
            };
            c.refreshCalendars();
            // The refresh runs as work on the controller. The shot waits until that work has
            // finished.
            ASSERT_TRUE(processEventsUntil([&] { return !c.isWorking(); }));
            // With `fails` set the page is shot right after the failed refresh, showing the error
            // row.
            if (fails)
                return;
            // The second reload brings the list back without an error. The shot then shows whether
            // the two calendars unticked before the failure are still unticked.
            model.onReload = [&] {
                model.groups = listed;
                model.calendarListRead = true;
                model.error.reset();
            };
            c.refreshCalendars();
            ASSERT_TRUE(processEventsUntil([&] { return !c.isWorking(); }));
        };
        captureOnboarding(QStringLiteral("onboarding-3-calendars-refresh-failed") + theme,
                          [&](OnboardingController& c) { untickTwoAndRefresh(c, true); });
        captureOnboarding(QStringLiteral("onboarding-3-calendars-after-failed-refresh") + theme,
                          [&](OnboardingController& c) { untickTwoAndRefresh(c, false); });
        // Cleared at the end of each pass so that no later reload runs a hook that holds
        // references into this pass.
        model.onReload = nullptr;
    });
}

// A maximised window keeps its pages at a readable width, centred.
TEST_F(SetupWindowsOnDisplay, OnboardingMaximised)
{
    inLightAndDark([&](const QString& theme) {
        eachPage(theme, [&](const QString& name, std::function<void(OnboardingController&)> bringTo) {
            // An empty presence and no size, so each of the four pages is shot maximised.
            captureOnboarding(QStringLiteral("onboarding-maximised-") + name, bringTo, {}, std::nullopt);
        });
    });
}

// More calendars than the smallest window has room for: the list scrolls inside its frame.
TEST_F(SetupWindowsOnDisplay, OnboardingWithFourteenCalendars)
{
    inLightAndDark([&](const QString& theme) {
        model.state = State::fullAccess;
        model.usable = true;
        model.onboardingComplete = false;
        // Fourteen calendars at 680 by 580 overflow the list's frame. The maximised shot then
        // shows the same list with more room.
        model.groups = fourteenCalendars();
        captureOnboarding(
            QStringLiteral("onboarding-3-calendars-14-at-680x580") + theme,
            [](OnboardingController& c) { c.continueFromWelcome(); }, {}, QSize(680, 580));
        captureOnboarding(
            QStringLiteral("onboarding-3-calendars-14-maximised") + theme,
            [](OnboardingController& c) { c.continueFromWelcome(); }, {}, std::nullopt);
    });
}

// On a desktop without a tray: the last page says how to find the program, every page offers
// to quit it.
TEST_F(SetupWindowsOnDisplay, OnboardingWithoutTray)
{
    // The tray is reported as never showing. `quit` does nothing because no button is clicked
    // here.
    const BackgroundPresence noTray{.isTrayShown = [] { return false; }, .quit = [] {}};
    captureOnboarding(
        QStringLiteral("onboarding-1-welcome-no-tray"), [](OnboardingController&) {}, noTray);
    // Full access lets the completion path reach the complete page, which carries the no-tray
    // sentence.
    model.state = State::fullAccess;
    model.usable = true;
    captureOnboarding(
        QStringLiteral("onboarding-4-complete-no-tray"),
        [&](OnboardingController& c) {
            c.continueFromWelcome();
            model.onboardingComplete = true;
            c.completeSetup();
        },
        noTray);
}

TEST_F(SetupWindowsOnDisplay, DirectAccountSheet)
{
    inLightAndDark([&](const QString& theme) {
        OnboardingView view(model, [] {});
        view.resize(720, 640);
        view.show();
        view.controller().continueFromWelcome();
        // The sheet appears only after events are processed, so the test waits until
        // `directAccountSheet` returns one.
        view.controller().setShowsDirectAccountSetup(true);
        ASSERT_TRUE(processEventsUntil([&] { return view.directAccountSheet() != nullptr; }, 30000));
        captureWindow(*view.directAccountSheet(), QStringLiteral("onboarding-direct-account-sheet") + theme);
        // The keyboard on a card's button: the sheet shows its ring as the window does.
        view.directAccountSheet()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.directAccountSheet(), 30000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        captureWindow(*view.directAccountSheet(), QStringLiteral("onboarding-direct-account-sheet-keyboard") + theme);
    });
}

// "Manage…" of the sheet fails: the sheet says so under its cards, the page behind it does not.
TEST_F(SetupWindowsOnDisplay, DirectAccountSheetWithAFailure)
{
    inLightAndDark([&](const QString& theme) {
        model.state = State::fullAccess;
        model.usable = true;
        model.error.reset();
        // The failure text the model gives when the desktop's account settings cannot be opened.
        // It is reached through the sheet's "Manage…" button, named "calendarApp".
        model.privacySettingsFailure =
            QStringLiteral("This desktop has no Online Accounts settings to open. Add or remove the desktop's "
                           "calendars in its calendar application.");
        OnboardingView view(model, [] {});
        view.resize(720, 640);
        view.show();
        view.controller().continueFromWelcome();
        view.controller().setShowsDirectAccountSetup(true);
        ASSERT_TRUE(processEventsUntil([&] { return view.directAccountSheet() != nullptr; }, 30000));
        auto* manage = view.directAccountSheet()->findChild<QPushButton*>(QStringLiteral("calendarApp"));
        ASSERT_NE(manage, nullptr);
        manage->click();
        auto* accounts = view.directAccountSheet()->findChild<RemoteCalendarAccountsView*>();
        // The failure reaches the accounts view after the click is handled, so the test waits
        // until the view has failure text.
        ASSERT_TRUE(processEventsUntil([&] { return !accounts->failureText().isEmpty(); }, 30000));
        captureWindow(*view.directAccountSheet(), QStringLiteral("onboarding-direct-account-sheet-failure") + theme);
        // The window behind the sheet, shot to show that its own page carries no failure row.
        captureWindow(view, QStringLiteral("onboarding-behind-the-sheet-failure") + theme);
        // The sheet is closed before the view goes out of scope at the end of the pass.
        view.directAccountSheet()->reject();
    });
}

TEST_F(SetupWindowsOnDisplay, FinishWithoutCalendarsConfirmation)
{
    inLightAndDark([&](const QString& theme) {
        model.state = State::fullAccess;
        model.usable = true;
        OnboardingView view(model, [] {});
        view.resize(720, 640);
        view.show();
        view.controller().continueFromWelcome();
        // With no calendar selected, `finishSetup` asks for confirmation in a message box that is
        // a child of the view.
        view.controller().clearCalendarSelection();
        view.controller().finishSetup();
        QMessageBox* box = nullptr;
        // `box` is assigned inside the condition, so it points at the box once the box is visible.
        ASSERT_TRUE(processEventsUntil([&] { return (box = view.findChild<QMessageBox*>()) && box->isVisible(); }));
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box, 30000));
        // The keyboard starts on the safe answer.
        captureWindow(*box, QStringLiteral("onboarding-finish-without-calendars") + theme);
        // Rejecting closes the box without accepting its question, leaving nothing open for the
        // next pass.
        box->reject();
    });
}

TEST_F(SetupWindowsOnDisplay, CalendarsSettingsPage)
{
    inLightAndDark([&](const QString& theme) {
        const RemoteCalendarAccountMetadata google = account(Provider::google, QStringLiteral("ann@example.com"));
        model.accounts = {google, account(Provider::microsoft, QStringLiteral("ann@contoso.example"))};
        // Only the first account is listed as usable, so the two account cards differ.
        model.usableIDs = {google.id};
        model.state = State::fullAccess;
        model.savedSelection = QList<CalendarSelectionRecord>{{QStringLiteral("personal"), std::nullopt},
                                                              {QStringLiteral("work"), std::nullopt}};
        using Source = CalendarSourceHealthIssue::Source;
        // A health issue for an account id that matches no listed account, with its last flag set.
        model.healthIssues = {CalendarSourceHealthIssue(Source::remote(Provider::microsoft, QUuid::createUuid()),
                                                        QStringLiteral("ann@contoso.example"), QString(), true)};
        // A saved calendar, "old", that `CalendarReconciliationReason::noMatch` reports as
        // matching nothing listed.
        model.reconciliationIssues = {CalendarReconciliationIssue(
            CalendarReconciliationRecord::calendarSelection({QStringLiteral("old"), std::nullopt}),
            CalendarReconciliationReason::noMatch)};
        model.error = QStringLiteral("The calendar list could not be loaded.");
        CalendarSettings page(model);
        // Gives the page's buttons the same room around their titles that the program gives them
        // in its own windows.
        ButtonTitleRoom room(&page);
        page.setWindowTitle(QStringLiteral("Calendars"));
        page.resize(720, 640);
        captureWindow(page, QStringLiteral("settings-calendars") + theme);

        // A model left at its defaults shows the page with no calendars or accounts.
        FakeCalendarSetupModel empty;
        CalendarSettings emptyPage(empty);
        ButtonTitleRoom emptyRoom(&emptyPage);
        emptyPage.resize(720, 560);
        captureWindow(emptyPage, QStringLiteral("settings-calendars-empty") + theme);

        // The desktop calendar's service does not answer: its card says so, and the banner why.
        FakeCalendarSetupModel failing;
        failing.state = State::fullAccess;
        failing.groups = model.groups;
        // The local source's issue carries the message for an unreachable calendar store, so its
        // card and the banner show it.
        failing.healthIssues = {CalendarSourceHealthIssue(Source::local(), QStringLiteral("Desktop Calendar"),
                                                          CalendarStoreUnavailableError::serviceUnreachable().message(),
                                                          false)};
        CalendarSettings failingPage(failing);
        ButtonTitleRoom failingRoom(&failingPage);
        failingPage.resize(720, 560);
        captureWindow(failingPage, QStringLiteral("settings-calendars-desktop-not-responding") + theme);
    });
}

TEST_F(SetupWindowsOnDisplay, ConnectionSheets)
{
    inLightAndDark([&](const QString& theme) {
        model.error.reset();
        // Every sign-in fails and leaves an error on the model, so `connect` shows the failed
        // state.
        model.onConnect = [&](Provider, const QString&, const CancellationToken&) {
            model.error = QStringLiteral("The browser sign-in was refused by the provider.");
            return false;
        };
        // An empty client id and the bundled flag off ask for a client id to be typed in.
        OAuthConnectionView manual(model, {Provider::microsoft, QString(), false});
        captureWindow(manual, QStringLiteral("oauth-sheet-microsoft-manual") + theme);
        manual.controller().setClientID(QStringLiteral("0b6f-client"));
        captureWindow(manual, QStringLiteral("oauth-sheet-microsoft-ready") + theme);
        manual.controller().setClientID(QStringLiteral("0b6f-client"));
        manual.controller().connect();
        captureWindow(manual, QStringLiteral("oauth-sheet-microsoft-failed") + theme);
        manual.close();

        // While the gate is held the sign-in cannot finish, so the bundled sheet is shot waiting.
        model.gate.held = true;
        OAuthConnectionView bundled(model, {Provider::google, QStringLiteral("fixed"), true});
        captureWindow(bundled, QStringLiteral("oauth-sheet-google-waiting") + theme);
        bundled.reject();
        // Released after the sheet is rejected, so the next pass starts with the gate open.
        model.gate.release();
    });
}

// The longest failure, three lines when no web browser opens the sign-in page, makes the sheet
// taller under its explanation, which stays whole, whichever explanation the sheet shows.
TEST_F(SetupWindowsOnDisplay, ConnectionSheetsWithoutABrowser)
{
    model.onConnect = [&](Provider, const QString&, const CancellationToken&) {
        // The error for a sign-in page that no web browser opened, the longest failure text these
        // sheets show.
        model.error = OAuthError::unableToOpenBrowser().message();
        return false;
    };
    const struct {
        const char* name;
        RemoteOAuthConnectionRequest request;
    } sheets[] = {
        {"google", {Provider::google, QStringLiteral("fixed"), true}},
        {"google-manual", {Provider::google, QStringLiteral("typed-id"), false}},
        {"microsoft", {Provider::microsoft, QStringLiteral("fixed"), true}},
        {"microsoft-manual", {Provider::microsoft, QStringLiteral("typed-id"), false}},
    };
    // GNOME's text is 11 points, larger than Qt's own.
    const QFont qtFont = QApplication::font();
    QFont gnomeFont = qtFont;
    gnomeFont.setPointSize(11);
    // The larger font is set for the whole application and put back at the end of the test.
    QApplication::setFont(gnomeFont);
    inLightAndDark([&](const QString& theme) {
        for (const auto& sheet : sheets) {
            SCOPED_TRACE(sheet.name);
            model.error.reset();
            OAuthConnectionView view(model, sheet.request);
            view.show();
            // Sheets with a bundled client id start the sign-in on their own, while the manual
            // ones need `connect`.
            if (!sheet.request.usesBundledClientID)
                view.controller().connect();
            ASSERT_TRUE(processEventsUntil([&] { return view.controller().connectionError().has_value(); }));
            // The window manager's answer to the new height comes back a moment later.
            processEventsUntil([&] { return view.height() >= view.layout()->totalHeightForWidth(view.width()); },
                               30000);
            captureWindow(view, QStringLiteral("oauth-sheet-%1-no-browser").arg(QLatin1String(sheet.name)) + theme);
            EXPECT_GE(view.height(), view.layout()->totalHeightForWidth(view.width()));
            view.reject();
        }
    });
    QApplication::setFont(qtFont);
}

// Where a link or program that did not open is said: the sign-in sheet's failure line, the
// Calendars page's and the onboarding's error rows.
TEST_F(SetupWindowsOnDisplay, WhatDidNotOpen)
{
    inLightAndDark([&](const QString& theme) {
        model.error.reset();
        // Web addresses fail to open, so following the setup instructions leaves a failure line on
        // the sheet.
        model.opensWebAddresses = false;
        OAuthConnectionView sheet(model, {Provider::google, QString(), false});
        sheet.controller().openSetupInstructions();
        captureWindow(sheet, QStringLiteral("oauth-sheet-setup-link-not-opened") + theme);
        // Each shot shows its window alone, not another one of this test over it.
        sheet.close();

        model.state = State::fullAccess;
        // The same text that the sheet-failure test uses, shown here as the Calendars page's error
        // banner.
        model.error = QStringLiteral("This desktop has no Online Accounts settings to open. Add or remove the "
                                     "desktop's calendars in its calendar application.");
        CalendarSettings page(model);
        ButtonTitleRoom room(&page);
        page.resize(720, 560);
        captureWindow(page, QStringLiteral("settings-calendars-manage-without-online-accounts") + theme);
        page.close();

        FakeCalendarSetupModel empty;
        empty.state = State::fullAccess;
        empty.usable = true;
        // With full access and a usable model, `continueFromWelcome` lands on the calendars page,
        // whose error row shows this message.
        empty.error = DesktopOpenError::calendarApplicationNotStarted().message();
        OnboardingView onboarding(empty, [] {});
        onboarding.setWindowTitle(QStringLiteral("Welcome to Quorvane"));
        onboarding.controller().continueFromWelcome();
        onboarding.resize(720, 640);
        captureWindow(onboarding, QStringLiteral("onboarding-calendar-application-not-opened") + theme);
    });
}

// The window manager minimises the window and the sheet over it together; the sign-in goes on,
// and the sheet, shown again, closes when it succeeds.
TEST_F(SetupWindowsOnDisplay, ASheetMinimisedWithItsWindowKeepsItsSignIn)
{
    model.gate.held = true;
    std::optional<bool> cancelled;
    // The callback runs only once the gate opens, so `cancelled` records whether the sign-in was
    // cancelled while the window was minimised.
    model.onConnect = [&](Provider, const QString&, const CancellationToken& token) {
        cancelled = token.isCancelled();
        return true;
    };
    CalendarSettings page(model);
    ButtonTitleRoom room(&page);
    page.setWindowTitle(QStringLiteral("Calendars"));
    page.resize(720, 640);
    captureWindow(page, QStringLiteral("settings-calendars-behind-sheet"));
    // The sheet is allocated on the heap with the page as its parent, so the page frees it. `open`
    // shows it as a window-modal sheet over the page.
    auto* sheet = new OAuthConnectionView(model, {Provider::google, QStringLiteral("fixed"), true}, &page);
    sheet->open();
    ASSERT_TRUE(processEventsUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }, 30000));
    ASSERT_TRUE(sheet->controller().isWorking());

    page.windowHandle()->showMinimized();
    // If the sheet stays exposed, the window manager did not minimise it along with the page, and
    // the test stops.
    ASSERT_TRUE(processEventsUntil([&] { return !sheet->windowHandle()->isExposed(); }, 30000))
        << "the window manager did not take the sheet along";
    processEventsUntil([] { return false; }, 300);
    // After 300 ms of events, minimising has not ended the sign-in.
    EXPECT_TRUE(sheet->controller().isWorking());

    page.windowHandle()->showNormal();
    page.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return sheet->windowHandle()->isExposed(); }, 30000));
    // Opening the gate lets the sign-in succeed. The sheet then accepts and hides.
    model.gate.release();
    EXPECT_EQ(cancelled, std::optional<bool>(false));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());
}

// Names from the providers, with markup in them, on the calendars page.
TEST_F(SetupWindowsOnDisplay, CalendarsSettingsPageWithMarkupInNames)
{
    // The display name and the health message carry tags, so the shot shows how the page renders
    // text that holds markup.
    const RemoteCalendarAccountMetadata eve(QUuid::createUuid(), Provider::google, QStringLiteral("id"), std::nullopt,
                                            QStringLiteral("<b>Eve</b>"), std::nullopt, std::nullopt, Date());
    model.accounts = {eve};
    model.state = State::fullAccess;
    using Source = CalendarSourceHealthIssue::Source;
    model.healthIssues = {CalendarSourceHealthIssue(Source::remote(Provider::google, eve.id),
                                                    QStringLiteral("<b>Eve</b>"),
                                                    QStringLiteral("The server answered <i>busy</i>."), false)};
    CalendarSettings page(model);
    ButtonTitleRoom room(&page);
    page.setWindowTitle(QStringLiteral("Calendars"));
    page.resize(720, 640);
    captureWindow(page, QStringLiteral("settings-calendars-markup-in-names"));
}
