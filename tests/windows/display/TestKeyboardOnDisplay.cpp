#include "../FakeCalendarSetupModel.h"
#include "../FakeSettingsWindowModel.h"

#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/PlatformThemeName.h"
#include "windows/CalendarSettings.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

// The settings window's keys, pressed on the keyboard of a real X display (through the XTEST
// extension, as a keyboard's own presses reach the window): what the display server makes of a
// combination, not what a test would synthesise for it.
namespace {

// Presses `keys` (xdotool's names, e.g. "ctrl+shift+Tab") on the display's keyboard, into the
// window that has the input focus.
bool pressOnTheKeyboard(const QString& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    return xdotool.waitForFinished(30000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The window as it is, kept as a screenshot to look at.
void shoot(QWidget& window, const QString& name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    // The ring has been placed once the window has painted it.
    QCoreApplication::processEvents();
    QString file = name + QStringLiteral(".png");
    file.insert(file.lastIndexOf(QLatin1Char('.')), platformThemeSuffix());
    EXPECT_FALSE(saveArtifact(window.grab().toImage(), file).isEmpty()) << file.toStdString();
}

// The object name of the control that has the keyboard; the bare window has none.
QString keyboardOn()
{
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("nothing");
}

struct SectionKey {
    const char* keys;
    SettingsSection from;
    // Where the keyboard is when the key is pressed: the section picker, or a control of the
    // General page (its lead-time stepper or its launch-at-login switch).
    enum class On { picker, stepper, loginSwitch } on;
    SettingsSection to;
};

} // namespace

TEST(KeyboardOnDisplay, SectionKeysMoveToTheNeighbouringSection)
{
    using Section = SettingsSection;
    using On = SectionKey::On;
    const SectionKey cases[] = {
        {"ctrl+Tab", Section::general, On::picker, Section::calendars},
        {"ctrl+Tab", Section::exclusions, On::picker, Section::general},
        {"ctrl+Next", Section::general, On::loginSwitch, Section::calendars},
        {"ctrl+shift+Tab", Section::general, On::picker, Section::exclusions},
        {"ctrl+shift+Tab", Section::calendars, On::picker, Section::general},
        {"ctrl+shift+Tab", Section::general, On::stepper, Section::exclusions},
        {"ctrl+shift+Tab", Section::general, On::loginSwitch, Section::exclusions},
        {"ctrl+Prior", Section::calendars, On::picker, Section::general},
        {"ctrl+Prior", Section::general, On::stepper, Section::exclusions},
    };
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{Section::general};
    SettingsView view(model, launchAtLogin, navigation);
    view.resize(720, 560);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
    for (const SectionKey& c : cases) {
        const char* on[] = {"the picker", "the stepper", "the launch-at-login switch"};
        SCOPED_TRACE(std::string(c.keys) + " from " + rawValue(c.from).toStdString() + ", keyboard on "
                     + on[int(c.on)]);
        navigation.setSelectedSection(c.from);
        QWidget* control = view.sectionPicker();
        if (c.on == SectionKey::On::stepper)
            control = view.pageWidget()->findChild<QSpinBox*>();
        else if (c.on == SectionKey::On::loginSwitch)
            control = view.pageWidget()->findChild<QCheckBox*>();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }, 30000));
        ASSERT_TRUE(pressOnTheKeyboard(QString::fromLatin1(c.keys)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigation.selectedSection() == c.to; }, 30000))
            << "the window shows " << rawValue(navigation.selectedSection()).toStdString();
        EXPECT_EQ(view.sectionPicker()->currentIndex(), static_cast<int>(allSettingsSections.indexOf(c.to)));
    }
}

// Waits until the keyboard is on the control of that name.
bool keyboardComesTo(const QString& name)
{
    return QTest::qWaitFor([&] { return keyboardOn() == name; }, 30000);
}

// The Exclusions page: Space restores the first exclusion, the keyboard goes on to the next row's
// Restore and stays there through a refresh, and Return restores that one.
void restoreByKeyboard(SettingsView& view, FakeSettingsWindowModel& model, const QString& theme)
{
    const auto restoreOf = [&model](int at) {
        return QStringLiteral("restore:") + model.exclusions.at(at).id.toString(QUuid::WithoutBraces);
    };
    const QString second = restoreOf(1);
    const QString third = restoreOf(2);
    ASSERT_NE(view.findChild<QWidget*>(restoreOf(0)), nullptr);
    view.findChild<QWidget*>(restoreOf(0))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressOnTheKeyboard(QStringLiteral("space")));
    EXPECT_TRUE(keyboardComesTo(second)) << keyboardOn().toStdString();
    shoot(view, QStringLiteral("keyboard-exclusions-after-restore") + theme);
    // Another program's change arrives while the window is in front.
    model.publish();
    EXPECT_TRUE(keyboardComesTo(second)) << keyboardOn().toStdString();
    ASSERT_TRUE(pressOnTheKeyboard(QStringLiteral("Return")));
    EXPECT_TRUE(keyboardComesTo(third)) << keyboardOn().toStdString();
    EXPECT_EQ(model.exclusions.size(), 1);
}

// The Calendars page: Space on the error row's Dismiss takes the row away, and the keyboard goes
// on to the first calendar, where it stays through a refresh that adds a calendar; Space then
// switches that calendar off.
void dismissByKeyboard(SettingsView& view, FakeCalendarSetupModel& calendars, const QString& theme)
{
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("dismissError")), nullptr);
    view.findChild<QWidget*>(QStringLiteral("dismissError"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressOnTheKeyboard(QStringLiteral("space")));
    const QString first = QStringLiteral("calendar:personal");
    EXPECT_TRUE(keyboardComesTo(first)) << keyboardOn().toStdString();
    calendars.setGroups({calendarGroup(QStringLiteral("local"), QString(),
                                       {QStringLiteral("personal"), QStringLiteral("work"), QStringLiteral("gym")})});
    EXPECT_TRUE(keyboardComesTo(first)) << keyboardOn().toStdString();
    shoot(view, QStringLiteral("keyboard-calendars-after-refresh") + theme);
    ASSERT_TRUE(pressOnTheKeyboard(QStringLiteral("space")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return calendars.calls.contains(QStringLiteral("setCalendar personal off")); }, 30000))
        << calendars.calls.join(QLatin1Char(',')).toStdString();
}

// Space and Return on the keyboard, on controls that the press and the model's refresh draw
// anew: the keyboard stays on the control drawn anew, or goes on to the next, with its ring, and
// the next key acts on it. Kept as screenshots in the light and the dark palette.
TEST(KeyboardOnDisplay, RedrawnSettingsPagesKeepTheKeyboard)
{
    inLightAndDark([](const QString& theme) {
        FakeSettingsWindowModel model;
        FakeCalendarSetupModel calendars;
        FakeLaunchAtLogin launchAtLogin;
        for (int day = 14; day <= 16; ++day) {
            const Date start = Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(9, 30), QTimeZone::utc()));
            model.exclusions << ExclusionRecord(
                QUuid::createUuid(), MeetingIdentity(QStringLiteral("local"), QStringLiteral("team"), QString(), start),
                ExclusionScope::occurrence, start, QStringLiteral("Planning %1").arg(day), QStringLiteral("Work"));
        }
        calendars.state = CalendarAuthorizationState::fullAccess;
        calendars.usable = true;
        calendars.error = QStringLiteral("The calendar list could not be loaded.");
        calendars.groups = {
            calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
        SettingsNavigation navigation{SettingsSection::exclusions};
        SettingsView view(model, launchAtLogin, navigation);
        view.setPageMaker(SettingsPage::calendars, [&calendars](SettingsWindowModel&, LaunchAtLoginControlling&) {
            return new CalendarSettings(calendars);
        });
        view.setWindowTitle(QStringLiteral("Quorvane Settings"));
        view.resize(760, 560);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
        restoreByKeyboard(view, model, theme);
        navigation.setSelectedSection(SettingsSection::calendars);
        dismissByKeyboard(view, calendars, theme);
    });
}
