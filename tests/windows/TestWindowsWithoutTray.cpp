#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"

#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString traySentence = QStringLiteral(
    "Quorvane is running in the system tray. Use the calendar-and-clock icon to see upcoming meetings, change "
    "settings, or quit.");
const QString noTraySentence = QStringLiteral(
    "Quorvane is running in the background. Your desktop shows no tray icons: open Quorvane again from your "
    "applications to change its settings or to quit it.");

QStringList visibleTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

QPushButton* visibleButton(const QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(&root))
            return button;
    return nullptr;
}

} // namespace

// Where a tray shows the icon nothing changes; where none does, the last page says how to find the
// program again and every page offers to quit it.
TEST(WindowsWithoutTray, OnboardingSaysHowToFindTheProgramAndOffersQuit)
{
    struct Case {
        std::optional<bool> trayShown;
        QString sentence;
        bool offersQuit;
    };
    const Case cases[] = {
        {std::nullopt, traySentence, false},
        {true, traySentence, false},
        {false, noTraySentence, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trayShown ? (*c.trayShown ? "tray" : "no tray") : "not told");
        FakeCalendarSetupModel model;
        OnboardingView view(model, [] {});
        int quits = 0;
        if (c.trayShown)
            view.setBackgroundPresence({.isTrayShown = [&c] { return *c.trayShown; }, .quit = [&quits] { ++quits; }});
        EXPECT_EQ(visibleButton(view, QStringLiteral("Quit Quorvane")) != nullptr, c.offersQuit) << "welcome page";

        view.controller().continueFromWelcome();
        model.onboardingComplete = true;
        view.controller().completeSetup();
        ASSERT_EQ(view.controller().step(), OnboardingStep::complete);
        const QStringList texts = visibleTexts(view);
        EXPECT_TRUE(texts.contains(c.sentence)) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(texts.contains(c.sentence == traySentence ? noTraySentence : traySentence));
        QPushButton* quit = visibleButton(view, QStringLiteral("Quit Quorvane"));
        ASSERT_EQ(quit != nullptr, c.offersQuit);
        if (quit) {
            quit->click();
            EXPECT_EQ(quits, 1);
        }
    }
}

TEST(WindowsWithoutTray, SettingsOfferQuitOnlyWhileNoTrayShowsTheIcon)
{
    FakeSettingsWindowModel model;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::general};
    SettingsView view(model, launchAtLogin, navigation);
    EXPECT_FALSE(visibleButton(view, QStringLiteral("Quit Quorvane")));

    bool trayShown = false;
    int quits = 0;
    view.setBackgroundPresence({.isTrayShown = [&trayShown] { return trayShown; }, .quit = [&quits] { ++quits; }});
    QPushButton* quit = visibleButton(view, QStringLiteral("Quit Quorvane"));
    ASSERT_TRUE(quit);
    quit->click();
    EXPECT_EQ(quits, 1);

    // A tray host that appeared meanwhile takes the offer away the next time the window shows.
    trayShown = true;
    view.show();
    EXPECT_FALSE(visibleButton(view, QStringLiteral("Quit Quorvane")));
}
