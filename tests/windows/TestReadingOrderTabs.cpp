/*
 * Checks that keyboard focus moves through each window's controls in reading order. Each TabCase
 * builds one view from fake models held by the TabOrder fixture. Hosted places the view in a bare
 * top-level window, or sends keys to a sheet the view opened. walk presses Tab or Shift+Tab and
 * records the name nameOf gives each focused control. The test focuses the case's first control,
 * walks forward and back, then activates another window, republishes the fakes through
 * refreshModels and walks again. All cases share the fakes and some makers change them, so the
 * cases depend on running in list order.
 */
#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"

#include "support/FakeURLOpener.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The control's name as a screen reader says it: a spin box for the text field inside it.
QString nameOf(const QWidget* widget)
{
    // A null focus widget is reported as a placeholder, so the joined string still has one entry
    // for each key press.
    if (!widget)
        return QStringLiteral("(nothing)");
    // Focus inside a spin box sits on its inner line edit, whose parent is the spin box; naming
    // the spin box makes the reported name match what the case lists.
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()))
        widget = spin;
    // An explicit accessible name wins over visible text, so a control can be matched by a
    // descriptive name even when its label is short.
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    // The last resort is the class name, so an unexpected focus target still shows up readably in
    // a failed comparison.
    return QString::fromLatin1(widget->metaObject()->className());
}

// One window's content in a window of its own, as the program hosts it.
struct Hosted {
    // The window owns the layout and, through it, the view, so destroying Hosted at the end of
    // each loop iteration destroys the view too.
    QWidget window;
    // Non-owning pointer to the view passed in; a sheet callback receives it to reach the view's
    // controller.
    QWidget* content;
    // Where the keys go: the window, or a sheet that the content opened over it.
    QPointer<QWidget> sheet;

    Hosted(QWidget* view, QSize size) : content(view)
    {
        auto* layout = new QVBoxLayout(&window);
        // Zero margins keep the view filling the window, so the case's size is the view's size,
        // and that size decides whether a long page must scroll.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(size);
    }

    // Once a sheet is set, activation, key presses and control searches all go to it; if the sheet
    // is deleted the QPointer turns null and the main window takes over again.
    QWidget* typedInto() { return sheet ? sheet.data() : &window; }

    // Returns false when the wait for activation times out; the test turns that into a failed
    // assertion, so no keys are sent to an inactive window.
    bool activate()
    {
        window.show();
        typedInto()->raise();
        typedInto()->activateWindow();
        return QTest::qWaitFor([this] { return QApplication::activeWindow() == typedInto(); });
    }

    // The names of the controls that `count` presses of Tab (or Shift+Tab) give the keyboard to.
    std::string walk(qsizetype count, bool forward)
    {
        QStringList names;
        for (qsizetype i = 0; i < count; ++i) {
            // Keys go to the window handle rather than to a widget, so Qt's own focus chain, not
            // the test, picks the next control.
            QTest::keyClick(typedInto()->windowHandle(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            // Events are processed so the focus change has finished before focusWidget is read.
            QCoreApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            names << nameOf(focused);
            // A scrolling page shows the control that has the keyboard.
            if (focused && focused->visibleRegion().isEmpty())
                names << QStringLiteral("(out of sight)");
        }
        // The separator keeps the whole sequence in one comparable string: three presses give "A |
        // B | C".
        return names.join(QStringLiteral(" | ")).toStdString();
    }

    bool focus(const QString& name)
    {
        // Every visible child that accepts Tab focus and has the name gets focus, and the last
        // match wins. The return value checks that focus really landed, which fails when the name
        // is missing or its control is hidden.
        for (QWidget* widget : typedInto()->findChildren<QWidget*>())
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) && nameOf(widget) == name)
                widget->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        return nameOf(QApplication::focusWidget()) == name;
    }
};

// The window size shared by the settings cases; the many-calendars case uses a smaller one so that
// the page has to scroll.
constexpr QSize settingsSize(720, 560);

// One window to check: order lists the names Tab visits, starting from the control focused first;
// a walk wraps back to that control.
struct TabCase {
    const char* name;
    std::function<QWidget*()> make;
    QSize size;
    QStringList order;
    // The sheet the content opens, whose keys are walked instead of the window's.
    std::function<QWidget*(QWidget* content)> sheet = {};
};

// The tray check says no tray, and the no-tray cases then expect the quit button after the page
// content; quit does nothing, so a stray press cannot end the test.
BackgroundPresence withoutATray()
{
    return {.isTrayShown = [] { return false; }, .quit = [] {}};
}

class TabOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One exclusion for a whole series and one for a single occurrence give the Exclusions
        // page its two restore buttons, in this order.
        model.exclusions = {
            ExclusionRecord(
                QUuid::createUuid(),
                MeetingIdentity(QStringLiteral("local"), QStringLiteral("work"), QStringLiteral("series"), Date()),
                ExclusionScope::series, Date(), QStringLiteral("Standup"), QStringLiteral("Work")),
            ExclusionRecord(
                QUuid::createUuid(),
                MeetingIdentity(QStringLiteral("local"), QStringLiteral("work"), QStringLiteral("review"), Date()),
                ExclusionScope::occurrence, Date(), QStringLiteral("Review"), QStringLiteral("Work"))};
        // Full access with one connected account, marked usable, gives the Calendars page the
        // account's disconnect control at the top of the expected order.
        calendars.state = CalendarAuthorizationState::fullAccess;
        calendars.accounts = {RemoteCalendarAccountMetadata(QUuid::createUuid(), RemoteCalendarProviderKind::google,
                                                            QStringLiteral("acct-1"), std::nullopt, std::nullopt,
                                                            QStringLiteral("ann@example.com"), std::nullopt, Date())};
        calendars.usableIDs = {calendars.accounts.first().id};
        // Three calendars in two groups; the cases expect them as PERSONAL, BIRTHDAYS, WORK, in
        // group order and then calendar order.
        calendars.groups = {
            calendarGroup(QStringLiteral("local"), QString(),
                          {QStringLiteral("personal"), QStringLiteral("birthdays")}),
            calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"), {QStringLiteral("work")})};
    }

    // Each call builds a new SettingsView over the fixture's shared fakes. The section is set on
    // the shared navigation first, so the view opens on that section. The page maker makes the
    // calendars page use the fixture's calendars fake.
    QWidget* settings(SettingsSection section, BackgroundPresence presence = {})
    {
        navigation.setSelectedSection(section);
        auto* view = new SettingsView(model, launchAtLogin, navigation);
        view->setPageMaker(SettingsPage::calendars, [this](SettingsWindowModel&, LaunchAtLoginControlling&) {
            return new CalendarSettings(calendars);
        });
        view->setBackgroundPresence(std::move(presence));
        return view;
    }

    // What the program's model does when the desktop gives the program the keyboard back: it
    // refreshes and announces its state, and the pages draw themselves again.
    void refreshModels()
    {
        // setGroups is given the groups the fake already holds, so no data changes and only the
        // change notification matters.
        model.publish();
        calendars.setGroups(calendars.groups);
        launchAtLogin.refresh();
        // The queued redraws are processed here, before the window is activated again.
        QCoreApplication::processEvents();
    }

    // The settings window's pages, with their banners and recovery rows.
    std::vector<TabCase> settingsPageCases()
    {
        // These cases run in this order against the same fakes: Recovery sets unreadable stores
        // and an error, and the next case clears both before it adds its own banners.
        return {
            {.name = "General",
             .make = [this] { return settings(SettingsSection::general); },
             .size = settingsSize,
             .order = {"Settings section", "Show alert", "Eligible events", "Launch at login",
                       "Test Full-Screen Alert…"}},
            {.name = "Calendars",
             .make = [this] { return settings(SettingsSection::calendars); },
             .size = settingsSize,
             .order = {"Settings section", "Disconnect ann@example.com", "Google: Add or Reconnect…",
                       "Microsoft: Connect…", "Desktop Calendar: Manage…", "PERSONAL", "BIRTHDAYS", "WORK", "Refresh"}},
            {.name = "Calendars without a tray",
             .make = [this] { return settings(SettingsSection::calendars, withoutATray()); },
             .size = settingsSize,
             .order = {"Settings section", "Disconnect ann@example.com", "Google: Add or Reconnect…",
                       "Microsoft: Connect…", "Desktop Calendar: Manage…", "PERSONAL", "BIRTHDAYS", "WORK", "Refresh",
                       "Quit Quorvane"}},
            {.name = "Exclusions",
             .make = [this] { return settings(SettingsSection::exclusions); },
             .size = settingsSize,
             .order = {"Settings section", "Restore Standup", "Restore Review"}},
            {.name = "Exclusions without a tray",
             .make = [this] { return settings(SettingsSection::exclusions, withoutATray()); },
             .size = settingsSize,
             .order = {"Settings section", "Restore Standup", "Restore Review", "Quit Quorvane"}},
            {.name = "Recovery",
             .make =
                 [this] {
                     // Each of the two unreadable stores adds a reset row, and the error line
                     // comes last in the order as a focusable control of its own.
                     model.unreadable = {
                         PersistenceIssue(PersistenceComponent::settings, PersistenceReadFailure::malformedEnvelope()),
                         PersistenceIssue(PersistenceComponent::delivery, PersistenceReadFailure::invalidPayload())};
                     model.error = QStringLiteral("The preferences could not be written.");
                     return settings(SettingsSection::general);
                 },
             .size = settingsSize,
             .order = {"Settings section", "Reset Settings…", "Reset Reminder history and snoozes…", "Error"}},
            {.name = "Calendars with banners",
             .make =
                 [this] {
                     // Clears what the Recovery case left in the shared model, so only the
                     // calendar banners below change this page.
                     model.unreadable.clear();
                     model.error.reset();
                     // The failed source and the error line add banners. Together they add one
                     // Dismiss to the expected order, after the account controls and before the
                     // calendars.
                     calendars.healthIssues = {CalendarSourceHealthIssue(
                         CalendarSourceHealthIssue::Source::remote(RemoteCalendarProviderKind::google,
                                                                   calendars.accounts.first().id),
                         QStringLiteral("ann@example.com"), QStringLiteral("The server said no."), false)};
                     calendars.error = QStringLiteral("The calendars could not be read.");
                     return settings(SettingsSection::calendars);
                 },
             .size = settingsSize,
             .order = {"Settings section", "Disconnect ann@example.com", "Google: Add or Reconnect…",
                       "Microsoft: Connect…", "Desktop Calendar: Manage…", "Dismiss", "PERSONAL", "BIRTHDAYS", "WORK",
                       "Refresh"}},
        };
    }

    // Many calendars in the smallest window, and the onboarding's first pages.
    std::vector<TabCase> smallWindowAndFirstPagesCases()
    {
        // The welcome page has a one-entry order: the forward and backward walks both read that
        // single name, so Tab and Shift+Tab must each come back to it.
        return {
            {.name = "Many calendars in the smallest window",
             .make =
                 [this] {
                     // Drops the previous case's banners and fills the smallest window with the
                     // fourteen calendars the order lists. walk appends an out-of-sight marker
                     // whenever a focused control stays hidden, so the order only matches if the
                     // page scrolls each one into view.
                     calendars.healthIssues.clear();
                     calendars.error.reset();
                     calendars.groups = fourteenCalendars();
                     return settings(SettingsSection::calendars);
                 },
             .size = QSize(620, 480),
             .order = {"Settings section",
                       "Disconnect ann@example.com",
                       "Google: Add or Reconnect…",
                       "Microsoft: Connect…",
                       "Desktop Calendar: Manage…",
                       "PERSONAL",
                       "BIRTHDAYS",
                       "HOLIDAYS",
                       "FAMILY",
                       "GYM",
                       "BOOK CLUB",
                       "WORK",
                       "TEAM OFFSITES",
                       "ON CALL",
                       "RELEASES",
                       "INTERVIEWS",
                       "TRAVEL",
                       "READING GROUP",
                       "CONFERENCE ROOMS",
                       "Refresh"}},
            {.name = "Onboarding's welcome",
             .make = [this] { return new OnboardingView(calendars, [] {}); },
             .size = QSize(720, 640),
             .order = {"Continue"}},
            {.name = "Onboarding's access",
             .make =
                 [this] {
                     // Undetermined access gives the access page the order this case expects.
                     // continueFromWelcome moves past the welcome page before the window is shown.
                     calendars.state = CalendarAuthorizationState::notDetermined;
                     auto* view = new OnboardingView(calendars, [] {});
                     view->controller().continueFromWelcome();
                     return view;
                 },
             .size = QSize(720, 640),
             .order = {"Back", "Connect Google or Outlook…", "Allow Calendar Access"}},
        };
    }

    // The onboarding's calendars and its sheet, the sign-in sheet and About.
    std::vector<TabCase> calendarsSheetsAndAboutCases()
    {
        return {
            {.name = "Onboarding's calendars",
             .make =
                 [this] {
                     // Restores full access after the access case set it to undetermined, and puts
                     // back the three calendars that the many-calendars case replaced.
                     calendars.state = CalendarAuthorizationState::fullAccess;
                     calendars.usable = true;
                     calendars.groups = {calendarGroup(QStringLiteral("local"), QString(),
                                                       {QStringLiteral("personal"), QStringLiteral("birthdays")}),
                                         calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"),
                                                       {QStringLiteral("work")})};
                     auto* view = new OnboardingView(calendars, [] {});
                     view->controller().continueFromWelcome();
                     return view;
                 },
             .size = QSize(720, 640),
             .order = {"Select All", "Clear", "PERSONAL", "BIRTHDAYS", "WORK", "Back", "Refresh", "Finish Setup"}},
            {.name = "Onboarding's direct-account sheet",
             .make =
                 [this] {
                     calendars.state = CalendarAuthorizationState::fullAccess;
                     return new OnboardingView(calendars, [] {});
                 },
             .size = QSize(720, 640),
             .order = {"Disconnect ann@example.com", "Google: Add or Reconnect…", "Microsoft: Connect…",
                       "Desktop Calendar: Manage…", "Done"},
             .sheet = [](QWidget* content) -> QWidget* {
                 // Events are processed so the dialog exists before the search; findChild returns
                 // null if none opened, and the test's sheet assertion catches that.
                 static_cast<OnboardingView*>(content)->controller().setShowsDirectAccountSetup(true);
                 QCoreApplication::processEvents();
                 return content->window()->findChild<QDialog*>();
             }},
            {.name = "Sign-in sheet",
             .make =
                 [this] {
                     return new OAuthConnectionView(calendars,
                                                    {RemoteCalendarProviderKind::google, QStringLiteral("id")});
                 },
             .size = QSize(520, 300),
             .order = {"OAuth client ID", "Open setup instructions", "Cancel", "Continue in Browser"}},
            {.name = "About",
             .make =
                 [] {
                     // Every key resolves to a URL and opening reports success; only the Tab order
                     // of the five links is checked here.
                     return new AboutView(
                         QVariantMap{{"CFBundleShortVersionString", "1.0"}},
                         [](const QString& key) {
                             return std::optional<QUrl>(QUrl(QStringLiteral("https://zentrel.com/") + key));
                         },
                         [](QUrl) { return answerOpening(true); });
                 },
             .size = QSize(460, 310),
             .order = {"Website", "Privacy", "Terms", "Support", "Updates"}},
        };
    }

    // Shared by every case of the single test, so a change one case makes stays for the cases
    // after it.
    FakeSettingsWindowModel model;
    FakeCalendarSetupModel calendars;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::general};
};

} // namespace

// Every window reads top to bottom, left to right: Tab goes through its controls in that order,
// Shift+Tab exactly back, and the same again after the window lost the keyboard and got it back
// (which redraws the pages).
TEST_F(TabOrder, EveryWindowReadsTopToBottomTheSameEveryTime)
{
    // The three groups are joined into one list, so one fixture and one set of fakes serve every
    // case.
    std::vector<TabCase> cases = settingsPageCases();
    for (auto group : {smallWindowAndFirstPagesCases(), calendarsSheetsAndAboutCases()})
        cases.insert(cases.end(), group.begin(), group.end());
    for (const TabCase& c : cases) {
        // Names the case in any failure message.
        SCOPED_TRACE(c.name);
        Hosted hosted(c.make(), c.size);
        ASSERT_TRUE(hosted.activate());
        // Sheet cases activate twice: first the host window, then the sheet it opened, so that
        // keys go to the sheet.
        if (c.sheet) {
            hosted.sheet = c.sheet(hosted.content);
            ASSERT_TRUE(hosted.sheet);
            ASSERT_TRUE(hosted.activate());
        }
        const qsizetype count = c.order.size();
        // Tab from the first control visits the rest and wraps back to it: for order A, B, C the
        // forward walk reads B | C | A.
        QStringList names = c.order.mid(1);
        names << c.order.first();
        const std::string forward = names.join(QStringLiteral(" | ")).toStdString();
        names = c.order;
        // From A again, Shift+Tab goes C, B, A, which is the order reversed.
        std::reverse(names.begin(), names.end());
        const std::string backward = names.join(QStringLiteral(" | ")).toStdString();

        // The forward walk ends on the first control, so the backward walk starts where the
        // forward one stopped.
        ASSERT_TRUE(hosted.focus(c.order.first()));
        EXPECT_EQ(hosted.walk(count, true), forward);
        EXPECT_EQ(hosted.walk(count, false), backward);

        // Activating a throwaway window and then the host makes the host lose and regain the
        // keyboard, as switching programs does; the models are refreshed in between.
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 30000));
        refreshModels();
        ASSERT_TRUE(hosted.activate());
        // Focus is set again before the second walks, which must then match the first ones
        // exactly.
        ASSERT_TRUE(hosted.focus(c.order.first()));
        EXPECT_EQ(hosted.walk(count, true), forward);
        EXPECT_EQ(hosted.walk(count, false), backward);
    }
}
