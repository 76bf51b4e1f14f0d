/*
 * Checks the pure view logic behind the full-screen meeting alert, with no window or timer
 * involved. It covers how status lines and countdowns are worded, how calendar colours are parsed,
 * how layout metrics follow the panel size, and what the page and card models show for a set of
 * meetings. It also covers how accessibility settings remove backdrop layers and how desktop
 * settings map onto those accessibility settings. Most tests are tables of inputs and expected
 * outputs, run in a loop that reports the failing row.
 */
#include "AlertFixtures.h"

#include "alert/AlertLayoutMetrics.h"
#include "alert/AlertPalette.h"
#include "alert/AlertStatusText.h"
#include "alert/DesktopAlertAccessibility.h"
#include "alert/FullScreenAlertViewModel.h"
#include "platform/DesktopAccessibilitySettings.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::alertMeeting;

TEST(AlertStatusText, TheStatusLineTable)
{
    const Date start(700'000'000.0);
    const Date end = start.addingTimeInterval(2 * 3600);
    struct Row {
        double secondsFromStart;
        const char* status;
    };
    // Offsets are relative to the start, so negative values are before it. Seconds are rounded up:
    // -0.4 gives 1 sec and -59.01 gives 60, shown as 1:00. From an hour up, leftover seconds are
    // dropped and a zero minute part is left out: -3659 is 1 h 0 min 59 s and reads "1 hr", while
    // -3660 adds "1 min". Time since the start stays in minutes, so 75 minutes does not become
    // hours.
    const Row rows[] = {
        {-0.4, "Starts in 1 sec"},
        {-59, "Starts in 59 sec"},
        {-59.01, "Starts in 1:00"},
        {-605, "Starts in 10:05"},
        {-3599.5, "Starts in 1 hr"},
        {-3659, "Starts in 1 hr"},
        {-3660, "Starts in 1 hr 1 min"},
        {-7200, "Starts in 2 hrs"},
        {-(25 * 3600 + 61), "Starts in 25 hrs 1 min"},
        {0, "In progress \u00b7 started just now"},
        {59.9, "In progress \u00b7 started just now"},
        {75 * 60, "In progress \u00b7 started 75 min ago"},
        {2 * 3600, "Meeting ended"},
        {3 * 3600, "Meeting ended"},
    };
    // Each row's offset is streamed into the failure message so the failing row can be identified.
    for (const auto& row : rows) {
        EXPECT_EQ(statusText(start, end, start.addingTimeInterval(row.secondsFromStart)), QString::fromUtf8(row.status))
            << row.secondsFromStart;
    }
    // A meeting whose end is not after its start reads as ended once begun.
    EXPECT_EQ(statusText(start, start, start), QStringLiteral("Meeting ended"));
    // A negative countdown is clamped to zero rather than worded as time past.
    EXPECT_EQ(countdownText(-5), QStringLiteral("Starts in 0 sec"));
    // 3429 hours are 12 344 400 s, which leaves 1278 s, or 21 min 18 s. The 18 s are dropped, and
    // hours are never turned into days.
    EXPECT_EQ(countdownText(12345678), QStringLiteral("Starts in 3429 hrs 21 min"));
}

TEST(AlertPalette, CalendarColoursAreSixHexDigitsWithAnyHashesAround)
{
    // The expected colour is built from float channels of 0x33, 0x66 and 0xff out of 255, so the
    // comparison is against the same float-based colour.
    const auto blue = QColor::fromRgbF(0x33 / 255.0f, 0x66 / 255.0f, 0xff / 255.0f);
    struct Row {
        std::optional<QString> text;
        std::optional<QColor> colour;
    };
    // Only exactly six hex digits are accepted, in any letter case, once leading and trailing '#'
    // are stripped. Three or eight digits, an empty or absent string, a non-hex digit, a "0x"
    // prefix and an inner space all give no colour.
    const Row rows[] = {
        {QStringLiteral("#3366FF"), blue},         {QStringLiteral("#3366ff"), blue},
        {QStringLiteral("3366fF"), blue},          {QStringLiteral("##3366FF#"), blue},
        {QStringLiteral("#36F"), std::nullopt},    {QStringLiteral("#3366FF00"), std::nullopt},
        {QStringLiteral(""), std::nullopt},        {std::nullopt, std::nullopt},
        {QStringLiteral("#3366FG"), std::nullopt}, {QStringLiteral("0x3366"), std::nullopt},
        {QStringLiteral("#33 6FF"), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(colorFromHex(row.text), row.colour) << row.text.value_or(QStringLiteral("<none>")).toStdString();

    // A calendar without a usable colour gets a teal dot.
    const auto content = MeetingAlertCardContent::make(
        alertMeeting(QStringLiteral("a")).coloured(QStringLiteral("#36F")), Date(0), false);
    // "#36F" is a three-digit form that colorFromHex rejects, so the card falls back to the teal
    // dot.
    EXPECT_EQ(content.calendarDot, AlertPalette::teal());
}

TEST(AlertLayoutMetrics, CompactBelow700AndMarginsFollowTheWidth)
{
    // The compact switch depends on the panel height: 699 is compact and 700 is not, at the same
    // width.
    const auto compact = AlertLayoutMetrics::forPanel(QSize(1000, 699));
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.columnSpacing, 22);
    EXPECT_EQ(compact.headerSpacing, 12);
    EXPECT_EQ(compact.verticalMargin, 24);
    EXPECT_EQ(compact.titlePointSize, 38);
    const auto regular = AlertLayoutMetrics::forPanel(QSize(1000, 700));
    EXPECT_FALSE(regular.compact);
    EXPECT_EQ(regular.columnSpacing, 34);
    EXPECT_EQ(regular.headerSpacing, 18);
    EXPECT_EQ(regular.verticalMargin, 42);
    EXPECT_EQ(regular.titlePointSize, 54);

    // The side margin depends only on the width. These three widths pin it at 24, 65 and 88 while
    // the height stays at 800.
    EXPECT_EQ(AlertLayoutMetrics::forPanel(QSize(300, 800)).sideMargin, 24);
    EXPECT_EQ(AlertLayoutMetrics::forPanel(QSize(1000, 800)).sideMargin, 65);
    EXPECT_EQ(AlertLayoutMetrics::forPanel(QSize(2000, 800)).sideMargin, 88);
}

TEST(AlertLayoutMetrics, GridColumnsStayBetween300And540PointsAndAtMostThree)
{
    struct Row {
        double width;
        int columns;
        double columnWidth;
    };
    // The rows imply an 18-point gap between columns. At 618, (618 − 18) / 2 = 300 allows a second
    // column, and at 936, (936 − 36) / 3 = 300 allows a third. At 617 a single column is capped at
    // 540. At 2000 the usable width is limited to 1120, giving (1120 − 36) / 3 per column.
    const Row rows[] = {
        {250, 1, 250},
        {617, 1, 540},
        {618, 2, 300},
        {935, 2, 458.5},
        {936, 3, 300},
        {1000, 3, 964 / 3.0},
        {2000, 3, (1120 - 36) / 3.0},
    };
    // One set of regular metrics answers for every width, because the grid is computed from the
    // width argument alone.
    const auto metrics = AlertLayoutMetrics::forPanel(QSize(1920, 1080));
    for (const auto& row : rows) {
        EXPECT_EQ(metrics.gridColumns(row.width), row.columns) << row.width;
        EXPECT_DOUBLE_EQ(metrics.gridColumnWidth(row.width), row.columnWidth) << row.width;
    }
}

TEST(FullScreenAlertPage, TitlePrimaryCardAndUntilStart)
{
    const Date now(700'000'000.0);
    const MeetingOccurrence plain = alertMeeting(QStringLiteral("a"), now);
    const MeetingOccurrence linked = alertMeeting(QStringLiteral("b"), now.addingTimeInterval(1)).withLink();
    // The title says that the meetings have started once every one of them has (a start equal to
    // the moment counts), however late the alert came.
    const MeetingOccurrence startedLongAgo = alertMeeting(QStringLiteral("c"), now.addingTimeInterval(-600));
    // A meeting counts as started when its start is at or before now. The wording is singular for
    // one meeting and plural otherwise. "Almost here" is used while any meeting is still to start,
    // and also for an empty list.
    const struct {
        QList<MeetingOccurrence> meetings;
        const char* title;
    } titles[] = {
        {{linked}, "Your meeting is almost here"},      {{plain, linked}, "Your meetings are almost here"},
        {{}, "Your meetings are almost here"},          {{plain}, "Your meeting has started"},
        {{startedLongAgo}, "Your meeting has started"}, {{startedLongAgo, plain}, "Your meetings have started"},
    };
    for (const auto& row : titles)
        EXPECT_EQ(FullScreenAlertPage::title(row.meetings, now), QString::fromLatin1(row.title)) << row.title;

    // With one linked meeting among two, the primary card is that meeting's index. With no link
    // there is no primary card.
    EXPECT_EQ(FullScreenAlertPage::primaryMeetingIndex({plain, linked}), 1);
    EXPECT_EQ(FullScreenAlertPage::primaryMeetingIndex({plain}), std::nullopt);

    // A meeting starting exactly now has started.
    EXPECT_FALSE(FullScreenAlertPage::hasUpcomingMeeting({plain}, now));
    // Only a start strictly after now counts as upcoming, and an empty list has none.
    EXPECT_TRUE(FullScreenAlertPage::hasUpcomingMeeting({plain, linked}, now));
    EXPECT_FALSE(FullScreenAlertPage::hasUpcomingMeeting({}, now));

    // The snooze choices come in a fixed order, and only the last one is tied to a meeting's
    // start.
    const auto buttons = FullScreenAlertPage::snoozeButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0].title, QStringLiteral("1 minute"));
    EXPECT_EQ(buttons[1].title, QStringLiteral("5 minutes"));
    EXPECT_EQ(buttons[2].title, QStringLiteral("Until start"));
    EXPECT_EQ(buttons[2].option, FullScreenAlertSnooze::untilStart);
}

TEST(MeetingAlertCardContent, ControlsFollowRecurrenceAndLink)
{
    struct Row {
        bool recurring;
        bool link;
        bool primary;
    };
    // All four combinations of recurrence and link are covered. Primary is set only for the linked
    // one-off meeting, so Return joins only when the card is both primary and has a link.
    for (const Row row :
         {Row{false, false, false}, Row{false, true, true}, Row{true, false, false}, Row{true, true, false}}) {
        auto builder = alertMeeting(QStringLiteral("a"));
        if (row.recurring)
            builder.recurring();
        if (row.link)
            builder.withLink();
        const auto content = MeetingAlertCardContent::make(builder, Date(0), row.primary);
        SCOPED_TRACE(::testing::Message() << "recurring " << row.recurring << ", link " << row.link);
        EXPECT_EQ(content.hasJoinButton, row.link);
        EXPECT_EQ(content.joinAnswersReturn, row.link && row.primary);
        EXPECT_EQ(content.showsRecurringMark, row.recurring);
        EXPECT_EQ(content.exclusionIsMenu, row.recurring);
        // A recurring meeting offers a menu with the occurrence and series choices. Its
        // accessibility label includes the meeting title from the fixture.
        if (row.recurring) {
            EXPECT_EQ(content.excludeTitle, QStringLiteral("Exclude\u2026"));
            EXPECT_EQ(content.exclusionChoices, AlertExclusionOption::options());
            EXPECT_EQ(content.excludeAccessibilityLabel, QStringLiteral("Exclude Design review"));
        } else {
            // A one-off meeting's single button excludes the series.
            EXPECT_EQ(content.exclusionChoices,
                      (QList<AlertExclusionOption>{{QStringLiteral("Exclude this meeting"), ExclusionScope::series}}));
        }
    }
}

TEST(MeetingAlertCardContent, CalendarTitleLocationAndStatusLabel)
{
    const Date start(700'000'000.0);
    // The card is built 30 seconds before the start. The calendar name is upper-cased, and a blank
    // location is kept as given rather than trimmed.
    auto content = MeetingAlertCardContent::make(
        alertMeeting(QStringLiteral("a"), start).inCalendar(QStringLiteral("Team Work")).at(QStringLiteral("  ")),
        start.addingTimeInterval(-30), false);
    EXPECT_EQ(content.calendarTitle, QStringLiteral("TEAM WORK"));
    EXPECT_EQ(content.location, QStringLiteral("  ")); // shown as it stands
    EXPECT_EQ(content.statusAccessibilityLabel, QStringLiteral("Design review: Starts in 30 sec"));
    // An empty location string yields no location at all.
    content = MeetingAlertCardContent::make(alertMeeting(QStringLiteral("a"), start).at(QString()), start, false);
    EXPECT_EQ(content.location, std::nullopt);

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = start.toDateTime().toLocalTime();
    // The start is formatted in local time with the given locale, as an abbreviated weekday
    // followed by a 12-hour time.
    EXPECT_EQ(MeetingAlertCardContent::formatStart(start, english),
              english.toString(local, QStringLiteral("ddd "))
                  + english.toString(local.time(), QStringLiteral("h:mm AP")));
}

TEST(AlertBackdropLayers, SettingsTakeAwayLayers)
{
    using L = AlertBackdropLayers;
    // With no settings, every layer is shown and the ink is at 0.62 opacity.
    const auto standard = L::forSettings({});
    EXPECT_EQ(standard.inkOpacity, 0.62);
    EXPECT_TRUE(standard.showsGlows);
    EXPECT_TRUE(standard.showsCircle);
    // Reduced transparency wins over increased contrast: the ink becomes fully opaque and the
    // glows go.
    const auto transparency = L::forSettings({.reduceTransparency = true, .increasedContrast = true});
    EXPECT_EQ(transparency.inkOpacity, 1.0);
    EXPECT_FALSE(transparency.showsGlows);
    const auto contrast = L::forSettings({.increasedContrast = true});
    EXPECT_EQ(contrast.inkOpacity, 0.86);
    EXPECT_FALSE(contrast.showsGlows);
    EXPECT_TRUE(contrast.showsCircle);
    // Reduced motion removes only the circle and keeps the glows.
    const auto motion = L::forSettings({.reduceMotion = true});
    EXPECT_FALSE(motion.showsCircle);
    EXPECT_TRUE(motion.showsGlows);

    // The card outline is thicker and has a set opacity when the flag is on; otherwise it is 2
    // points wide.
    EXPECT_EQ(AlertOutline::card(true).width, 3);
    EXPECT_EQ(AlertOutline::card(true).opacity, 0.7);
    EXPECT_EQ(AlertOutline::card(false).width, 2);
}

// The mapping the running program's alert follows: the desktop's animation switch becomes Reduce
// motion, its high-contrast setting (portal or GNOME's own key) Increase contrast, and
// transparency is never reduced.
TEST(DesktopAlertAccessibility, DesktopSettingsBecomeTheAlertsSettings)
{
    struct Row {
        const char* settingNamespace;
        const char* key;
        QVariant value;
        AlertAccessibilitySettings expected;
    };
    // Each row applies one setting to a fresh object. Animations switched off become reduced
    // motion, while a portal contrast of 1 or GNOME's high-contrast key becomes increased
    // contrast. No row ever sets reduced transparency.
    const Row rows[] = {
        {"org.gnome.desktop.interface", "enable-animations", QVariant(true), {}},
        {"org.gnome.desktop.interface", "enable-animations", QVariant(false), {.reduceMotion = true}},
        {"org.freedesktop.appearance", "contrast", QVariant(1u), {.increasedContrast = true}},
        {"org.freedesktop.appearance", "contrast", QVariant(0u), {}},
        {"org.gnome.desktop.a11y.interface", "high-contrast", QVariant(true), {.increasedContrast = true}},
    };
    // Default-constructed desktop settings map to all-false alert settings.
    EXPECT_EQ(alertAccessibilitySettings(DesktopAccessibilitySettings()), AlertAccessibilitySettings{});
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.settingNamespace) + " " + row.key);
        DesktopAccessibilitySettings desktop;
        desktop.apply(QString::fromLatin1(row.settingNamespace), QString::fromLatin1(row.key), row.value);
        EXPECT_EQ(alertAccessibilitySettings(desktop), row.expected);
    }
    // Settings from different namespaces accumulate in one object instead of replacing each other.
    DesktopAccessibilitySettings both;
    both.apply(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(false));
    both.apply(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), QVariant(1u));
    EXPECT_EQ(
        alertAccessibilitySettings(both),
        (AlertAccessibilitySettings{.reduceMotion = true, .reduceTransparency = false, .increasedContrast = true}));
}

} // namespace
} // namespace quorvane
