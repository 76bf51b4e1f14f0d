/*
 * Checks that the keyboard stays usable after a focused control is pressed or its window is
 * redrawn by a model change. Each Case opens a view in a WindowScene, finds its control through a
 * Find, and may say where focus must land afterwards. runCase tries each case in a fresh scene for
 * up to three moments: pressed with Space, refreshed in place, and refreshed while another window
 * is active. openWithKeyboardOnControl focuses the control, act carries out the moment and picks
 * the expected control, and expectReadyForKeys then checks that a visible ring surrounds it and
 * that, for buttons, one key press clicks it once.
 */
#include "KeyboardScene.h"
#include "support/FakeURLOpener.h"
#include "support/RunTask.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;
using Provider = RemoteCalendarProviderKind;
using State = CalendarAuthorizationState;

// Every control that the windows draw anew, with the keyboard on it: pressed, or left there while
// the model changes (the program refreshes it whenever the user comes back to it from another
// program), the keyboard stays on the control drawn anew; where the redraw left no such control,
// it goes to the control that now follows in reading order, or to the nearest harmless one before
// it where that one quits or destroys data. Never to the bare window: the ring shows where it is,
// and Return or Space acts on it at once.
namespace {

using Scene = WindowScene;

// Finds a control in the scene's window and the sheets and message boxes over it.
using Find = std::function<QWidget*(Scene&)>;
using Step = std::function<void(Scene&)>;

// Empty fields change what runs: no refresh skips both refresh moments, and an empty afterPress or
// afterRefresh means the control itself again.
struct Case {
    const char* name;
    // Builds the window; the test shows it.
    std::function<QWidget*(Scene&)> open;
    // Called again at each step instead of being stored, so it finds whatever widget a redraw put
    // in place.
    Find control;
    // After Space on the control: what the user answers in what it opened, if anything, and
    // where the keyboard is to be then. A control that Space does not press (a text to select,
    // a field) is not pressed.
    bool pressable = true;
    // The default answers nothing, for controls whose press opens no question.
    Step answer = [](Scene&) {};
    Find afterPress;
    // A change of the model that draws the control anew, and where the keyboard is to be then;
    // none where the window shows nothing of a model.
    Step refresh;
    Find afterRefresh;
};

Find named(const QString& name)
{
    // The name is captured by value and the lookup runs when the Find is called, so it finds the
    // widget that exists at that moment.
    return [name](Scene& scene) { return shownNamed(scene.window.get(), name); };
}

QWidget* picker(Scene& scene)
{
    // The section picker is where focus is expected when a redraw removes every control of a page,
    // or when the next control would be the quit button.
    return static_cast<SettingsView*>(scene.window.get())->sectionPicker();
}

// The General page's first control.
QWidget* leadTimeStepper(Scene& scene)
{
    // The first QSpinBox under the current page widget, or null if the page shows none.
    return static_cast<SettingsView*>(scene.window.get())->pageWidget()->findChild<QSpinBox*>();
}

// Clicks the button of that title in the message box or sheet that the press opened.
Step answerWith(const QString& title)
{
    return [title](Scene&) {
        QAbstractButton* choice = nullptr;
        // Polls until a visible dialog has a visible button with exactly this text, because the
        // dialog may only appear after events run; if several match, the last one found is
        // clicked. On timeout the step fails without clicking.
        ASSERT_TRUE(processEventsUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!qobject_cast<QDialog*>(top) || !top->isVisible())
                    continue;
                for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
                    if (button->text() == title && button->isVisible())
                        choice = button;
                }
            }
            return choice != nullptr;
        })) << "nothing asks with "
            << title.toStdString();
        choice->click();
    };
}

QWidget* show(Scene& scene, QWidget* view, QSize size = QSize(760, 640))
{
    // Resizes the view and gives it to the scene, replacing any window the scene held; the caller
    // shows it later.
    view->resize(size);
    scene.window.reset(view);
    return view;
}

// The onboarding window on the page that `prepare` leads to.
std::function<QWidget*(Scene&)> onboarding(std::function<void(Scene&, OnboardingController&)> prepare)
{
    // The view is in the scene before prepare runs, so prepare can use both the scene's model and
    // the controller.
    return [prepare](Scene& scene) {
        auto* view = new OnboardingView(scene.model, [] {});
        show(scene, view);
        prepare(scene, view->controller());
        return view;
    };
}

void toAccess(Scene&, OnboardingController& controller)
{
    controller.continueFromWelcome();
}

// Adds a group of two calendars only when the scene has none, so a case that seeded calendars
// keeps them.
void toCalendars(Scene& scene, OnboardingController& controller)
{
    scene.model.usable = true;
    scene.model.state = State::fullAccess;
    if (scene.model.groups.isEmpty())
        scene.model.groups = {
            calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
    controller.continueFromWelcome();
}

// Leaves the groups as the fresh scene has them, so the no-calendars cases rely on the scene
// starting with no groups.
void toEmptyCalendars(Scene& scene, OnboardingController& controller)
{
    scene.model.usable = true;
    scene.model.state = State::fullAccess;
    controller.continueFromWelcome();
}

// The model's error line appears: every onboarding page is drawn anew.
void errorAppears(Scene& scene)
{
    scene.model.error = QStringLiteral("The calendar list could not be loaded.");
    // Sending the same groups again after the error is set issues the change notification that
    // redraws the pages without changing any calendar.
    scene.model.setGroups(scene.model.groups);
}

// A calendar appears in the list: the pages that show calendars are drawn anew.
void calendarAppears(Scene& scene)
{
    // Copies the groups so setGroups gets a new list with one more group holding one calendar.
    QList<CalendarGroup> groups = scene.model.groups;
    groups.append(calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"), {QStringLiteral("gym")}));
    scene.model.setGroups(groups);
}

void calendarGoes(Scene& scene, const QString& identifier)
{
    // Keeps every calendar of the first group except the given one and publishes them as the only
    // group, so any other group is dropped. For example, with personal and work, removing personal
    // leaves one group that holds work.
    QStringList left;
    for (const CalendarDescriptor& calendar : scene.model.groups.first().calendars) {
        if (calendar.identifier != identifier)
            left << calendar.identifier;
    }
    scene.model.setGroups({calendarGroup(QStringLiteral("local"), QString(), left)});
}

enum class Tray { shown, none };

SettingsView* settingsWindow(Scene& scene, SettingsSection section, Tray tray = Tray::shown)
{
    scene.navigation.setSelectedSection(section);
    // The quit callback records a failure, so any press or focus move that triggers quit fails the
    // case.
    auto* view = new SettingsView(scene.settings, scene.launchAtLogin, scene.navigation);
    // Without a tray the window offers "Quit Quorvane", after the page in reading order.
    if (tray == Tray::none)
        view->setBackgroundPresence(
            {.isTrayShown = [] { return false; }, .quit = [] { ADD_FAILURE() << "the program was told to quit"; }});
    // The calendars page is built over the scene's calendar model, so calendar cases can change
    // what the page shows.
    view->setPageMaker(SettingsPage::calendars, [&scene](SettingsWindowModel&, LaunchAtLoginControlling&) {
        return new CalendarSettings(scene.model);
    });
    show(scene, view);
    return view;
}

QUuid exclusionId(int at)
{
    // Fixed ids let a Find name a restore button before the page exists: index 3 fills the last
    // twelve digits as 000000000003.
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(at, 12, 10, QLatin1Char('0')));
}

// The Exclusions page with `count` exclusions.
std::function<QWidget*(Scene&)> exclusionsPage(int count, Tray tray = Tray::shown)
{
    return [count, tray](Scene& scene) {
        for (int at = 0; at < count; ++at) {
            // Index at gets a start one day after index at − 1 and the title Meeting at + 1.
            const Date start = Date::fromDateTime(QDateTime(QDate(2026, 12, 10 + at), QTime(9, 30), QTimeZone::utc()));
            scene.settings.exclusions << ExclusionRecord(
                exclusionId(at),
                MeetingIdentity(QStringLiteral("local"), QStringLiteral("team"), QStringLiteral("series"), start),
                ExclusionScope::occurrence, start, QStringLiteral("Meeting %1").arg(at + 1), QStringLiteral("Work"));
        }
        return settingsWindow(scene, SettingsSection::exclusions, tray);
    };
}

Find restore(int at)
{
    // The name expected on a row's restore control: the prefix followed by the exclusion's id
    // without braces.
    return named(QStringLiteral("restore:") + exclusionId(at).toString(QUuid::WithoutBraces));
}

// The recovery page with the given stores unreadable.
std::function<QWidget*(Scene&)> recoveryPage(QList<PersistenceComponent> components, Tray tray = Tray::shown)
{
    return [components, tray](Scene& scene) {
        // Every listed store is marked unreadable with the same failure kind, and each one gives
        // the recovery page one reset control, found through reset.
        for (const PersistenceComponent component : components)
            scene.settings.unreadable << PersistenceIssue(component, PersistenceReadFailure::invalidPayload());
        return settingsWindow(scene, SettingsSection::general, tray);
    };
}

Find reset(PersistenceComponent component)
{
    return named(QStringLiteral("reset:") + caseName(component));
}

// A fixed account id, so the disconnect control's name can be built before the page exists.
const QUuid googleAccount(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));

// The Calendars page with all it can show: an account, a source that failed, calendar data to
// review, the error line and two calendars.
QWidget* calendarsPage(Scene& scene)
{
    scene.model.state = State::fullAccess;
    scene.model.usable = true;
    scene.model.accounts = {RemoteCalendarAccountMetadata(googleAccount, Provider::google, QStringLiteral("acct-1"),
                                                          std::nullopt, std::nullopt, QStringLiteral("ann@example.com"),
                                                          std::nullopt, Date())};
    scene.model.usableIDs = {googleAccount};
    // Removing an account and discarding data change the fake's lists and emit changed themselves,
    // so a confirmed press redraws the page.
    scene.model.onRemoveAccount = [&scene](QUuid id) {
        scene.model.accounts.removeIf([id](const RemoteCalendarAccountMetadata& account) { return account.id == id; });
        Q_EMIT scene.model.changed();
    };
    // A failed local source gives the page a text whose name is built from the issue's id.
    scene.model.healthIssues = {CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(),
                                                          QStringLiteral("Desktop Calendar"), QString(), false)};
    // One unmatched calendar selection gives the page the incompatible-data banner with its remove
    // control.
    scene.model.reconciliationIssues = {CalendarReconciliationIssue(
        CalendarReconciliationRecord::calendarSelection({QStringLiteral("old"), std::nullopt}),
        CalendarReconciliationReason::noMatch)};
    scene.model.onDiscardIncompatibleData = [&scene] {
        scene.model.reconciliationIssues.clear();
        Q_EMIT scene.model.changed();
    };
    scene.model.error = QStringLiteral("The calendar list could not be loaded.");
    scene.model.groups = {
        calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
    return settingsWindow(scene, SettingsSection::calendars);
}

Find healthText(Scene& scene)
{
    // Reads the first health issue's id when called, so it must run after calendarsPage has filled
    // the list.
    return named(QStringLiteral("healthIssue:") + scene.model.healthIssues.first().id());
}

// A sign-in sheet whose client id the user enters; the sign-in fails.
QWidget* signInSheet(Scene& scene)
{
    // Every connection attempt reports failure, so pressing the primary button does not get past
    // the sheet.
    scene.model.onConnect = [](Provider, const QString&, const CancellationToken&) { return false; };
    auto* view = new OAuthConnectionView(scene.model, {Provider::microsoft, QStringLiteral("client"), false});
    // Neither resized nor shown here; openWithKeyboardOnControl shows it.
    scene.window.reset(view);
    return view;
}

QPushButton* sheetPrimary(Scene& scene)
{
    // Either title counts, so the same Find names the primary button whether the sheet shows its
    // first label or its retry label after the failed sign-in. Returns null while neither shows.
    for (QPushButton* button : scene.window->findChildren<QPushButton*>()) {
        if (button->isVisible()
            && (button->text() == QStringLiteral("Continue in Browser")
                || button->text() == QStringLiteral("Try Again")))
            return button;
    }
    return nullptr;
}

// The order of these values indexes the trace names in runCase, so the two must stay aligned.
enum class Moment { pressed, refreshed, refreshedInTheBackground };

// Shows the case's window with the keyboard on its control.
QWidget* openWithKeyboardOnControl(const Case& c, Scene& scene)
{
    QWidget* window = c.open(scene);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30000));
    // Waits until the control exists and is visible, then gives it focus with the reason a Tab
    // press would give.
    EXPECT_TRUE(processEventsUntil([&] { return c.control(scene) && c.control(scene)->isVisible(); }));
    QWidget* control = c.control(scene);
    // A missing control returns null, and runCase turns that into a failed assertion.
    if (!control)
        return nullptr;
    control->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(processEventsUntil([&] { return holdsKeyboard(control); }));
    return window;
}

// Presses the control, or changes the model under it; returns where the keyboard is to go.
Find act(const Case& c, Scene& scene, QWidget* window, Moment moment)
{
    if (moment == Moment::pressed) {
        // Space goes to whatever has focus, which openWithKeyboardOnControl made the case's
        // control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        c.answer(scene);
        // What the window manager does once a sheet or a question has gone.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30000));
        // Without afterPress, the control itself must hold the keyboard again.
        return c.afterPress ? c.afterPress : c.control;
    }
    if (moment == Moment::refreshed) {
        c.refresh(scene);
        return c.afterRefresh ? c.afterRefresh : c.control;
    }
    // Another program is in front meanwhile; the window is refreshed before the user is back.
    QWidget other;
    // A temporary window takes activation, the refresh runs and its events drain while the case's
    // window is inactive, and then the case's window is activated again; other is destroyed on
    // return.
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other, 30000));
    c.refresh(scene);
    drainEvents();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30000));
    return c.afterRefresh ? c.afterRefresh : c.control;
}

// The ring stands around `control`, and Return (Space on a check box) acts on it.
void expectReadyForKeys(QWidget* control)
{
    QWidget* ring = nullptr;
    // The ring checked is the last visible widget named focusRing in the control's window, and it
    // must cover the control's whole global rectangle.
    for (QWidget* frame : control->window()->findChildren<QWidget*>(QStringLiteral("focusRing"))) {
        if (frame->isVisible())
            ring = frame;
    }
    ASSERT_NE(ring, nullptr) << "no focus ring shows";
    const QRect around(ring->mapToGlobal(QPoint()), ring->size());
    EXPECT_TRUE(around.contains(QRect(control->mapToGlobal(QPoint()), control->size()))) << "the ring is elsewhere";
    auto* button = qobject_cast<QAbstractButton*>(control);
    // Only buttons get the key check; fields and texts pass once the ring surrounds them.
    if (!button)
        return;
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // A spy counts clicked: check boxes get Space, other buttons Return, and exactly one click
    // must follow.
    QTest::keyClick(QApplication::focusWidget(), qobject_cast<QCheckBox*>(button) ? Qt::Key_Space : Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1) << "the key did not act on " << button->text().toStdString();
}

void runCase(const Case& c)
{
    for (const Moment moment : {Moment::pressed, Moment::refreshed, Moment::refreshedInTheBackground}) {
        // Each moment gets a fresh Scene, so one moment's changes never reach the next; a moment
        // is skipped when the case is not pressable or has no refresh.
        if ((moment == Moment::pressed && !c.pressable) || (moment != Moment::pressed && !c.refresh))
            continue;
        const char* names[] = {"pressed", "model refreshed", "model refreshed while another window is in front"};
        SCOPED_TRACE(std::string(c.name) + ", " + names[int(moment)]);
        Scene scene;
        QWidget* window = openWithKeyboardOnControl(c, scene);
        ASSERT_NE(window, nullptr) << "no such control";
        const Find expected = act(c, scene, window, moment);
        // Waits up to 30 seconds, calling the Find on each poll because the redraw may create the
        // control late; on timeout the message says where focus is.
        ASSERT_TRUE(processEventsUntil([&] { return holdsKeyboard(expected(scene)); }, 30000))
            << "the keyboard is on " << whereTheKeyboardIs().toStdString();
        expectReadyForKeys(expected(scene));
    }
}

// The onboarding's first pages, each drawn anew when the model's error line changes.
QList<Case> onboardingFirstPages()
{
    const QString back = QStringLiteral("Back");
    return {
        {.name = "welcome: Continue, which opens the access page",
         .open = onboarding([](Scene&, OnboardingController&) {}),
         .control = named(QStringLiteral("Continue")),
         .afterPress = named(QStringLiteral("Allow Calendar Access")),
         .refresh = errorAppears},
        {.name = "access: Back, which goes back to the welcome page",
         .open = onboarding(toAccess),
         .control = named(back),
         .afterPress = named(QStringLiteral("Continue")),
         .refresh = errorAppears},
        {.name = "access: Connect Google or Outlook…, whose sheet is closed again",
         .open = onboarding(toAccess),
         .control = named(QStringLiteral("Connect Google or Outlook…")),
         .answer = answerWith(QStringLiteral("Done")),
         .refresh = errorAppears},
        {.name = "access: Allow Calendar Access",
         .open = onboarding(toAccess),
         .control = named(QStringLiteral("Allow Calendar Access")),
         .refresh = errorAppears},
        {.name = "access: Open Online Accounts",
         .open = onboarding([](Scene& scene, OnboardingController& controller) {
             // With access denied, the case expects the access page to offer Open Online Accounts.
             scene.model.state = State::denied;
             controller.continueFromWelcome();
         }),
         .control = named(QStringLiteral("Open Online Accounts")),
         .refresh = errorAppears},
        {.name = "access: Choose Calendars, which opens the calendars page",
         .open = onboarding([](Scene& scene, OnboardingController& controller) {
             // Access and usable calendars are set after the access page is reached, so the page
             // is drawn first and then changes to offer Choose Calendars.
             controller.continueFromWelcome();
             scene.model.state = State::fullAccess;
             scene.model.setUsable(true);
         }),
         .control = named(QStringLiteral("Choose Calendars")),
         .afterPress = named(QStringLiteral("Finish Without Calendars…")),
         .refresh = errorAppears},
        {.name = "access: the error text, when the error goes",
         .open = onboarding([](Scene& scene, OnboardingController& controller) {
             // The error is set before the page opens, so its text is there to focus; when it is
             // dismissed, focus is expected on Back.
             scene.model.error = QStringLiteral("Calendar access could not be requested.");
             controller.continueFromWelcome();
         }),
         .control = named(QStringLiteral("errorText")),
         .pressable = false,
         .refresh = [](Scene& scene) { scene.model.dismissLastError(); },
         .afterRefresh = named(back)},
        {.name = "access: the error text, when it changes",
         .open = onboarding([](Scene& scene, OnboardingController& controller) {
             scene.model.error = QStringLiteral("Calendar access could not be requested.");
             controller.continueFromWelcome();
         }),
         .control = named(QStringLiteral("errorText")),
         .pressable = false,
         .refresh = errorAppears},
    };
}

// The onboarding's calendars page.
QList<Case> onboardingCalendarsPage()
{
    // Removing the first calendar's box moves focus to the next box, work.
    const QString back = QStringLiteral("Back");
    return {
        {.name = "calendars: Select All",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("Select All")),
         .refresh = calendarAppears},
        {.name = "calendars: Clear",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("Clear")),
         .refresh = calendarAppears},
        {.name = "calendars: a calendar's box",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("calendar:work")),
         .refresh = calendarAppears},
        {.name = "calendars: the first calendar's box, when that calendar goes",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("calendar:personal")),
         .refresh = [](Scene& scene) { calendarGoes(scene, QStringLiteral("personal")); },
         .afterRefresh = named(QStringLiteral("calendar:work"))},
        {.name = "calendars: Back, which goes back to the access page",
         .open = onboarding(toCalendars),
         .control = named(back),
         .afterPress = named(QStringLiteral("Choose Calendars")),
         .refresh = calendarAppears},
        {.name = "calendars: Refresh",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("Refresh")),
         .refresh = calendarAppears},
        {.name = "calendars: Finish Setup, which opens the closing page",
         .open = onboarding(toCalendars),
         .control = named(QStringLiteral("Finish Setup")),
         .afterPress = named(QStringLiteral("Done")),
         .refresh = calendarAppears},
    };
}

// The onboarding's calendars page without calendars, and its closing page.
QList<Case> onboardingEmptyAndClosingPages()
{
    return {
        {.name = "calendars, none found: Open Calendar",
         .open = onboarding(toEmptyCalendars),
         .control = named(QStringLiteral("Open Calendar")),
         .refresh = errorAppears},
        {.name = "calendars, none found: Refresh",
         .open = onboarding(toEmptyCalendars),
         .control = named(QStringLiteral("refreshEmptyList")),
         .refresh = errorAppears},
        {.name = "calendars, none found: Finish Without Calendars…, whose question is cancelled",
         .open = onboarding(toEmptyCalendars),
         .control = named(QStringLiteral("Finish Without Calendars…")),
         .answer = answerWith(QStringLiteral("Cancel")),
         .refresh = errorAppears},
        {.name = "complete: Done",
         .open = onboarding([](Scene& scene, OnboardingController& controller) {
             scene.model.usable = true;
             scene.model.state = State::fullAccess;
             scene.model.onboardingComplete = true;
             controller.continueAfterAccess();
         }),
         .control = named(QStringLiteral("Done")),
         .refresh = errorAppears},
    };
}

// The settings window's Exclusions page.
QList<Case> exclusionsPageCases()
{
    // With three rows, restoring the first moves focus to the next row's button and restoring the
    // last to the row before it; restoring the only row leaves the picker.
    return {
        {.name = "exclusions: the first Restore, whose row goes",
         .open = exclusionsPage(3),
         .control = restore(0),
         .afterPress = restore(1),
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "exclusions: the last Restore, whose row goes",
         .open = exclusionsPage(3),
         .control = restore(2),
         .afterPress = restore(1),
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "exclusions: the only Restore, after which the list is empty",
         .open = exclusionsPage(1),
         .control = restore(0),
         .afterPress = picker,
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "exclusions: a Restore whose exclusion another program restored meanwhile",
         .open = exclusionsPage(3),
         .control = restore(1),
         .afterPress = restore(2),
         .refresh =
             [](Scene& scene) {
                 // Removing exclusion 1 without a press stands for the other program's restore:
                 // focus moves to the row after it, restore(2).
                 scene.settings.exclusions.removeAt(1);
                 scene.settings.publish();
             },
         .afterRefresh = restore(2)},
    };
}

// Without a tray, where "Quit Quorvane" follows what a redraw took away: the keyboard never
// falls to it, nor to another control that destroys data; a second quick Space stays harmless.
QList<Case> withoutTray()
{
    using Component = PersistenceComponent;
    // Restoring the only row would otherwise leave the quit button next, so focus is expected back
    // on the picker; with two rows, the last restore goes to the first.
    return {
        {.name = "exclusions, no tray: the only Restore, after which Quit Quorvane follows",
         .open = exclusionsPage(1, Tray::none),
         .control = restore(0),
         .afterPress = picker,
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "exclusions, no tray: the last Restore, whose row goes",
         .open = exclusionsPage(2, Tray::none),
         .control = restore(1),
         .afterPress = restore(0)},
        {.name = "recovery, no tray: the last Reset…, between the other Reset… and Quit Quorvane",
         .open = recoveryPage({Component::settings, Component::exclusions}, Tray::none),
         .control = reset(Component::exclusions),
         .answer = answerWith(QStringLiteral("Reset")),
         .afterPress = picker,
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
    };
}

// The settings window's stored-data page, and the General page it replaces.
QList<Case> recoveryAndGeneralPages()
{
    using Component = PersistenceComponent;
    // After Reset is confirmed on either of two stores, focus is expected on the picker.
    return {
        {.name = "recovery: the first Reset…, whose store is reset, before the other Reset…",
         .open = recoveryPage({Component::settings, Component::exclusions}),
         .control = reset(Component::settings),
         .answer = answerWith(QStringLiteral("Reset")),
         .afterPress = picker,
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "recovery: the last Reset…, whose store is reset, after the other Reset…",
         .open = recoveryPage({Component::settings, Component::exclusions}),
         .control = reset(Component::exclusions),
         .answer = answerWith(QStringLiteral("Reset")),
         .afterPress = picker,
         .refresh = [](Scene& scene) { scene.settings.publish(); }},
        {.name = "recovery: the only Reset…, after which the General page returns",
         .open = recoveryPage({Component::delivery}),
         .control = reset(Component::delivery),
         .answer = answerWith(QStringLiteral("Reset")),
         .afterPress = leadTimeStepper,
         .refresh = [](Scene& scene) { scene.settings.setError(QStringLiteral("The preferences could not be read.")); }},
        {.name = "recovery: a Reset… whose question is cancelled",
         .open = recoveryPage({Component::settings, Component::exclusions}),
         .control = reset(Component::exclusions),
         .answer = answerWith(QStringLiteral("Cancel"))},
        {.name = "general: the launch-at-login switch, when a store turns out unreadable and Reset… follows",
         .open = [](Scene& scene) -> QWidget* { return settingsWindow(scene, SettingsSection::general); },
         .control = [](Scene& scene) -> QWidget* {
             return static_cast<SettingsView*>(scene.window.get())->pageWidget()->findChild<QCheckBox*>();
         },
         .refresh =
             [](Scene& scene) {
                 // Marking a store unreadable and publishing replaces the General content with
                 // recovery rows, so the check box is gone and focus goes to the picker.
                 scene.settings.unreadable = {
                     PersistenceIssue(Component::settings, PersistenceReadFailure::invalidPayload())};
                 scene.settings.publish();
             },
         .afterRefresh = picker},
    };
}

// The settings window's Calendars page, its account cards included.
QList<Case> calendarsPageCases()
{
    // Dismissing the error row is expected to leave focus on the first calendar box; confirming
    // the data removal leaves it on the error row's Dismiss.
    return {
        {.name = "calendars page: the error row's Dismiss, whose row goes",
         .open = calendarsPage,
         .control = named(QStringLiteral("dismissError")),
         .afterPress = named(QStringLiteral("calendar:personal")),
         .refresh = calendarAppears},
        {.name = "calendars page: the error text",
         .open = calendarsPage,
         .control = named(QStringLiteral("errorText")),
         .pressable = false,
         .refresh = calendarAppears},
        {.name = "calendars page: Remove Incompatible Data…, whose banner goes once confirmed",
         .open = calendarsPage,
         .control = named(QStringLiteral("removeIncompatibleData")),
         .answer = answerWith(QStringLiteral("Remove and Resume Alerts")),
         .afterPress = named(QStringLiteral("dismissError")),
         .refresh = calendarAppears},
        {.name = "calendars page: the failed source's text",
         .open = calendarsPage,
         .control = [](Scene& scene) { return healthText(scene)(scene); },
         .pressable = false,
         .refresh = calendarAppears},
        {.name = "calendars page: a calendar's box",
         .open = calendarsPage,
         .control = named(QStringLiteral("calendar:personal")),
         .refresh = calendarAppears},
        {.name = "calendars page: the last calendar's box, when that calendar goes",
         .open = calendarsPage,
         .control = named(QStringLiteral("calendar:work")),
         .refresh = [](Scene& scene) { calendarGoes(scene, QStringLiteral("work")); },
         .afterRefresh = named(QStringLiteral("calendar:personal"))},
        {.name = "calendars page: an account card's Connect…, whose sheet is cancelled",
         .open = calendarsPage,
         .control = named(QStringLiteral("connect:microsoft")),
         .answer = answerWith(QStringLiteral("Cancel")),
         .refresh = calendarAppears},
        {.name = "calendars page: an account's disconnect button, whose account goes",
         .open = calendarsPage,
         .control = named(QStringLiteral("disconnect:") + googleAccount.toString(QUuid::WithoutBraces)),
         .answer = answerWith(QStringLiteral("Disconnect")),
         .afterPress = named(QStringLiteral("connect:google")),
         .refresh = calendarAppears},
        {.name = "calendars page: the desktop calendar's card",
         .open = calendarsPage,
         .control = named(QStringLiteral("calendarApp")),
         .refresh = calendarAppears},
    };
}

// The sheets, and the windows that draw nothing anew: they keep the keyboard all the same.
QList<Case> sheetsAndAbout()
{
    return {
        {.name = "accounts sheet: an account card's Connect…, whose sign-in is cancelled",
         .open = [](Scene& scene) -> QWidget* {
             // The onboarding view stays in the scene and is shown first because its sheet opens
             // over it; the sheet is returned, so it is the window that gets activated and
             // checked.
             auto* view = static_cast<OnboardingView*>(onboarding(toAccess)(scene));
             view->show();
             view->controller().setShowsDirectAccountSetup(true);
             EXPECT_TRUE(processEventsUntil([view] { return view->directAccountSheet() != nullptr; }));
             return view->directAccountSheet();
         },
         .control = named(QStringLiteral("connect:google")),
         .answer = answerWith(QStringLiteral("Cancel")),
         .refresh = errorAppears},
        {.name = "sign-in sheet: Continue in Browser, whose sign-in fails",
         .open = signInSheet,
         .control = sheetPrimary,
         .refresh = errorAppears},
        {.name = "sign-in sheet: the client id",
         .open = signInSheet,
         .control = [](Scene& scene) -> QWidget* { return scene.window->findChild<QLineEdit*>(); },
         .pressable = false,
         .refresh = errorAppears},
        {.name = "About: a link that does not open",
         .open = [](Scene& scene) -> QWidget* {
             auto* view = new AboutView(
                 QVariantMap{{"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}},
                 [](const QString& key) {
                     return std::optional<QUrl>(QUrl(QStringLiteral("https://zentrel.com/") + key));
                 },
                 [](QUrl) { return answerOpening(false); });
             return show(scene, view, QSize(460, 320));
         },
         .control = [](Scene& scene) -> QWidget* { return scene.window->findChildren<QPushButton*>().value(1); }},
    };
}

} // namespace

// Runs every group's cases in turn; each case and moment builds its own Scene, so no state carries
// over between them.
TEST(RedrawKeepsKeyboard, OnTheControlDrawnAnewOrTheNextInReadingOrder)
{
    for (const auto& group :
         {onboardingFirstPages, onboardingCalendarsPage, onboardingEmptyAndClosingPages, exclusionsPageCases,
          withoutTray, recoveryAndGeneralPages, calendarsPageCases, sheetsAndAbout})
        for (const Case& c : group())
            runCase(c);
}
