#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"

#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"

#include <QCoreApplication>
#include <QFrame>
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

QList<QPushButton*> visibleButtons(const QWidget& root, const QString& text)
{
    QList<QPushButton*> buttons;
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(&root))
            buttons.append(button);
    return buttons;
}

// The visible horizontal dividers, each bar's top edge among them.
int visibleDividers(const QWidget& root)
{
    int count = 0;
    for (const QFrame* frame : root.findChildren<QFrame*>())
        if (frame->frameShape() == QFrame::HLine && frame->isVisibleTo(&root))
            ++count;
    return count;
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

// The calendars page has its own bar with "Refresh"; without a tray "Quit Quorvane" joins it
// there, at the window's trailing edge where the other pages have it, rather than in a second
// bar under it.
TEST(WindowsWithoutTray, CalendarsPageShowsOneBottomBar)
{
    FakeSettingsWindowModel model;
    FakeCalendarSetupModel calendars;
    calendars.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation{SettingsSection::calendars};
    SettingsView view(model, launchAtLogin, navigation);
    view.setPageMaker(SettingsPage::calendars, [&](SettingsWindowModel&, LaunchAtLoginControlling&) -> QWidget* {
        return new CalendarSettings(calendars);
    });
    bool trayShown = false;
    int quits = 0;
    view.setBackgroundPresence({.isTrayShown = [&trayShown] { return trayShown; }, .quit = [&quits] { ++quits; }});
    view.resize(720, 640);
    view.show();
    QCoreApplication::processEvents();

    // The divider under the section picker and the one over the page's bar.
    EXPECT_EQ(visibleDividers(view), 2);
    const QList<QPushButton*> quit = visibleButtons(view, QStringLiteral("Quit Quorvane"));
    QPushButton* refresh = visibleButton(view, QStringLiteral("Refresh"));
    ASSERT_EQ(quit.size(), 1);
    ASSERT_TRUE(refresh);
    const QRect quitPlace(quit.first()->mapTo(&view, QPoint()), quit.first()->size());
    const QRect refreshPlace(refresh->mapTo(&view, QPoint()), refresh->size());
    EXPECT_EQ(quitPlace.center().y(), refreshPlace.center().y());
    EXPECT_LT(refreshPlace.right(), quitPlace.left());
    quit.first()->click();
    EXPECT_EQ(quits, 1);

    // The General page keeps the window's own bar, its button at the same trailing edge.
    navigation.setSelectedSection(SettingsSection::general);
    QCoreApplication::processEvents();
    const QList<QPushButton*> windowQuit = visibleButtons(view, QStringLiteral("Quit Quorvane"));
    ASSERT_EQ(windowQuit.size(), 1);
    EXPECT_EQ(windowQuit.first()->mapTo(&view, QPoint(windowQuit.first()->width(), 0)).x(), quitPlace.right() + 1);

    // Back on the calendars page once a tray shows the icon: only "Refresh".
    trayShown = true;
    navigation.setSelectedSection(SettingsSection::calendars);
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleButtons(view, QStringLiteral("Quit Quorvane")).isEmpty());
    EXPECT_TRUE(visibleButton(view, QStringLiteral("Refresh")));
    EXPECT_EQ(visibleDividers(view), 2);
}
