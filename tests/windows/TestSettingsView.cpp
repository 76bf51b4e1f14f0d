#include "FakeSettingsWindowModel.h"

#include "windows/ExclusionSettings.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

TEST(SettingsSection, RawValuesMatchExactly)
{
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
    for (const Case& c : cases)
        EXPECT_EQ(settingsSectionFromRawValue(c.raw), c.section) << c.raw.toStdString();
    QStringList raws;
    QStringList titles;
    for (const SettingsSection section : allSettingsSections) {
        raws << rawValue(section);
        titles << title(section);
    }
    EXPECT_EQ(raws, (QStringList{"general", "calendars", "exclusions"}));
    EXPECT_EQ(titles, (QStringList{"General", "Calendars", "Exclusions"}));
}

TEST(SettingsSection, RecoveryPageStandsInForEverySectionWhileStoredDataIsUnreadable)
{
    for (const SettingsSection section : allSettingsSections)
        EXPECT_EQ(settingsPage(true, section), SettingsPage::recovery);
    EXPECT_EQ(settingsPage(false, SettingsSection::general), SettingsPage::general);
    EXPECT_EQ(settingsPage(false, SettingsSection::calendars), SettingsPage::calendars);
    EXPECT_EQ(settingsPage(false, SettingsSection::exclusions), SettingsPage::exclusions);
}

class SettingsWindow : public ::testing::Test {
protected:
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::general};
};

TEST_F(SettingsWindow, RecoveryPageComesAndGoesWithUnreadableStores)
{
    navigation.setSelectedSection(SettingsSection::exclusions);
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_EQ(view.shownPage(), SettingsPage::exclusions);

    model.unreadable = {PersistenceIssue(PersistenceComponent::delivery, PersistenceReadFailure::invalidPayload())};
    model.publish();
    EXPECT_EQ(view.shownPage(), SettingsPage::recovery);

    // Choosing another segment moves the selection only.
    view.sectionPicker()->setCurrentIndex(1);
    EXPECT_EQ(navigation.selectedSection(), SettingsSection::calendars);
    EXPECT_EQ(view.shownPage(), SettingsPage::recovery);

    navigation.setSelectedSection(SettingsSection::exclusions);
    model.unreadable.clear();
    model.publish();
    EXPECT_EQ(view.shownPage(), SettingsPage::exclusions);
    EXPECT_NE(qobject_cast<ExclusionSettings*>(view.pageWidget()), nullptr);
}

TEST_F(SettingsWindow, CoordinatorsSectionIsShownAndSelected)
{
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_EQ(view.shownPage(), SettingsPage::general);
    navigation.setSelectedSection(SettingsSection::calendars);
    EXPECT_EQ(view.shownPage(), SettingsPage::calendars);
    EXPECT_EQ(view.sectionPicker()->currentIndex(), 1);
    EXPECT_EQ(view.sectionPicker()->accessibleName(), QStringLiteral("Settings section"));
}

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

TEST_F(SettingsWindow, CalendarsPageSlotsIn)
{
    SettingsView view(model, launchAtLogin, navigation);
    navigation.setSelectedSection(SettingsSection::calendars);
    auto* calendars = new QWidget;
    calendars->setObjectName(QStringLiteral("calendars"));
    view.setPageMaker(SettingsPage::calendars, [calendars](SettingsWindowModel&, LaunchAtLoginControlling&) {
        return calendars;
    });
    EXPECT_EQ(view.pageWidget(), calendars);
}
