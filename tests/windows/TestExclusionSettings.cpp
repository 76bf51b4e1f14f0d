/*
 * Tests the exclusion settings controller's row texts and locale-aware dates, and the
 * ExclusionSettings page's list, Restore buttons and placeholder, over a FakeSettingsWindowModel.
 * Row cases cover titles that are missing, empty and given; the page test publishes records to the
 * model, then clicks Restore while writes fail and again while they succeed.
 */
#include "FakeSettingsWindowModel.h"

#include "windows/ExclusionSettings.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Every record shares one identity and start time; only the scope and the optional titles vary,
// and each gets a fresh UUID.
ExclusionRecord record(ExclusionScope scope, std::optional<QString> eventTitle, std::optional<QString> calendarTitle)
{
    // 2026-03-05 14:07 UTC.
    const Date start = Date::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc()));
    return ExclusionRecord(
        QUuid::createUuid(),
        MeetingIdentity(QStringLiteral("local"), QStringLiteral("cal-42"), QStringLiteral("series-1"), start), scope,
        start, std::move(eventTitle), std::move(calendarTitle));
}

} // namespace

TEST(ExclusionSettingsController, RowTexts)
{
    FakeSettingsWindowModel model;
    // A fixed locale and UTC time zone keep the date text the same on every machine.
    const ExclusionSettingsController controller(model, QLocale(QLocale::English, QLocale::UnitedStates),
                                                 QTimeZone::utc());
    struct Case {
        ExclusionRecord record;
        const char* title;
        const char* calendar;
        const char* scope;
        std::optional<QString> date;
    };
    // Missing titles fall back to a generic title by scope and to "Calendar " plus the calendar
    // id; an empty title stays empty instead of falling back; series rows have no date line.
    const Case cases[] = {
        {record(ExclusionScope::series, std::nullopt, std::nullopt), "Excluded meeting or series", "Calendar cal-42",
         "All occurrences", std::nullopt},
        {record(ExclusionScope::occurrence, std::nullopt, std::nullopt), "Excluded occurrence", "Calendar cal-42",
         "Only this occurrence", QStringLiteral("Mar 5, 2026, 2:07\u202fPM")},
        {record(ExclusionScope::occurrence, QStringLiteral("Standup"), QStringLiteral("Work")), "Standup", "Work",
         "Only this occurrence", QStringLiteral("Mar 5, 2026, 2:07\u202fPM")},
        {record(ExclusionScope::series, QString(), QStringLiteral("Work")), "", "Work", "All occurrences",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto row = controller.row(c.record);
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.calendarLine, QString::fromUtf8(c.calendar));
        EXPECT_EQ(row.scopeLine, QString::fromUtf8(c.scope));
        // Locales differ in the space before AM/PM; compare with plain spaces.
        const auto plain = [](std::optional<QString> text) {
            if (text)
                text->replace(QChar(0x202f), QLatin1Char(' '));
            return text;
        };
        EXPECT_EQ(plain(row.dateLine), plain(c.date)) << c.title;
    }
}

TEST(ExclusionSettingsController, DateFollowsTheLocalesOrder)
{
    const QDateTime start(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc());
    const QString german =
        ExclusionSettingsController::occurrenceDateText(start, QLocale(QLocale::German, QLocale::Germany));
    // German order puts the day first, then the month and year, and ends on the 24-hour time.
    EXPECT_TRUE(german.startsWith(QStringLiteral("5. M"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("2026"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("14:07"))) << german.toStdString();
}

TEST(ExclusionSettingsPage, RowsInStoreOrderRestoreAndPlaceholder)
{
    FakeSettingsWindowModel model;
    ExclusionSettings page(model);
    // Before any publish the model holds no exclusions, so the page shows its placeholder.
    EXPECT_TRUE(page.showsPlaceholder());

    model.exclusions = {record(ExclusionScope::occurrence, QStringLiteral("Zeta"), std::nullopt),
                        record(ExclusionScope::series, QStringLiteral("Alpha"), std::nullopt)};
    // The page only sees the new records once the model publishes them.
    model.publish();
    EXPECT_FALSE(page.showsPlaceholder());
    QStringList titles;
    for (const auto& row : page.controller().rows())
        titles << row.title;
    // Rows keep the store's order, not alphabetical order: Zeta stays before Alpha.
    EXPECT_EQ(titles, (QStringList{"Zeta", "Alpha"}));

    // A removal the store cannot write leaves the row and shows the store's message.
    model.failWrites = true;
    // Asked afresh each time, since a change to the list may rebuild the buttons.
    const auto restoreButtons = [&page] {
        QList<QPushButton*> buttons;
        for (QPushButton* button : page.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Restore") && button->isVisibleTo(&page))
                buttons << button;
        return buttons;
    };
    ASSERT_EQ(restoreButtons().size(), 2);
    EXPECT_EQ(restoreButtons().first()->accessibleName(), QStringLiteral("Restore Zeta"));
    // With writes failing the click removes nothing: both records remain and the model carries the
    // store's message.
    restoreButtons().first()->click();
    EXPECT_EQ(model.exclusions.size(), 2);
    EXPECT_EQ(model.error, QStringLiteral("The exclusions could not be saved."));

    model.failWrites = false;
    restoreButtons().first()->click();
    // The first click removes Zeta, and the second presses the button now first, Alpha's, leaving
    // the store empty.
    restoreButtons().first()->click();
    EXPECT_EQ(model.exclusions.size(), 0);
    EXPECT_TRUE(page.showsPlaceholder());
}
