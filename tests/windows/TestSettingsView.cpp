/*
 * Tests the settings window: how raw section names map to sections and which page each selects,
 * how SettingsView follows the navigation's selected section and swaps in the recovery page while
 * any stored data is unreadable, when it asks its models to refresh, how keys run buttons and
 * change sections, that every page's content starts at one x, and that pages wait for stored
 * values before showing them. The SettingsWindow fixture shares a fake model, a fake
 * launch-at-login and a navigation that starts on General. Tests change the model and call
 * publish() to make the view recompute, and move the selection through the navigation or the
 * section picker. The last test builds fresh StoredValues for each page and order, and locks and
 * unlocks them through each row's lock function.
 */
#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"

#include "windows/CalendarSettings.h"
#include "windows/ExclusionSettings.h"
#include "windows/GeneralSettings.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"
#include "windows/SetupWidgets.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

// Parsing is exact: a different case, a leading or trailing space, the empty string and an unknown
// name all give no section.
TEST(SettingsSection, RawValuesMatchExactly)
{
    // One raw string and the section it must parse to, or nullopt where it must be refused.
    struct Case {
        QString raw;
        std::optional<SettingsSection> section;
    };
    const Case cases[] = {
        {QStringLiteral("general"), SettingsSection::general},
        {QStringLiteral("calendars"), SettingsSection::calendars},
        {QStringLiteral("exclusions"), SettingsSection::exclusions},
        {QStringLiteral("General"), std::nullopt},
        {QStringLiteral(" general"), std::nullopt},
        {QStringLiteral("general "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("accounts"), std::nullopt},
    };
    // The raw string is printed with a failure, so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(settingsSectionFromRawValue(c.raw), c.section) << c.raw.toStdString();
    QStringList raws;
    QStringList titles;
    // Walking allSettingsSections pins its order as general, calendars, exclusions; later tests
    // rely on it, for instance that picker index 1 is Calendars.
    for (const SettingsSection section : allSettingsSections) {
        raws << rawValue(section);
        titles << title(section);
    }
    EXPECT_EQ(raws, (QStringList{"general", "calendars", "exclusions"}));
    EXPECT_EQ(titles, (QStringList{"General", "Calendars", "Exclusions"}));
}

// settingsPage takes whether stored data is unreadable and the selected section; unreadable always
// wins, and otherwise each section has its own page.
TEST(SettingsSection, RecoveryPageStandsInForEverySectionWhileStoredDataIsUnreadable)
{
    for (const SettingsSection section : allSettingsSections)
        EXPECT_EQ(settingsPage(true, section), SettingsPage::recovery);
    EXPECT_EQ(settingsPage(false, SettingsSection::general), SettingsPage::general);
    EXPECT_EQ(settingsPage(false, SettingsSection::calendars), SettingsPage::calendars);
    EXPECT_EQ(settingsPage(false, SettingsSection::exclusions), SettingsPage::exclusions);
}

// Each test gets fresh fakes, and a navigation that starts on General unless the test moves it
// before building a view.
class SettingsWindow : public ::testing::Test {
protected:
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::general};
};

TEST_F(SettingsWindow, RecoveryPageComesAndGoesWithUnreadableStores)
{
    // The selection is set before the view exists, so the view must open on that section's page
    // and not on General.
    navigation.setSelectedSection(SettingsSection::exclusions);
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_EQ(view.shownPage(), SettingsPage::exclusions);

    // A single unreadable issue is enough, here in the delivery component; the layout test below
    // uses the settings component for the same page.
    model.unreadable = {PersistenceIssue(PersistenceComponent::delivery, PersistenceReadFailure::invalidPayload())};
    model.publish();
    EXPECT_EQ(view.shownPage(), SettingsPage::recovery);

    // Choosing another segment moves the selection only.
    view.sectionPicker()->setCurrentIndex(1);
    EXPECT_EQ(navigation.selectedSection(), SettingsSection::calendars);
    EXPECT_EQ(view.shownPage(), SettingsPage::recovery);

    // The selection moves back to Exclusions before the issue clears, so the page that replaces
    // the recovery page must follow the current selection.
    navigation.setSelectedSection(SettingsSection::exclusions);
    model.unreadable.clear();
    model.publish();
    EXPECT_EQ(view.shownPage(), SettingsPage::exclusions);
    // The page widget must be an actual ExclusionSettings, not only the enum value saying so.
    EXPECT_NE(qobject_cast<ExclusionSettings*>(view.pageWidget()), nullptr);
}

// The navigation drives the view after it is built: a new selection switches the page and moves
// the picker to index 1 as well.
TEST_F(SettingsWindow, CoordinatorsSectionIsShownAndSelected)
{
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_EQ(view.shownPage(), SettingsPage::general);
    navigation.setSelectedSection(SettingsSection::calendars);
    EXPECT_EQ(view.shownPage(), SettingsPage::calendars);
    EXPECT_EQ(view.sectionPicker()->currentIndex(), 1);
    EXPECT_EQ(view.sectionPicker()->accessibleName(), QStringLiteral("Settings section"));
}

// Only coming on screen asks the model to refresh: a publish and a section change leave the count
// at 1, and hiding then showing again makes it 2.
TEST_F(SettingsWindow, RefreshesEachTimeItComesOnScreenButNotOnRedraws)
{
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_EQ(model.refreshes, 0);
    view.show();
    EXPECT_EQ(model.refreshes, 1);
    model.publish();
    navigation.setSelectedSection(SettingsSection::exclusions);
    EXPECT_EQ(model.refreshes, 1);
    view.hide();
    view.show();
    EXPECT_EQ(model.refreshes, 2);
}

// Becoming active refreshes launch-at-login only while the view is shown; before show() the count
// stays 0, and an inactive state never adds to it.
TEST_F(SettingsWindow, BecomingActiveRefreshesLaunchAtLoginOnlyWhileShown)
{
    SettingsView view(model, launchAtLogin, navigation);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(launchAtLogin.refreshes, 0);
    view.show();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(launchAtLogin.refreshes, 1);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(launchAtLogin.refreshes, 1);
}

// A page maker set while its page is shown takes effect at once: the view's page widget is the
// maker's widget.
TEST_F(SettingsWindow, CalendarsPageSlotsIn)
{
    SettingsView view(model, launchAtLogin, navigation);
    navigation.setSelectedSection(SettingsSection::calendars);
    auto* calendars = new QWidget;
    calendars->setObjectName(QStringLiteral("calendars"));
    view.setPageMaker(SettingsPage::calendars,
                      [calendars](SettingsWindowModel&, LaunchAtLoginControlling&) { return calendars; });
    EXPECT_EQ(view.pageWidget(), calendars);
}

// A focused button takes Return as it takes Space, whatever the style; a check box toggles with
// Space only, and the window has no main button for Return to run instead.
TEST_F(SettingsWindow, ReturnRunsTheFocusedButtonAndNeverTogglesACheckBox)
{
    // The view sits in a plain window that must be active, waiting up to 30 seconds, because key
    // clicks go through the window and reach only the focused widget.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(model, launchAtLogin, navigation);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    // Gives tab focus to each visible button with the given text, lets events run, then reports
    // whether the focused widget is a button with that text.
    const auto focus = [&](const QString& text) {
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == text)
                button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return focused && focused->text() == text;
    };
    // Presses the key on the window itself, so the window's own key handling runs before the
    // focused widget's.
    const auto type = [&](Qt::Key key) {
        QTest::keyClick(window.windowHandle(), key);
        QCoreApplication::processEvents();
    };

    // Return and then Space each run the test alert once, taking the count from 0 to 1 and then to
    // 2.
    ASSERT_TRUE(focus(QStringLiteral("Test Full-Screen Alert…")));
    type(Qt::Key_Return);
    EXPECT_EQ(model.testAlerts, 1);
    type(Qt::Key_Space);
    EXPECT_EQ(model.testAlerts, 2);

    // Return and Enter on the check box record no switch; Space records one switch to true, and
    // the unchanged alert count of 2 shows Return ran no other button.
    ASSERT_TRUE(focus(QStringLiteral("Launch at login")));
    type(Qt::Key_Return);
    type(Qt::Key_Enter);
    EXPECT_TRUE(launchAtLogin.switches.isEmpty());
    type(Qt::Key_Space);
    EXPECT_EQ(launchAtLogin.switches, QList<bool>{true});
    EXPECT_EQ(model.testAlerts, 2);
}

// Ctrl+Tab and Ctrl+PageDown show the next section, Ctrl+Shift+Tab and Ctrl+PageUp the previous
// one, going round at either end, wherever the keyboard is in the window: on the section picker,
// on the page's first control (the lead time's spin box on General) or on its last.
namespace {

// One shortcut to check; step is +1 for the next section and -1 for the previous one.
struct SectionKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int step;
};
const SectionKeyCase sectionKeyCases[] = {
    {.name = "Ctrl+Tab", .key = Qt::Key_Tab, .modifiers = Qt::ControlModifier, .step = 1},
    {.name = "Ctrl+PageDown", .key = Qt::Key_PageDown, .modifiers = Qt::ControlModifier, .step = 1},
    // As the toolkit matches the press under X11 (Backtab there, whose first match is Tab);
    // the display tests press the keys themselves.
    {.name = "Ctrl+Shift+Tab", .key = Qt::Key_Tab, .modifiers = Qt::ControlModifier | Qt::ShiftModifier, .step = -1},
    {.name = "Ctrl+PageUp", .key = Qt::Key_PageUp, .modifiers = Qt::ControlModifier, .step = -1},
};

} // namespace

// Every shortcut is tried from every section and from three focus places, so wrapping round at
// both ends is checked.
TEST_F(SettingsWindow, ControlTabAndControlPageKeysChangeTheSection)
{
    // The models get content so each page has at least one tab stop after the picker, which the
    // stop count check below needs.
    FakeCalendarSetupModel calendars;
    calendars.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    model.exclusions = {ExclusionRecord(
        QUuid::createUuid(),
        MeetingIdentity(QStringLiteral("local"), QStringLiteral("work"), QStringLiteral("series"), Date()),
        ExclusionScope::series, Date(), QStringLiteral("Standup"), QStringLiteral("Work"))};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(model, launchAtLogin, navigation);
    view->setPageMaker(SettingsPage::calendars, [&calendars](SettingsWindowModel&, LaunchAtLoginControlling&) {
        return new CalendarSettings(calendars);
    });
    layout->addWidget(view);
    window.resize(720, 560);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));

    // The picker is always the first tab stop, the page's first control the second, and its last
    // control the last.
    enum class Place { picker, firstControl, lastControl };
    for (const SectionKeyCase& c : sectionKeyCases) {
        for (qsizetype from = 0; from < allSettingsSections.size(); ++from) {
            for (const Place place : {Place::picker, Place::firstControl, Place::lastControl}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << " from section " << from << ", place " << static_cast<int>(place));
                navigation.setSelectedSection(allSettingsSections.at(from));
                QCoreApplication::processEvents();
                // The stops are read again after each selection, since a new page brings new
                // controls.
                const QList<QWidget*> stops = ReadingOrderTabs::stops(view);
                ASSERT_GE(stops.size(), 2);
                QWidget* start = place == Place::picker         ? stops.first()
                                 : place == Place::firstControl ? stops.at(1)
                                                                : stops.last();
                start->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                // The shortcut must start from the chosen widget; a focus that did not move there
                // would test some other place.
                ASSERT_EQ(QApplication::focusWidget(), start);

                QTest::keyClick(window.windowHandle(), c.key, c.modifiers);
                QCoreApplication::processEvents();
                // Adding count keeps the left side of % from going negative: with 3 sections,
                // Ctrl+PageUp from 0 gives (0 - 1 + 3) % 3 = 2, Exclusions, and Ctrl+Tab from 2
                // gives (2 + 1 + 3) % 3 = 0, General.
                const auto count = allSettingsSections.size();
                EXPECT_EQ(navigation.selectedSection(), allSettingsSections.at((from + c.step + count) % count));
                EXPECT_EQ(view->sectionPicker()->currentIndex(), (from + c.step + count) % count);
                // The keyboard stays in the window, on the picker when its page went away.
                EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
            }
        }
    }
}

// Where a page's content starts: the leftmost text, picture or control on it, in the window.
int contentStart(SettingsView& view)
{
    // Starts at the largest int, so a page with no visible content widget returns that value and
    // can never match a real page.
    int left = std::numeric_limits<int>::max();
    // findChildren searches all descendants, so controls nested in inner layouts and scroll areas
    // count as well.
    for (QWidget* child : view.pageWidget()->findChildren<QWidget*>()) {
        const bool content = qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)
                             || qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QComboBox*>(child);
        if (content && child->isVisible())
            left = std::min(left, child->mapTo(&view, QPoint()).x());
    }
    return left;
}

// Every page's content starts at the same place, so that changing pages does not shift it
// sideways: at the window's smallest size, its usual size and a wide one.
TEST_F(SettingsWindow, EveryPagesContentStartsAtTheSamePlace)
{
    // The fake models are filled, including a calendars error and a health issue, so the pages are
    // measured with content in them.
    FakeCalendarSetupModel calendars;
    calendars.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    calendars.healthIssues = {CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(),
                                                        QStringLiteral("Personal"),
                                                        QStringLiteral("The calendar could not be read."), false)};
    calendars.error = QStringLiteral("The calendars could not be read.");
    model.exclusions = {ExclusionRecord(
        QUuid::createUuid(),
        MeetingIdentity(QStringLiteral("local"), QStringLiteral("work"), QStringLiteral("series"), Date()),
        ExclusionScope::series, Date(), QStringLiteral("Standup"), QStringLiteral("Work"))};
    struct Page {
        const char* name;
        SettingsSection section;
        bool unreadable;
    };
    // Recovery uses the General section with unreadable stores, since unreadable data gives the
    // recovery page for any section.
    const Page pages[] = {
        {.name = "General", .section = SettingsSection::general, .unreadable = false},
        {.name = "Calendars", .section = SettingsSection::calendars, .unreadable = false},
        {.name = "Exclusions", .section = SettingsSection::exclusions, .unreadable = false},
        {.name = "Recovery", .section = SettingsSection::general, .unreadable = true},
    };
    // first is reset for each size, so pages are compared only with each other at the same size,
    // against whichever page comes first.
    for (const QSize size : {QSize(620, 480), QSize(720, 560), QSize(1280, 800)}) {
        std::optional<int> first;
        for (const Page& page : pages) {
            SCOPED_TRACE(::testing::Message() << page.name << " at " << size.width() << "x" << size.height());
            // Each page starts from readable stores, so only the Recovery row sees the unreadable
            // issue.
            model.unreadable.clear();
            if (page.unreadable)
                model.unreadable = {
                    PersistenceIssue(PersistenceComponent::settings, PersistenceReadFailure::malformedEnvelope())};
            navigation.setSelectedSection(page.section);
            // A new view for each page, built after the selection and model are set, so it opens
            // straight on that page.
            SettingsView view(model, launchAtLogin, navigation);
            view.setPageMaker(SettingsPage::calendars, [&calendars](SettingsWindowModel&, LaunchAtLoginControlling&) {
                return new CalendarSettings(calendars);
            });
            view.resize(size);
            view.show();
            QCoreApplication::processEvents();
            const int start = contentStart(view);
            if (!first)
                first = start;
            EXPECT_EQ(start, *first);
        }
    }
}

namespace {

// The models the settings pages read, and the stored values they hold.
struct StoredValues {
    // The model behind the General and Exclusions pages.
    FakeSettingsWindowModel settings;
    FakeLaunchAtLogin launchAtLogin;
    // The model behind the Calendars page.
    FakeCalendarSetupModel calendars;

    // Stores values that a page cannot show by chance before the read: a lead time of 15 * 60, the
    // meeting-like mode, one series exclusion and a saved selection of only the second calendar,
    // b.
    StoredValues()
    {
        settings.stored.setAlertLeadTime(15 * 60);
        settings.stored.eligibilityMode = EligibilityMode::meetingLike;
        settings.exclusions = {ExclusionRecord(
            QUuid::createUuid(),
            MeetingIdentity(QStringLiteral("local"), QStringLiteral("cal"), QStringLiteral("series"), Date(0)),
            ExclusionScope::series, Date(0), QStringLiteral("Standup"), QStringLiteral("Work"))};
        calendars.groups = {
            calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("a"), QStringLiteral("b")})};
        calendars.savedSelection =
            QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(calendars.groups.first().calendars[1])};
    }
};

// One page that shows stored values: how another program's lock on the preferences reaches it,
// and what it shows of them (empty for nothing).
struct PageThatShowsStoredValues {
    const char* name;
    // Builds the page on the given values.
    std::function<QWidget*(StoredValues&)> make;
    // Another program holds the preferences locked (true) or the model has read them (false).
    std::function<void(StoredValues&, bool locked)> lock;
    // What the page shows of its stored values, as one text.
    std::function<QString(QWidget*)> shownValues;
    // The same text as a std::string, which gtest prints readably when values differ.
    std::string shown(QWidget* page) const { return shownValues(page).toStdString(); }
    // Whether the page offers its controls for a change.
    std::function<bool(QWidget*)> valuesCanBeChanged;
};

// isVisibleTo checks the page's own tree, since the pages in this test are never shown and
// isVisible would be false for every label.
bool showsWaiting(QWidget* page)
{
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisibleTo(page) && label->text() == SetupWidgets::waitingForSavedChoiceText())
            return true;
    }
    return false;
}

// The General page: the lead time and the events that get an alert.
PageThatShowsStoredValues generalPage()
{
    return {.name = "General",
            .make = [](StoredValues& v) -> QWidget* { return new GeneralSettings(v.settings, v.launchAtLogin); },
            .lock =
                [](StoredValues& v, bool locked) {
                    // The busy flag reaches the page only through publish, which makes it read the
                    // model again.
                    v.settings.settingsBusy = locked;
                    v.settings.publish();
                },
            .shownValues =
                [](QWidget* page) {
                    // The spin box text and the combo's current text joined by " / "; the test
                    // removes that separator so that two empty controls read as empty.
                    return page->findChild<QSpinBox*>()->text() + QStringLiteral(" / ")
                           + page->findChild<QComboBox*>()->currentText();
                },
            .valuesCanBeChanged =
                [](QWidget* page) {
                    // Both controls must be enabled for the page to count as changeable.
                    return page->findChild<QSpinBox*>()->isEnabled() && page->findChild<QComboBox*>()->isEnabled();
                }};
}

// The Calendars page: the ticked calendars.
PageThatShowsStoredValues calendarsPage()
{
    return {.name = "Calendars",
            .make = [](StoredValues& v) -> QWidget* { return new CalendarSettings(v.calendars); },
            .lock =
                [](StoredValues& v, bool locked) {
                    // While locked the model says it does not know the saved selection; the
                    // changed signal makes the page draw its list again.
                    v.calendars.savedSelectionKnown = !locked;
                    Q_EMIT v.calendars.changed();
                    // A list drawn anew lets go of its old boxes once the event loop runs.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                },
            .shownValues =
                [](QWidget* page) {
                    // Lists the texts of the ticked boxes, in the order findChildren returns them.
                    QStringList ticked;
                    for (QCheckBox* box : page->findChildren<QCheckBox*>())
                        if (box->isChecked())
                            ticked << box->text();
                    return ticked.join(QStringLiteral(", "));
                },
            .valuesCanBeChanged =
                [](QWidget* page) {
                    // A page with no boxes at all counts as not changeable, as well as one with
                    // any box disabled.
                    const QList<QCheckBox*> boxes = page->findChildren<QCheckBox*>();
                    return !boxes.isEmpty()
                           && std::all_of(boxes.begin(), boxes.end(), [](QCheckBox* box) { return box->isEnabled(); });
                }};
}

// The Exclusions page: the excluded meetings.
PageThatShowsStoredValues exclusionsPage()
{
    // The Exclusions page reads its exclusions from the settings model.
    return {.name = "Exclusions",
            .make = [](StoredValues& v) -> QWidget* { return new ExclusionSettings(v.settings); },
            .lock =
                [](StoredValues& v, bool locked) {
                    // The busy flag reaches the page only through publish, as on General.
                    v.settings.exclusionsBusy = locked;
                    v.settings.publish();
                },
            .shownValues =
                [](QWidget* page) {
                    // The placeholder gives a non-empty text, so a placeholder shown while locked
                    // fails the empty check just as rows would.
                    if (static_cast<ExclusionSettings*>(page)->showsPlaceholder())
                        return QStringLiteral("no excluded meetings");
                    QStringList rows;
                    // Each visible restore button stands for one row, named by its accessible
                    // name.
                    for (QPushButton* restore : page->findChildren<QPushButton*>())
                        if (restore->isVisibleTo(page))
                            rows << restore->accessibleName();
                    return rows.join(QStringLiteral(", "));
                },
            .valuesCanBeChanged =
                [](QWidget* page) {
                    // One visible restore button is enough for the page to count as changeable.
                    const QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
                    return std::any_of(buttons.begin(), buttons.end(),
                                       [page](QPushButton* button) { return button->isVisibleTo(page); });
                }};
}

// The pages checked, each with its own way to lock and to read what it shows.
std::vector<PageThatShowsStoredValues> pagesThatShowStoredValues()
{
    return {generalPage(), calendarsPage(), exclusionsPage()};
}

} // namespace

// Each page that shows stored values, opened while another program holds the preferences locked
// and while they read, and locked while open: it shows the stored values only once they have
// been read, never the defaults that stand in for them, says that it waits meanwhile and offers
// nothing to change; once the model announces the read it shows what the page without a lock
// shows.
TEST(SettingsPages, EveryPageShowsStoredValuesOnlyOnceTheyHaveBeenRead)
{
    for (const PageThatShowsStoredValues& row : pagesThatShowStoredValues()) {
        SCOPED_TRACE(row.name);
        // Values never locked give the text the page must come to show; it must not be empty, or
        // an empty locked page would already match it.
        StoredValues clean;
        const std::unique_ptr<QWidget> cleanPage(row.make(clean));
        const std::string stored = row.shown(cleanPage.get());
        ASSERT_FALSE(stored.empty());
        EXPECT_FALSE(showsWaiting(cleanPage.get()));

        // The lock is tried both before the page is built and after, so a page must react to the
        // lock arriving while it is open.
        for (const bool openedLocked : {true, false}) {
            SCOPED_TRACE(openedLocked ? "opened during the lock" : "locked while open");
            // Fresh values for each order, so one order's lock does not carry into the other.
            StoredValues values;
            if (openedLocked)
                row.lock(values, true);
            const std::unique_ptr<QWidget> page(row.make(values));
            if (!openedLocked)
                row.lock(values, true);
            // While locked the page shows no values at all, once General's " / " separator is
            // removed.
            EXPECT_EQ(row.shownValues(page.get()).remove(QStringLiteral(" / ")).toStdString(), "");
            EXPECT_TRUE(showsWaiting(page.get()));
            EXPECT_FALSE(row.valuesCanBeChanged(page.get()));

            // Unlocking is the read being announced: the page must now show exactly what the
            // never-locked page showed, drop its waiting line and enable its controls.
            row.lock(values, false);
            EXPECT_EQ(row.shown(page.get()), stored);
            EXPECT_FALSE(showsWaiting(page.get()));
            EXPECT_TRUE(row.valuesCanBeChanged(page.get()));
        }
    }
}
