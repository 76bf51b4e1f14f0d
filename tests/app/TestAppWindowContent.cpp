/*
 * Builds the settings, about and onboarding windows through AppWindowContent over a harness's
 * model and stores, and drives them as a user would. Windows wires the content to a
 * launch-at-login controller and to a settings navigation that opens on the general section. The
 * tests show that a damaged store sends the settings window to its recovery page until a confirmed
 * reset. They also show that page edits and exclusion restores land in the stores, that the about
 * window shows a version line, and that a quit button appears only while no tray shows the
 * program. Work done through the model finishes on later events, so checks on it first wait with
 * processEventsUntil.
 */
#include "app/AppModelHarness.h"
#include "app/AppWindowContent.h"
#include "app/LaunchAtLoginController.h"
#include "support/StaticLoginItem.h"
#include "windows/AboutView.h"
#include "windows/ExclusionSettings.h"
#include "windows/GeneralSettings.h"
#include "windows/PersistenceRecoveryView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

struct Windows {
    explicit Windows(AppModelHarness& harness)
        : launchAtLogin(std::make_shared<StaticLoginItem>()),
          content(harness.model(), harness.settingsStore, harness.exclusionStore,
                  QStringLiteral("/tmp/preferences.sqlite3"), launchAtLogin, harness.workspace)
    {
    }
    // Declared before content, so it is constructed first and is already built when content
    // receives it.
    LaunchAtLoginController launchAtLogin;
    AppWindowContent content;
    SettingsNavigation navigation{SettingsSection::general};
};

} // namespace

TEST(AppWindowContent, SettingsWindowRunsOnTheApplicationModel)
{
    AppModelHarness harness;
    // A damaged exclusions store makes the settings window open on the recovery page instead of
    // the selected general section.
    harness.damage(exclusionsKey);
    Windows windows(harness);
    std::unique_ptr<QWidget> widget(windows.content.makeSettings(windows.navigation));
    auto* view = qobject_cast<SettingsView*>(widget.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownPage(), SettingsPage::recovery);

    // A confirmed reset of the damaged store brings back the selected section's page.
    auto* recovery = qobject_cast<PersistenceRecoveryView*>(view->pageWidget());
    ASSERT_NE(recovery, nullptr);
    recovery->controller().askToReset(PersistenceComponent::exclusions);
    recovery->controller().confirm();
    // The reset finishes on later events, so the test waits for the page to switch back before
    // checking it.
    processEventsUntil([&] { return view->shownPage() == SettingsPage::general; });
    EXPECT_EQ(view->shownPage(), SettingsPage::general);

    // The General page writes through the model into the settings store.
    auto* general = qobject_cast<GeneralSettings*>(view->pageWidget());
    ASSERT_NE(general, nullptr);
    // One step up leaves the spin box at 1 while the stored lead time becomes 60.0, so the page
    // shows the lead time in a unit sixty times the stored one.
    general->findChild<QSpinBox*>()->stepUp();
    processEventsUntil([&] { return harness.settingsStore->settings().alertLeadTime() == 60.0; });
    EXPECT_EQ(harness.settingsStore->settings().alertLeadTime(), 60.0);
    EXPECT_EQ(general->findChild<QSpinBox*>()->value(), 1);
}

TEST(AppWindowContent, ExclusionsPageRestoresThroughTheModel)
{
    AppModelHarness harness;
    Windows windows(harness);
    const Date start(700'100'000.0);
    harness.exclusionStore->addExclusion(
        MeetingIdentity(QStringLiteral("local"), QStringLiteral("a"), QStringLiteral("s"), start),
        ExclusionScope::series, start);
    // Selecting the exclusions section before the window is built makes it open on that page,
    // where the one series exclusion shows as one row.
    windows.navigation.setSelectedSection(SettingsSection::exclusions);
    std::unique_ptr<QWidget> widget(windows.content.makeSettings(windows.navigation));
    auto* page = qobject_cast<ExclusionSettings*>(qobject_cast<SettingsView*>(widget.get())->pageWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->controller().rows().size(), 1);
    page->controller().restore(page->controller().rows().first().record);
    // Restoring the only row empties the store, and the page falls back to its placeholder once no
    // rows remain.
    processEventsUntil([&] { return page->showsPlaceholder(); });
    EXPECT_TRUE(harness.exclusionStore->records().isEmpty());
    EXPECT_TRUE(page->showsPlaceholder());
}

TEST(AppWindowContent, AboutWindowReadsTheInformationFile)
{
    AppModelHarness harness;
    Windows windows(harness);
    std::unique_ptr<QWidget> about(windows.content.makeAbout());
    ASSERT_NE(qobject_cast<AboutView*>(about.get()), nullptr);
    bool hasVersion = false;
    for (QLabel* label : about->findChildren<QLabel*>())
        hasVersion = hasVersion || label->text().startsWith(QStringLiteral("Version "));
    EXPECT_TRUE(hasVersion);
}

TEST(AppWindowContent, OneConfirmationRecoversADamagedPreferencesFile)
{
    AppModelHarness harness;
    // An unreadable preferences file makes three components unreadable at once.
    harness.defaults->makeUnreadable();
    Windows windows(harness);
    std::unique_ptr<QWidget> widget(windows.content.makeSettings(windows.navigation));
    auto* view = qobject_cast<SettingsView*>(widget.get());
    ASSERT_EQ(harness.model().unreadableStoredDataComponents().size(), 3);
    auto* recovery = qobject_cast<PersistenceRecoveryView*>(view->pageWidget());
    ASSERT_NE(recovery, nullptr);
    // Resetting just one of the three, with a single confirmation, leaves none unreadable and the
    // preferences file readable again.
    recovery->controller().askToReset(PersistenceComponent::delivery);
    recovery->controller().confirm();
    processEventsUntil([&] { return view->shownPage() == SettingsPage::general; });
    EXPECT_TRUE(harness.model().unreadableStoredDataComponents().isEmpty());
    EXPECT_FALSE(harness.defaults->isUnreadable());
    EXPECT_EQ(view->shownPage(), SettingsPage::general);
}

// Both windows a second launch may open offer to quit exactly while no tray shows the program.
TEST(AppWindowContent, WindowsOfferQuitWhileNoTrayShowsTheProgram)
{
    AppModelHarness harness;
    Windows windows(harness);
    bool trayShown = true;
    int quits = 0;
    windows.content.setBackgroundPresence(
        {.isTrayShown = [&trayShown] { return trayShown; }, .quit = [&quits] { ++quits; }});
    // Finds the quit button by its exact text, and counts it only if it would be visible within
    // that window.
    const auto quitButton = [](const QWidget& window) -> QPushButton* {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Quit Quorvane") && button->isVisibleTo(&window))
                return button;
        return nullptr;
    };
    // Both windows are built again for each tray state before the test looks for the button.
    for (const bool shown : {true, false}) {
        trayShown = shown;
        std::unique_ptr<QWidget> settings(windows.content.makeSettings(windows.navigation));
        std::unique_ptr<QWidget> onboarding(windows.content.makeOnboarding([] {}));
        for (QWidget* window : {settings.get(), onboarding.get()}) {
            QPushButton* quit = quitButton(*window);
            // With a tray shown, no window offers quit; without one, each of the two windows does,
            // and a click calls the presence's quit.
            EXPECT_EQ(quit == nullptr, shown)
                << window->metaObject()->className() << (shown ? " with" : " without") << " a tray";
            if (quit)
                quit->click();
        }
    }
    // Two clicks, one for each window in the round without a tray, give two quits.
    EXPECT_EQ(quits, 2);
}
