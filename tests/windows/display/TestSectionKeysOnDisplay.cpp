#include "../FakeCalendarSetupModel.h"
#include "../FakeSettingsWindowModel.h"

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

// The keys that move between the settings window's sections, pressed on the keyboard of a real X
// display (through the XTEST extension, as a keyboard's own presses reach the window): what the
// display server makes of a combination, not what a test would synthesise for it.
namespace {

// Presses `keys` (xdotool's names, e.g. "ctrl+shift+Tab") on the display's keyboard, into the
// window that has the input focus.
bool pressOnTheKeyboard(const QString& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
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

TEST(SectionKeysOnDisplay, EachKeyMovesToTheNeighbouringSection)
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }));
        ASSERT_TRUE(pressOnTheKeyboard(QString::fromLatin1(c.keys)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigation.selectedSection() == c.to; }, 3000))
            << "the window shows " << rawValue(navigation.selectedSection()).toStdString();
        EXPECT_EQ(view.sectionPicker()->currentIndex(), static_cast<int>(allSettingsSections.indexOf(c.to)));
    }
}
