/*
 * Shows the settings, About, onboarding and recovery windows on a live display, saves each as an
 * image artifact and checks the layout. The fixture fills a fake settings model with three
 * exclusions and can fill a fake calendar model with three calendars. showSettings builds a fresh
 * SettingsView for each theme pass, shows it at each requested size and then at its own minimum
 * size, saves a screenshot and checks that no button is narrower than it asks to be. Tests set the
 * fakes' fields before calling showSettings, so each view is built from that state. Every grab
 * waits on settle so the window is mapped and painted first.
 */
#include "../FakeCalendarSetupModel.h"
#include "../FakeSettingsWindowModel.h"
#include "support/PlatformThemeName.h"

#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/FakeURLOpener.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/PersistenceRecoveryView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

// The windows on a real X display with a window manager: each page at a roomy size and at the
// window's minimum size, kept as screenshots to look at.
namespace {

// Builds an exclusion for one meeting of the same series on the given day. Title and calendar may
// be absent, as for the series-wide record in SetUp. Each call takes a fresh UUID, so records
// never share an identifier.
ExclusionRecord exclusion(ExclusionScope scope, std::optional<QString> title, std::optional<QString> calendar, int day)
{
    // The meeting starts at 09:30 UTC on the given day of a fixed month, and that one instant
    // serves as both the identity's start and the record's date.
    const Date start = Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(9, 30), QTimeZone::utc()));
    return ExclusionRecord(QUuid::createUuid(),
                           MeetingIdentity(QStringLiteral("local"), QStringLiteral("team@calendar.example.org"),
                                           QStringLiteral("series"), start),
                           scope, start, std::move(title), std::move(calendar));
}

void settle(QWidget& window)
{
    // Waits up to 30 seconds for the window manager to expose the window, then 150 ms more so
    // layout and painting finish before the grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    QTest::qWait(150);
}

QString shoot(QWidget& window, const QString& name)
{
    settle(window);
    QString file = name;
    // The theme suffix goes just before the last dot, so the extension stays last: with suffix S,
    // "about-460x310.png" becomes "about-460x310S.png".
    file.insert(file.lastIndexOf(QLatin1Char('.')), platformThemeSuffix());
    // Returns the saved path. Every caller treats an empty path as a failed save.
    return saveArtifact(window.grab().toImage(), file);
}

// A widget's text is cut off when its layout gives it less than it asks for.
void expectNothingClipped(QWidget& window, const QString& shot)
{
    // Only buttons are checked, which includes check boxes and push buttons. Children hidden
    // relative to the window are skipped because the layout gives them no real width.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&window) || qobject_cast<QAbstractButton*>(child) == nullptr)
            continue;
        // Only the width is compared, so text cut off vertically is not caught here.
        EXPECT_GE(child->width(), child->minimumSizeHint().width())
            << shot.toStdString() << ": " << static_cast<QAbstractButton*>(child)->text().toStdString();
    }
}

// SetUp runs again for each test, so changes a test makes to the fakes never carry into the next
// test.
class WindowsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives the general page a stored lead time for its spin box to show.
        model.stored.setAlertLeadTime(300);
        // Two single-meeting exclusions with a title and calendar, one of them long enough to test
        // wrapping, and one series-wide record with neither.
        model.exclusions = {
            exclusion(ExclusionScope::occurrence, QStringLiteral("Weekly planning"), QStringLiteral("Work"), 15),
            exclusion(ExclusionScope::series, std::nullopt, std::nullopt, 16),
            exclusion(ExclusionScope::occurrence, QStringLiteral("Design review with the platform team"),
                      QStringLiteral("Projects"), 17)};
    }

    // The calendars page with calendar access, a local and an account's group.
    void withThreeCalendars()
    {
        // Read by showSettings, which then installs a CalendarSettings page over these fake
        // calendars.
        withCalendarsPage = true;
        calendars.state = CalendarAuthorizationState::fullAccess;
        calendars.usable = true;
        // Two groups, the second with an account name, give the page three calendar rows in all.
        calendars.groups = {
            calendarGroup(QStringLiteral("local"), QString(),
                          {QStringLiteral("personal"), QStringLiteral("birthdays")}),
            calendarGroup(QStringLiteral("google"), QStringLiteral("ann@example.com"), {QStringLiteral("work")})};
    }

    void showSettings(SettingsSection section, const QString& name, BackgroundPresence presence = {},
                      QList<QSize> sizes = {QSize(1280, 800)})
    {
        // inLightAndDark calls the lambda once per theme and passes a string that ends up in each
        // file name, so every page is shot in both palettes.
        inLightAndDark([&](const QString& theme) {
            // The shared navigation is set before the view is built from it, so each theme's view
            // opens on the requested section.
            navigation.setSelectedSection(section);
            // The view lives only for this theme's pass and is destroyed when the lambda returns.
            SettingsView view(model, launchAtLogin, navigation);
            if (withCalendarsPage)
                view.setPageMaker(SettingsPage::calendars,
                                  [this](SettingsWindowModel&, LaunchAtLoginControlling&) -> QWidget* {
                                      // The lambda captures this, so the page reads the fixture's
                                      // calendars as they stand when the page is made.
                                      return new CalendarSettings(calendars);
                                  });
            view.setBackgroundPresence(presence);
            view.setWindowTitle(QStringLiteral("Quorvane Settings"));
            // The window's minimum size is always added as the last size. With the default list,
            // that gives a 1280x800 shot and then a minimum-size shot for each theme.
            for (const QSize size : sizes + QList<QSize>{view.minimumSize()}) {
                // Resizing before the first show means the window first appears at that size.
                // Later passes resize a window that is already shown.
                view.resize(size);
                view.show();
                // For example, name "general", theme T and size 1280x800 give
                // "settings-generalT-1280x800.png". shoot then adds the platform suffix before
                // ".png".
                const QString shot =
                    QStringLiteral("settings-%1%2-%3x%4.png").arg(name, theme).arg(size.width()).arg(size.height());
                const QString path = shoot(view, shot);
                // The message names the shot, so a failure says which screenshot was not saved.
                EXPECT_FALSE(path.isEmpty()) << shot.toStdString();
                expectNothingClipped(view, shot);
            }
        });
    }

    FakeSettingsWindowModel model;
    FakeCalendarSetupModel calendars;
    bool withCalendarsPage = false;
    FakeLaunchAtLogin launchAtLogin;
    // Starts on general. showSettings and several tests reselect before building each view.
    SettingsNavigation navigation{SettingsSection::general};
};

} // namespace

TEST_F(WindowsOnDisplay, GeneralPage)
{
    // Two passes in one test: launch at login first enabled, then unavailable with the reason the
    // page should show.
    launchAtLogin.set(LaunchAtLoginControlling::State::enabled);
    showSettings(SettingsSection::general, QStringLiteral("general"));
    launchAtLogin.set(LaunchAtLoginControlling::State::unavailable,
                      QStringLiteral("Could not write the autostart entry: Permission denied"));
    showSettings(SettingsSection::general, QStringLiteral("general-unavailable"));
}

// A raised lead time that another program's lock refused: the page says so under the control.
TEST_F(WindowsOnDisplay, GeneralPageWithARefusedChange)
{
    launchAtLogin.set(LaunchAtLoginControlling::State::enabled);
    inLightAndDark([&](const QString& theme) {
        SettingsView view(model, launchAtLogin, navigation);
        view.setWindowTitle(QStringLiteral("Quorvane Settings"));
        view.resize(1280, 800);
        view.show();
        // The refusal is set after the view is shown, so the step below is the change that the
        // fake refuses.
        model.refusal = QStringLiteral("Another program is using the preferences file, so this change was not saved. "
                                       "Try again in a moment.");
        // The view's first spin box is stepped up once, which raises the lead time through the
        // view and reaches the model's refusal.
        view.findChild<QSpinBox*>()->stepUp();
        const QString shot = QStringLiteral("settings-general-refused%1-1280x800.png").arg(theme);
        EXPECT_FALSE(shoot(view, shot).isEmpty()) << shot.toStdString();
        expectNothingClipped(view, shot);
        model.fileAnswers();
    });
}

// On a desktop without a tray the window that a second launch opens offers to quit.
TEST_F(WindowsOnDisplay, GeneralPageWithoutTray)
{
    launchAtLogin.set(LaunchAtLoginControlling::State::enabled);
    // A presence with no tray and a quit action that does nothing, so the page offers quitting
    // without ending the test.
    showSettings(SettingsSection::general, QStringLiteral("general-no-tray"),
                 {.isTrayShown = [] { return false; }, .quit = [] {}});
}

TEST_F(WindowsOnDisplay, ExclusionsPage)
{
    showSettings(SettingsSection::exclusions, QStringLiteral("exclusions"));
    // Cleared between the two passes, so the second shows the empty list. SetUp restores all three
    // records for other tests.
    model.exclusions.clear();
    showSettings(SettingsSection::exclusions, QStringLiteral("exclusions-empty"));
}

TEST_F(WindowsOnDisplay, CalendarsSection)
{
    // withThreeCalendars is not called, so no page maker is installed and the view shows its own
    // calendars page.
    showSettings(SettingsSection::calendars, QStringLiteral("calendars"));
}

// A failing source: its calendars as last listed, each row saying what is wrong, the failure told
// once in the banner; with the desktop calendar service away, and with one calendar that cannot
// be opened.
TEST_F(WindowsOnDisplay, CalendarsSectionWithFailingSources)
{
    withThreeCalendars();
    using Source = CalendarSourceHealthIssue::Source;
    const CalendarSourceHealthIssue away(Source::local(), QStringLiteral("Desktop Calendar"),
                                         QStringLiteral("The desktop calendar service is not responding. Quorvane "
                                                        "keeps trying and alerts from the meetings it read last."),
                                         false);
    // The issue is given twice: as the source's health issue, which marks the rows, and as the
    // error text below, which feeds the banner.
    calendars.healthIssues = {away};
    calendars.error = QStringLiteral("Unable to read the upcoming meetings: ") + away.message;
    showSettings(SettingsSection::calendars, QStringLiteral("calendars-service-away"));
    CalendarSourceHealthIssue broken(Source::local(), QStringLiteral("Desktop Calendar"),
                                     QStringLiteral("The calendar “birthdays” could not be opened. Quorvane keeps "
                                                    "trying and alerts from the meetings it read last; untick the "
                                                    "calendar if you no longer use it."),
                                     false);
    // Only the birthdays row is marked as failing. The other calendars of the source keep their
    // normal state.
    broken.failedCalendarIdentifiers = {QStringLiteral("birthdays")};
    calendars.healthIssues = {broken};
    // The error is cleared, so this pass has no banner and the failure shows only on its row.
    calendars.error.reset();
    showSettings(SettingsSection::calendars, QStringLiteral("calendars-one-broken"));
    // Away since the start: nothing listed yet, and the page does not say there is nothing.
    calendars.groups = {};
    // With no groups listed, the service-away issue is the only thing the page has to show.
    calendars.healthIssues = {away};
    showSettings(SettingsSection::calendars, QStringLiteral("calendars-service-away-unlisted"));
}

// The selected section shows in its tab, not only in the page, at the sizes of the screens people
// have.
TEST_F(WindowsOnDisplay, SelectedSectionAtEveryScreenSize)
{
    withThreeCalendars();
    // Three screen sizes plus the minimum size, each in both themes, gives eight shots.
    showSettings(SettingsSection::calendars, QStringLiteral("selected-calendars"), {},
                 {QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)});
}

// Each section as the program shows it, its calendars page included, where a tray shows the icon
// and where none does (one bottom bar, with "Quit Quorvane" in it).
TEST_F(WindowsOnDisplay, EverySectionWithAndWithoutTray)
{
    withThreeCalendars();
    launchAtLogin.set(LaunchAtLoginControlling::State::enabled);
    // Both presences quit with an empty action, so pressing quit never ends the run.
    const BackgroundPresence tray{.isTrayShown = [] { return true; }, .quit = [] {}};
    const BackgroundPresence noTray{.isTrayShown = [] { return false; }, .quit = [] {}};
    // Each section is shown with and without a tray: six showSettings calls, each with two themes
    // and two sizes.
    for (const auto& [section, name] : {std::pair{SettingsSection::general, QStringLiteral("general")},
                                        std::pair{SettingsSection::calendars, QStringLiteral("calendars")},
                                        std::pair{SettingsSection::exclusions, QStringLiteral("exclusions")}}) {
        showSettings(section, QStringLiteral("tab-%1-tray").arg(name), tray);
        showSettings(section, QStringLiteral("tab-%1-no-tray").arg(name), noTray);
    }
}

// Another program holds the preferences locked while the settings window opens: each section says
// that it waits for what it shows.
TEST_F(WindowsOnDisplay, EverySectionWaitingForStoredData)
{
    withThreeCalendars();
    // The calendar model says its saved selection is not known yet, and both stores of the
    // settings model report as busy.
    calendars.savedSelectionKnown = false;
    model.settingsBusy = true;
    model.exclusionsBusy = true;
    launchAtLogin.set(LaunchAtLoginControlling::State::enabled);
    for (const auto& [section, name] : {std::pair{SettingsSection::general, QStringLiteral("general")},
                                        std::pair{SettingsSection::calendars, QStringLiteral("calendars")},
                                        std::pair{SettingsSection::exclusions, QStringLiteral("exclusions")}})
        showSettings(section, QStringLiteral("%1-waiting").arg(name));
}

TEST_F(WindowsOnDisplay, RecoveryPageReplacesTheSections)
{
    // Each store has a different failure, so the recovery page has three distinct rows to
    // describe.
    model.unreadable = {
        PersistenceIssue(PersistenceComponent::settings, PersistenceReadFailure::unsupportedSchemaVersion(7)),
        PersistenceIssue(PersistenceComponent::exclusions, PersistenceReadFailure::malformedEnvelope()),
        PersistenceIssue(PersistenceComponent::delivery, PersistenceReadFailure::invalidPayload())};
    model.error = QStringLiteral("The preferences could not be written: No space left on device.");
    // The exclusions section is asked for, but the recovery page is expected to replace it while
    // any store is unreadable.
    showSettings(SettingsSection::exclusions, QStringLiteral("recovery"));

    // A second view, outside the theme loop, is driven by hand to check which page it shows and to
    // open the confirmations.
    navigation.setSelectedSection(SettingsSection::general);
    SettingsView view(model, launchAtLogin, navigation);
    view.resize(900, 640);
    view.show();
    settle(view);
    EXPECT_EQ(view.shownPage(), SettingsPage::recovery);
    auto* page = qobject_cast<PersistenceRecoveryView*>(view.pageWidget());
    ASSERT_NE(page, nullptr);
    // Buttons are matched by accessible name. Every matching button is clicked.
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Reset Meeting exclusions…"))
            button->click();
    ASSERT_NE(page->confirmation(), nullptr);
    settle(*page->confirmation());
    // The dialog is saved directly rather than through shoot, so the platform theme suffix is
    // added here by hand.
    EXPECT_FALSE(saveArtifact(page->confirmation()->grab().toImage(),
                              QStringLiteral("settings-recovery-confirmation%1.png").arg(platformThemeSuffix()))
                     .isEmpty());
    // The dialog is rejected, so nothing is reset and the next phase starts from the same page.
    page->confirmation()->reject();

    // Every store now fails with the same storage failure, which is the damaged-file case.
    model.unreadable = {PersistenceIssue(PersistenceComponent::settings, PersistenceReadFailure::unreadableStorage()),
                        PersistenceIssue(PersistenceComponent::exclusions, PersistenceReadFailure::unreadableStorage()),
                        PersistenceIssue(PersistenceComponent::delivery, PersistenceReadFailure::unreadableStorage())};
    model.error.reset();
    // After publish, the posted events are processed and the page pointer is fetched again,
    // because the view may have rebuilt its page.
    model.publish();
    QCoreApplication::processEvents();
    page = qobject_cast<PersistenceRecoveryView*>(view.pageWidget());
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Reset Settings…") && button->isVisibleTo(page))
            button->click();
    ASSERT_NE(page->confirmation(), nullptr);
    settle(*page->confirmation());
    EXPECT_FALSE(
        saveArtifact(page->confirmation()->grab().toImage(),
                     QStringLiteral("settings-recovery-damaged-file-confirmation%1.png").arg(platformThemeSuffix()))
            .isEmpty());
    page->confirmation()->reject();
    // The main window itself is shot with the confirmation closed, unlike the two dialog-only
    // images above.
    EXPECT_FALSE(shoot(view, QStringLiteral("settings-recovery-damaged-file.png")).isEmpty());

    // Once every store reads again, the selected section's page returns by itself.
    model.unreadable.clear();
    // The check comes right after publish with no event processing, so the switch back must happen
    // within the publish call.
    model.publish();
    EXPECT_EQ(view.shownPage(), SettingsPage::general);
}

TEST_F(WindowsOnDisplay, AboutWindow)
{
    // Version information passed to the About view. The same map is used in each About test.
    const QVariantMap info{{"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}};
    inLightAndDark([&](const QString& theme) {
        for (const bool withLinks : {true, false}) {
            AboutView view(
                info,
                [withLinks](const QString& key) -> std::optional<QUrl> {
                    // Without links, the lookup answers nothing for every key, which gives the
                    // no-links layout.
                    if (!withLinks)
                        return std::nullopt;
                    return QUrl(QStringLiteral("https://zentrel.com/quorvane/") + key);
                },
                [](QUrl) { return answerOpening(true); });
            view.setWindowTitle(QStringLiteral("About Quorvane"));
            // The minimum is set equal to the smaller shot size, so 460x310 is the tightest layout
            // tested.
            view.setMinimumSize(460, 310);
            for (const QSize size : {QSize(460, 310), QSize(1280, 800)}) {
                view.resize(size);
                view.show();
                // For example, no links, theme T and size 460x310 give
                // "about-no-linksT-460x310.png". With links, the middle part is empty.
                const QString shot = QStringLiteral("about%1%2-%3x%4.png")
                                         .arg(withLinks ? QString() : QStringLiteral("-no-links"), theme)
                                         .arg(size.width())
                                         .arg(size.height());
                EXPECT_FALSE(shoot(view, shot).isEmpty());
                expectNothingClipped(view, shot);
            }
        }
    });
}

// Where each widget of a window stands, in the window, in the order of its children.
static QList<QRect> widgetPlaces(QWidget& window)
{
    QList<QRect> places;
    // The rectangles come in findChildren order, so two lists are equal only if every child keeps
    // its place and size.
    for (QWidget* child : window.findChildren<QWidget*>())
        places.append(QRect(child->mapTo(&window, QPoint()), child->size()));
    return places;
}

// A link that did not open: the About window says so under its links, with the address, in room
// kept for it: nothing in the window moves when the line comes, nor when it goes again once a
// link opens.
TEST_F(WindowsOnDisplay, AboutWindowWithALinkThatDidNotOpen)
{
    const QVariantMap info{{"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}};
    inLightAndDark([&](const QString& theme) {
        for (const QSize size : {QSize(460, 310), QSize(1024, 768), QSize(1920, 1080)}) {
            // Starts false so the first click fails. The opener reads it by reference, so setting
            // it later changes the next answer.
            bool opens = false;
            AboutView view(
                info,
                [](const QString& key) -> std::optional<QUrl> {
                    return QUrl(QStringLiteral("https://zentrel.com/quorvane/") + key);
                },
                [&opens](QUrl) { return answerOpening(opens); });
            view.setWindowTitle(QStringLiteral("About Quorvane"));
            view.setMinimumSize(460, 310);
            view.resize(size);
            view.show();
            settle(view);
            // The baseline is taken after settle, before any failure line exists.
            const QList<QRect> before = widgetPlaces(view);
            const auto clickSupport = [&view] {
                for (QPushButton* link : view.findChildren<QPushButton*>())
                    if (link->text() == QStringLiteral("Support"))
                        link->click();
            };
            clickSupport();
            // The failure text may arrive after the click returns, so the test polls for it for up
            // to 30 seconds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view.failureText().isEmpty(); }, 30000));
            const QString shot =
                QStringLiteral("about-link-not-opened%1-%2x%3.png").arg(theme).arg(size.width()).arg(size.height());
            EXPECT_FALSE(shoot(view, shot).isEmpty());
            // Comparing against the baseline shows whether the failure line took room that was
            // already kept for it.
            EXPECT_EQ(widgetPlaces(view), before) << shot.toStdString() << ": the line came";
            expectNothingClipped(view, shot);
            opens = true;
            clickSupport();
            // The second click opens, and the test waits until the failure text is gone before
            // comparing places again.
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.failureText().isEmpty(); }, 30000));
            settle(view);
            EXPECT_EQ(widgetPlaces(view), before) << shot.toStdString() << ": the line went";
        }
    });
}

// Where the keyboard is, in each window: the ring around the focused control, kept as screenshots
// in the light and the dark palette (and under the desktop's theme when the run names one).
TEST_F(WindowsOnDisplay, FocusRings)
{
    calendars.state = CalendarAuthorizationState::fullAccess;
    calendars.usable = true;
    calendars.groups = {
        calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("Personal"), QStringLiteral("Work")})};
    // The window is made active before focusing, so the control gets real keyboard focus and its
    // ring is drawn in the grab.
    const auto focusAndShoot = [](QWidget& window, QWidget* control, const QString& shot) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
        // Tab as the reason, so the control is focused as keyboard navigation would focus it.
        control->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(shoot(window, shot).isEmpty()) << shot.toStdString();
    };
    inLightAndDark([&](const QString& theme) {
        {
            navigation.setSelectedSection(SettingsSection::general);
            SettingsView view(model, launchAtLogin, navigation);
            view.resize(720, 560);
            focusAndShoot(view, view.findChild<QSpinBox*>(), QStringLiteral("focus-general-stepper%1.png").arg(theme));
        }
        {
            navigation.setSelectedSection(SettingsSection::calendars);
            SettingsView view(model, launchAtLogin, navigation);
            view.setPageMaker(SettingsPage::calendars,
                              [this](SettingsWindowModel&, LaunchAtLoginControlling&) -> QWidget* {
                                  return new CalendarSettings(calendars);
                              });
            view.resize(820, 560);
            // The cards after a refresh, one of them focused, the calendars below.
            calendars.setAuthorizationState(CalendarAuthorizationState::fullAccess);
            // Flushes widgets already queued for deletion after the refresh, so the lookups below
            // find only widgets that are still live.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The focused button belongs to the first frame named setupCard that the view finds.
            focusAndShoot(view, view.findChild<QFrame*>(QStringLiteral("setupCard"))->findChild<QPushButton*>(),
                          QStringLiteral("focus-calendars-card-button%1.png").arg(theme));
            focusAndShoot(view, view.findChildren<QCheckBox*>().first(),
                          QStringLiteral("focus-calendars-toggle%1.png").arg(theme));
        }
        {
            OnboardingView view(calendars, [] {});
            // The welcome step is skipped, so the page with calendar check boxes is shown.
            view.controller().continueFromWelcome();
            view.resize(720, 600);
            focusAndShoot(view, view.findChildren<QCheckBox*>().first(),
                          QStringLiteral("focus-onboarding-calendar%1.png").arg(theme));
        }
        {
            AboutView view(
                QVariantMap{{"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}},
                [](const QString& key) {
                    return std::optional<QUrl>(QUrl(QStringLiteral("https://zentrel.com/") + key));
                },
                [](QUrl) { return answerOpening(true); });
            view.resize(460, 310);
            // The second push button found in the About view gets the focus.
            focusAndShoot(view, view.findChildren<QPushButton*>().at(1),
                          QStringLiteral("focus-about-link%1.png").arg(theme));
        }
    });
}
