/*
 * Opens each setup and settings surface in turn over shared fake models and measures every
 * ordinary push button for room around its title. The onboarding is driven through its controller
 * to reach the access page, the confirmation box and the direct-account sheet. The sign-in sheet
 * and two settings pages follow, the Calendars page built through a page maker. The models and
 * navigation are shared, so each step sets the state the next window reads before that window is
 * constructed.
 */
#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "support/RunTask.h"
#include "windows/ButtonTitleRoom.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

// Every push button of the setup and settings windows, and of the sheets and message boxes they
// open, leaves room between its title and its frame on both sides, as the desktop's own programs
// do: the style alone fits a long title tightly between the frame's edges.
namespace {

// Showing the window and running pending events lets layouts settle, so widths are real before
// measuring.
void expectRoomBesideEveryTitle(QWidget& window, const char* name)
{
    window.show();
    QCoreApplication::processEvents();
    int buttons = 0;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // Hidden, flat, untitled and style-sheeted buttons are left out of both the count and the
        // check.
        if (!button->isVisible() || button->isFlat() || button->text().isEmpty() || !button->styleSheet().isEmpty())
            continue;
        ++buttons;
        // Ampersands mark mnemonics and are not drawn, so they are removed before measuring:
        // "&Cancel" is measured as "Cancel".
        const int title = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&')));
        // The spare width must cover the inset on both sides: were the inset 12, a title 100
        // pixels wide would need a button at least 124 wide.
        EXPECT_GE(button->width() - title, 2 * ButtonTitleRoom::titleInset)
            << name << ": " << button->text().toStdString() << " is " << button->width() << " wide for a title of "
            << title;
    }
    // Fails the window when no button qualified, so a page with nothing measured cannot pass
    // unnoticed.
    EXPECT_GT(buttons, 0) << name;
}

} // namespace

TEST(ButtonTitleRoom, EveryButtonOfTheWindowsLeavesRoomBesideItsTitle)
{
    FakeCalendarSetupModel calendars;
    // Denied access is set before the first view is built, so its access page is measured in that
    // state.
    calendars.state = CalendarAuthorizationState::denied;
    FakeSettingsWindowModel settings;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation;

    OnboardingView access(calendars, [] {});
    access.controller().continueFromWelcome();
    access.resize(720, 640);
    expectRoomBesideEveryTitle(access, "the onboarding's access page");

    // Full, usable access is set before the second onboarding is built; finishSetup then opens a
    // message box that appears only after events run, so it is awaited.
    calendars.state = CalendarAuthorizationState::fullAccess;
    calendars.usable = true;
    OnboardingView finishing(calendars, [] {});
    finishing.controller().continueFromWelcome();
    finishing.resize(720, 640);
    finishing.show();
    finishing.controller().finishSetup();
    QMessageBox* box = nullptr;
    // The assignment inside the predicate keeps the found box for the lines that follow.
    ASSERT_TRUE(processEventsUntil([&] { return (box = finishing.findChild<QMessageBox*>()) && box->isVisible(); }));
    expectRoomBesideEveryTitle(*box, "the confirmation to finish without calendars");
    // Rejecting closes the box before the next sheet is opened on the same onboarding.
    box->reject();

    finishing.controller().setShowsDirectAccountSetup(true);
    ASSERT_TRUE(processEventsUntil([&] { return finishing.directAccountSheet() != nullptr; }));
    expectRoomBesideEveryTitle(*finishing.directAccountSheet(), "the direct-account sheet");

    // The id is not fixed, so the sheet is measured with its client id entry and main button in
    // place.
    OAuthConnectionView sheet(calendars, {RemoteCalendarProviderKind::microsoft, QStringLiteral("client"), false});
    expectRoomBesideEveryTitle(sheet, "the sign-in sheet");

    // The section is chosen before each SettingsView is built, so each view opens on it.
    navigation.setSelectedSection(SettingsSection::general);
    SettingsView general(settings, launchAtLogin, navigation);
    general.resize(620, 480);
    expectRoomBesideEveryTitle(general, "the General page");

    navigation.setSelectedSection(SettingsSection::calendars);
    SettingsView calendarsPage(settings, launchAtLogin, navigation);
    // The maker builds the Calendars page over the fake calendar model, so that page shows the
    // shared calendars state.
    calendarsPage.setPageMaker(SettingsPage::calendars, [&calendars](SettingsWindowModel&, LaunchAtLoginControlling&) {
        return new CalendarSettings(calendars);
    });
    calendarsPage.resize(620, 480);
    expectRoomBesideEveryTitle(calendarsPage, "the Calendars page");
}
