/*
 * Drives real windows inside a WindowScene to check that a control whose work is still running
 * keeps the keyboard. Each Case builds a window over the scene's fake model, finds and focuses the
 * starting control, and presses Return while the model's gate is held, so the work blocks. Stray
 * Return and Space presses must then leave the case's state string unchanged. After the gate is
 * released, focus must come back to the control or to the case's backOn widget. Builders such as
 * onboarding, sheet and calendarsPageInAHostWindow hand their window to scene.window, which owns
 * it. A second test checks that a Tab pressed during the work is kept.
 */
#include "KeyboardScene.h"
#include "support/RunTask.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;
using Provider = RemoteCalendarProviderKind;
using State = CalendarAuthorizationState;

// A control that is disabled, hidden or drawn anew while the work it started runs keeps the
// keyboard: meanwhile Return and Space act on nothing else, and once the work has ended the
// keyboard is back on the control, in every window that has one.
namespace {

using Scene = WindowScene;

// When backOn is left empty the loop falls back to control, so only cases whose page swaps its
// buttons set it.
struct Case {
    const char* name;
    // Builds the window, with the model as the work will find it.
    std::function<QWidget*(Scene&)> open;
    // The control that starts the work; asked again after it, since a redraw may replace it.
    std::function<QWidget*(QWidget* window)> control;
    // Where the keyboard is to be once the work has ended, when not back on the control.
    std::function<QWidget*(QWidget* window)> backOn;
    // What a stray Return could change, to compare before and after it.
    std::function<QString(Scene&)> state = [](Scene& scene) { return scene.model.calls.join(QLatin1Char(',')); };
    // After the work has been let go: what the user does before coming back (close a sheet).
    std::function<void(Scene&)> afterwards = [](Scene&) {};
};

// Resetting scene.window deletes any earlier window; by default the welcome step is skipped to
// land on the page behind it.
QWidget* onboarding(Scene& scene, bool throughWelcome = true)
{
    auto* view = new OnboardingView(scene.model, [] {});
    if (throughWelcome)
        view->controller().continueFromWelcome();
    view->resize(720, 640);
    scene.window.reset(view);
    return view;
}

QString onboardingState(Scene& scene)
{
    // Assumes scene.window holds an OnboardingView, so it suits only cases opened through
    // onboarding().
    auto& controller = static_cast<OnboardingView*>(scene.window.get())->controller();
    // A QSet has no fixed order, so the ticks are sorted to compare equal across calls: calls
    // "a,b" with ticks work and personal read "a,b|personal,work|" followed by the step number.
    QStringList ticks = controller.selectedCalendarIdentifiers().values();
    ticks.sort();
    return scene.model.calls.join(QLatin1Char(',')) + QStringLiteral("|") + ticks.join(QLatin1Char(','))
           + QStringLiteral("|") + QString::number(int(controller.step()));
}

QWidget* sheet(Scene& scene, RemoteOAuthConnectionRequest request)
{
    auto* view = new OAuthConnectionView(scene.model, std::move(request));
    scene.window.reset(view);
    return view;
}

// Includes the sheet's visibility, so a stray key that closed the sheet counts as a change.
QString sheetState(Scene& scene)
{
    auto* view = static_cast<OAuthConnectionView*>(scene.window.get());
    return scene.model.calls.join(QLatin1Char(',')) + QStringLiteral("|") + QString::number(view->isVisible());
}

// The main button reads either of two labels depending on the sheet's state; the first match is
// returned, or nullptr if neither is present.
QPushButton* sheetPrimary(QWidget* window)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Continue in Browser") || button->text() == QStringLiteral("Try Again"))
            return button;
    }
    return nullptr;
}

// Presses on the focused widget, or on the window when nothing has focus, as a user's key would
// land.
void pressWhereTheKeyboardIs(QWidget* window, Qt::Key key)
{
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window, key);
}

QList<CalendarGroup> twoCalendars()
{
    return {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
}

// Calendar access, two calendars, "work" ticked.
void twoCalendarsWithWorkTicked(Scene& scene)
{
    scene.model.usable = true;
    scene.model.state = State::fullAccess;
    scene.model.groups = twoCalendars();
    // Only "work" is saved as selected, so a stray Space on a checkbox would show up in the ticks.
    scene.model.savedSelection = QList<CalendarSelectionRecord>{{QStringLiteral("work"), std::nullopt}};
}

QWidget* calendarsPageInAHostWindow(Scene& scene)
{
    twoCalendarsWithWorkTicked(scene);
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    // Zero margins so the hosted page fills its host like a page in a real window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(scene.model, [] {});
    view->controller().continueFromWelcome();
    layout->addWidget(view);
    host->resize(720, 640);
    scene.window.reset(host);
    return host;
}

QString hostedCalendarsPageState(Scene& scene)
{
    QStringList ticks = scene.window->findChild<OnboardingView*>()->controller().selectedCalendarIdentifiers().values();
    ticks.sort();
    return scene.model.calls.join(QLatin1Char(',')) + QStringLiteral("|") + ticks.join(QLatin1Char(','));
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void; a sheet
// that never appears returns nullptr.
QWidget* onboardingsAccountSheet(Scene& scene)
{
    auto* view = static_cast<OnboardingView*>(onboarding(scene));
    view->show();
    view->controller().setShowsDirectAccountSetup(true);
    EXPECT_TRUE(processEventsUntil([view] { return view->directAccountSheet() != nullptr; }));
    return view->directAccountSheet();
}

void closeTheSignInOverTheAccountSheet(Scene& scene)
{
    // ASSERT stops this helper only; the caller then sees a closed window through its QPointer.
    QDialog* accounts = static_cast<OnboardingView*>(scene.window.get())->directAccountSheet();
    ASSERT_NE(accounts, nullptr) << "the sheet closed";
    ASSERT_TRUE(processEventsUntil([&] { return accounts->findChild<OAuthConnectionView*>() != nullptr; }));
    accounts->findChild<OAuthConnectionView*>()->reject();
    accounts->activateWindow();
    // The sign-in sits over the accounts sheet, so that sheet has to be active again before focus
    // can return to its Connect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(accounts, 30000));
}

QWidget* calendarSettingsWithTwoCalendars(Scene& scene)
{
    scene.model.state = State::fullAccess;
    scene.model.groups = twoCalendars();
    scene.navigation.setSelectedSection(SettingsSection::calendars);
    auto* view = new SettingsView(scene.settings, scene.launchAtLogin, scene.navigation);
    // The page maker hands the settings window a CalendarSettings backed by the calendar fake
    // rather than the settings model it is passed.
    view->setPageMaker(SettingsPage::calendars, [&scene](SettingsWindowModel&, LaunchAtLoginControlling&) {
        return new CalendarSettings(scene.model);
    });
    view->resize(720, 640);
    scene.window.reset(view);
    return view;
}

void closeTheSignInOverTheSettings(Scene& scene)
{
    ASSERT_TRUE(
        processEventsUntil([&] { return scene.window->window()->findChild<OAuthConnectionView*>() != nullptr; }));
    scene.window->findChild<OAuthConnectionView*>()->reject();
    // What the window manager does once the sheet has gone.
    scene.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window.get(), 30000));
}

// The lookup is deferred until called, so each call finds the widget as currently drawn, even
// after a redraw replaced it.
std::function<QWidget*(QWidget*)> shown(const char* name)
{
    return [name](QWidget* window) { return shownNamed(window, QString::fromLatin1(name)); };
}

// The calendars page's Refresh buttons, and its Finish Setup.
std::vector<Case> calendarsPageCases()
{
    return {
        {.name = "the calendars page's Refresh",
         .open =
             [](Scene& scene) {
                 twoCalendarsWithWorkTicked(scene);
                 return onboarding(scene);
             },
         .control = shown("Refresh"),
         .state = onboardingState},
        {.name = "a Refresh that changes the list",
         .open =
             [](Scene& scene) {
                 scene.model.usable = true;
                 scene.model.state = State::fullAccess;
                 scene.model.groups = twoCalendars();
                 // The reload swaps "work" for "gym", so Refresh redraws the list while the ticked
                 // calendar disappears.
                 scene.model.onReload = [&scene] {
                     scene.model.setGroups({calendarGroup(QStringLiteral("local"), QString(),
                                                          {QStringLiteral("personal"), QStringLiteral("gym")})});
                 };
                 return onboarding(scene);
             },
         .control = shown("Refresh"),
         .state = onboardingState},
        {.name = "the empty list's Refresh",
         .open =
             [](Scene& scene) {
                 scene.model.usable = true;
                 scene.model.state = State::fullAccess;
                 return onboarding(scene);
             },
         .control = shown("refreshEmptyList"),
         .state = onboardingState},
        {.name = "a Finish Setup that fails",
         .open =
             [](Scene& scene) {
                 twoCalendarsWithWorkTicked(scene);
                 // Completing fails and sets an error, so the page stays and its button has to
                 // take the keyboard back.
                 scene.model.onCompleteOnboarding = [&scene](const QSet<QString>&) {
                     scene.model.error = QStringLiteral("The calendar list changed. Refresh your selection and try "
                                                        "again.");
                     return false;
                 };
                 return onboarding(scene);
             },
         .control = shown("Finish Setup"),
         .state = onboardingState},
    };
}

// The access page's buttons, and the calendars page hosted in another window.
std::vector<Case> accessPageCases()
{
    return {
        {.name = "Allow Calendar Access",
         .open = [](Scene& scene) { return onboarding(scene); },
         .control = shown("Allow Calendar Access"),
         .state = onboardingState},
        {.name = "a Check Again after which the page offers another button",
         .open =
             [](Scene& scene) {
                 scene.model.state = State::denied;
                 // The reload moves access to notDetermined, which replaces Check Again with Allow
                 // Calendar Access; hence backOn names that button.
                 scene.model.onReload = [&scene] { scene.model.setAuthorizationState(State::notDetermined); };
                 return onboarding(scene);
             },
         .control = shown("Check Again"),
         .backOn = shown("Allow Calendar Access"),
         .state = onboardingState},
        {.name = "the calendars page's Refresh, in a window that hosts the page",
         .open = calendarsPageInAHostWindow,
         .control = shown("Refresh"),
         .state = hostedCalendarsPageState},
        {.name = "Check Again",
         .open =
             [](Scene& scene) {
                 scene.model.state = State::denied;
                 return onboarding(scene);
             },
         .control = shown("Check Again"),
         .state = onboardingState},
    };
}

// The sign-in sheet's controls, and the account cards' Connect that opens it.
std::vector<Case> signInCases()
{
    // Each refusing sheet makes connecting fail once the gate lets the work go, so the sheet stays
    // open for the focus check.
    const auto refusingSheet = [](RemoteOAuthConnectionRequest request) {
        return [request](Scene& scene) {
            scene.model.onConnect = [](Provider, const QString&, const CancellationToken&) { return false; };
            return sheet(scene, request);
        };
    };
    return {
        {.name = "the sheet's Continue in Browser",
         .open = refusingSheet({Provider::microsoft, QStringLiteral("client"), false}),
         .control = [](QWidget* window) -> QWidget* { return sheetPrimary(window); },
         .state = sheetState},
        {.name = "the sheet's client id field",
         .open = refusingSheet({Provider::microsoft, QStringLiteral("client"), false}),
         .control = [](QWidget* window) -> QWidget* { return window->findChild<QLineEdit*>(); },
         .state = sheetState},
        {.name = "the sheet's Try Again, hidden while it signs in",
         .open = refusingSheet({Provider::google, QStringLiteral("fixed"), true}),
         .control = [](QWidget* window) -> QWidget* { return sheetPrimary(window); },
         .state = sheetState},
        {.name = "an account card's Connect in the onboarding's sheet, whose Done is its main button",
         .open = onboardingsAccountSheet,
         .control = shown("connect:google"),
         .afterwards = closeTheSignInOverTheAccountSheet},
        {.name = "an account card's Connect, drawn anew while its client id is read",
         .open = calendarSettingsWithTwoCalendars,
         .control = shown("connect:google"),
         .afterwards = closeTheSignInOverTheSettings},
    };
}

} // namespace

TEST(FocusKeeper, AControlBusyWithItsWorkKeepsTheKeyboard)
{
    std::vector<Case> cases = calendarsPageCases();
    // Appends copies of the other two groups, so every case runs in one loop.
    for (auto group : {accessPageCases(), signInCases()})
        cases.insert(cases.end(), group.begin(), group.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        QWidget* window = c.open(scene);
        // Becomes null if the window is deleted, which the check after the work relies on.
        const QPointer<QWidget> guarded(window);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));
        // The sheet with a fixed client id signs in on showing; its Try Again follows the failure.
        ASSERT_TRUE(processEventsUntil([&] { return c.control(window) && c.control(window)->isVisible(); }));
        c.control(window)->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == c.control(window); }));

        // Holding the gate makes the work started by Return wait until release, keeping the
        // control busy for the stray keys.
        scene.model.gate.held = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The work is running only once it waits at the gate; the stray keys come after that.
        ASSERT_TRUE(processEventsUntil([&] { return !scene.model.gate.waiters.empty(); }));
        drainEvents();
        // The snapshot follows the drain, so only the stray keys can make the later state differ.
        const QString before = c.state(scene);
        pressWhereTheKeyboardIs(window, Qt::Key_Return);
        pressWhereTheKeyboardIs(window, Qt::Key_Space);
        drainEvents();
        EXPECT_EQ(c.state(scene), before) << "a stray key acted while the work ran";

        // Lets the blocked work finish; afterwards then does what the user would before coming
        // back.
        scene.model.gate.release();
        c.afterwards(scene);
        const auto backOn = c.backOn ? c.backOn : c.control;
        // A closed or hidden window has nothing to take the keyboard back, so that case fails and
        // the loop goes on.
        if (!guarded || !guarded->isVisible()) {
            ADD_FAILURE() << "the window closed";
            continue;
        }
        EXPECT_TRUE(
            processEventsUntil([&] { return backOn(window) && QApplication::focusWidget() == backOn(window); }, 30000))
            << "the keyboard is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
}

// The user who moves on while the work runs keeps their choice.
TEST(FocusKeeper, ATabMeanwhileIsTheUsersChoice)
{
    Scene scene;
    scene.model.usable = true;
    scene.model.state = State::fullAccess;
    scene.model.groups = twoCalendars();
    QWidget* window = onboarding(scene);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));
    // The calendars page's Refresh starts the work; the gate below keeps it running.
    shownNamed(window, QStringLiteral("Refresh"))->setFocus(Qt::TabFocusReason);
    scene.model.gate.held = true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !scene.model.gate.waiters.empty(); }));
    // Tab during the work moves focus, and the page must not take it back when the work ends.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* chosen = QApplication::focusWidget();
    ASSERT_NE(chosen, nullptr);
    // Focus must land on a control inside the window, not on the window itself.
    EXPECT_FALSE(chosen->isWindow());
    scene.model.gate.release();
    drainEvents();
    // After release and a full drain, the keyboard is still where the Tab put it.
    EXPECT_EQ(QApplication::focusWidget(), chosen);
}
