/*
 * Tests the menu model's pure functions: build turns a StatusMenuState, a fixed now, a locale and
 * a zone into a flat list of StatusMenuItem; menuTitle writes one meeting's start and title;
 * lineUpMeetingTitles pads those titles against font metrics. Helpers turn items into short
 * strings (describe) and cut out the state section, so each table of cases compares plain string
 * lists. Every case is built from one baseline state and one fixed instant in Berlin, so "today",
 * weekday prefixes and AM/PM text do not depend on the machine running the tests.
 */
#include "app/StatusMenuModel.h"

#include "alert/FullScreenAlertViewModel.h"

#include "scheduling/SchedulingFixtures.h"

#include <gtest/gtest.h>

#include <QFont>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

using namespace quorvane;
using quorvane::testing::meeting;
using Access = CalendarAuthorizationState;
using Command = StatusMenuCommand;

namespace {

// A fixed zone and US English locale keep expected strings such as "11:30 AM" independent of the
// test machine's settings.
const QTimeZone berlin("Europe/Berlin");
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Monday 2026-12-14 10:00 in Berlin.
const Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0), berlin));

// Only day, hour and minute vary: berlinTime(14, 11, 30) falls on the same day as now, so
// menuTitle writes it without a weekday, while day 15 gets "Tue".
Date berlinTime(int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(hour, minute), berlin));
}

// "title" for a line, "title -> command" for a command, "(separator)".
QString describe(const StatusMenuItem& item)
{
    // Separators are answered before title or action are read, so their other fields never reach
    // the string.
    if (item.kind == StatusMenuItem::Kind::separator)
        return QStringLiteral("(separator)");
    // Indexed by the integer value of item.action, so this order must follow StatusMenuCommand's
    // enumerators exactly; a command added there needs its name here at the same position.
    static const char* const names[] = {"none",       "openOnboarding",  "openSettings",      "openCalendarSettings",
                                        "openAbout",  "checkForUpdates", "refresh",           "showTestFullScreenAlert",
                                        "quit",       "joinMeeting",     "excludeOccurrence", "excludeSeries",
                                        "copyAddress"};
    QString text = item.title;
    // Marks disabled items, so plain informational lines read as, for example, "UPCOMING (off)".
    if (!item.enabled)
        text += QStringLiteral(" (off)");
    // Items with no command get no arrow, leaving just the title (and any " (off)").
    if (item.action != Command::none)
        text += QStringLiteral(" -> ") + QLatin1String(names[static_cast<int>(item.action)]);
    return text;
}

// The items between the product line and the first separator.
QStringList stateSection(const QList<StatusMenuItem>& items)
{
    QStringList section;
    // Starts at 1 to skip the product line, which the test checks on its own; with no separator
    // the whole rest of the list counts as the section.
    for (qsizetype i = 1; i < items.size() && items[i].kind != StatusMenuItem::Kind::separator; ++i)
        section.append(describe(items[i]));
    return section;
}

// Baseline: onboarding done, a usable source, full access and one meeting at 11:30 on now's day,
// which the section shows as "11:30 AM  Standup" under the UPCOMING header.
StatusMenuState onboardedWithSource()
{
    return StatusMenuState{
        .hasCompletedOnboarding = true,
        .hasUsableCalendarSource = true,
        .authorizationState = Access::fullAccess,
        .upcoming = {meeting(QStringLiteral("standup"), berlinTime(14, 11, 30)).titled(QStringLiteral("Standup"))}};
}

} // namespace

namespace {

// One row of the state-section table; name feeds SCOPED_TRACE so a failing row is identified.
struct StateSectionCase {
    const char* name;
    StatusMenuState state;
    QStringList expected;
};

// The state of an onboarded user with a source, as `change` leaves it.
StatusMenuState onboardedWith(const std::function<void(StatusMenuState&)>& change)
{
    // Each call starts from a fresh baseline, so no case's change leaks into another.
    StatusMenuState state = onboardedWithSource();
    change(state);
    return state;
}

// What stands before the calendar: the setup, the stored data, the calendar access.
std::vector<StateSectionCase> statesBeforeTheCalendar()
{
    // The one baseline meeting's row: start, two spaces, title.
    const QString standup = QStringLiteral("11:30 AM  Standup");
    return {
        {"A: setup not finished, even with unreadable data",
         onboardedWith([](StatusMenuState& s) {
             // Both flags set: the unfinished setup wins, and nothing about the unreadable data
             // appears.
             s.hasCompletedOnboarding = false;
             s.hasUnreadableStoredData = true;
         }),
         {"Setup is not finished (off)", "Finish Setup… -> openOnboarding"}},
        {"B: stored data unreadable",
         onboardedWith([](StatusMenuState& s) {
             // Setup is done and the source is gone, so the unreadable data is named instead of
             // anything about calendar access.
             s.hasUnreadableStoredData = true;
             s.hasUsableCalendarSource = false;
         }),
         {"Alerts paused — stored data needs attention (off)", "Review Stored Data… -> openSettings"}},
        {"C1: no source, an account that fails",
         onboardedWith([](StatusMenuState& s) {
             // Remote accounts turn a denied access into the reconnection message rather than the
             // generic C3 one.
             s.hasUsableCalendarSource = false;
             s.hasRemoteAccounts = true;
             s.authorizationState = Access::denied;
         }),
         {"A calendar account needs reconnection (off)", "Review Calendar Accounts… -> openSettings"}},
        {"C2: access never asked",
         onboardedWith([](StatusMenuState& s) {
             // An access never asked for gives just one command, with no disabled explanatory line
             // before it.
             s.hasUsableCalendarSource = false;
             s.authorizationState = Access::notDetermined;
         }),
         {"Allow Calendar Access… -> openOnboarding"}},
        {"C3: access denied",
         onboardedWith([](StatusMenuState& s) {
             s.hasUsableCalendarSource = false;
             s.authorizationState = Access::denied;
         }),
         {"No calendar source is available (off)", "Calendar Settings… -> openSettings"}},
        {"C3: access restricted",
         onboardedWith([](StatusMenuState& s) {
             // Restricted is shown exactly like denied.
             s.hasUsableCalendarSource = false;
             s.authorizationState = Access::restricted;
         }),
         {"No calendar source is available (off)", "Calendar Settings… -> openSettings"}},
        {"C3: write only",
         onboardedWith([](StatusMenuState& s) {
             // Write-only access is also treated like denied, since events cannot be read.
             s.hasUsableCalendarSource = false;
             s.authorizationState = Access::writeOnly;
         }),
         {"No calendar source is available (off)", "Calendar Settings… -> openSettings"}},
        {"C4: full access but no usable source",
         onboardedWith([](StatusMenuState& s) { s.hasUsableCalendarSource = false; }),
         {"UPCOMING (off)", standup}},
        {"C5: status unknown",
         onboardedWith([](StatusMenuState& s) {
             // An unknown status gives a single disabled line and no command.
             s.hasUsableCalendarSource = false;
             s.authorizationState = Access::unknown;
         }),
         {"Calendar status unavailable (off)"}},
    };
}

// A calendar to read, and what the state section adds to the upcoming meetings.
std::vector<StateSectionCase> statesWithACalendar()
{
    // Same baseline meeting row as above.
    const QString standup = QStringLiteral("11:30 AM  Standup");
    return {
        {"D: usable source", onboardedWithSource(), {"UPCOMING (off)", standup}},
        {"D: nothing upcoming",
         onboardedWith([](StatusMenuState& s) { s.upcoming.clear(); }),
         {"No eligible events in the next 7 days (off)"}},
        {"D: a source that could not sync",
         onboardedWith([](StatusMenuState& s) { s.hasCalendarSourceHealthIssues = true; }),
         {"Some calendar sources could not sync (off)", "Review Calendar Sources… -> openCalendarSettings",
          "UPCOMING (off)", standup}},
        {"D: both kinds of issue",
         onboardedWith([](StatusMenuState& s) {
             // With both issues the section holds the two issue pairs and ends there: no UPCOMING
             // header comes before the separator.
             s.hasCalendarSourceHealthIssues = true;
             s.hasCalendarReconciliationIssues = true;
         }),
         {"Some calendar sources could not sync (off)", "Review Calendar Sources… -> openCalendarSettings",
          "Calendar data needs review (off)", "Review Calendar Data… -> openSettings"}},
        {"D: only connected accounts",
         onboardedWith([](StatusMenuState& s) {
             // Denied local access with connected accounts still lists meetings, followed by a
             // note naming the connected calendars.
             s.authorizationState = Access::denied;
             s.hasRemoteAccounts = true;
         }),
         {"UPCOMING (off)", standup, "Using connected Google/Outlook calendars (off)"}},
    };
}

} // namespace

TEST(StatusMenuModel, TheStateSectionTellsWhatStandsBetweenTheUserAndTheirAlerts)
{
    // Both tables run through one loop, starting with the states before the calendar.
    std::vector<StateSectionCase> cases = statesBeforeTheCalendar();
    std::ranges::copy(statesWithACalendar(), std::back_inserter(cases));
    for (const StateSectionCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto items = StatusMenuModel::build(row.state, now, english, berlin);
        // Every state opens with the disabled product line, which stateSection skips.
        EXPECT_EQ(describe(items.first()), QStringLiteral("Quorvane (off)"));
        EXPECT_EQ(stateSection(items), row.expected);
    }
}

TEST(StatusMenuModel, TheFixedCommandsFollowRefreshingStoredDataAndTheChannel)
{
    // Collects from the first separator on, separator included, appending the shortcut in
    // PortableText form such as "[Ctrl+R]" so the text is the same on every platform.
    auto fixed = [](const StatusMenuState& state) {
        const auto items = StatusMenuModel::build(state, now, english, berlin);
        QStringList tail;
        bool afterState = false;
        for (const StatusMenuItem& item : items) {
            // Once a separator is seen this stays true, so later separators and the Quit group are
            // kept too.
            afterState = afterState || item.kind == StatusMenuItem::Kind::separator;
            if (afterState)
                tail.append(describe(item)
                            + (item.shortcut.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" [") + item.shortcut.toString(QKeySequence::PortableText)
                                         + QStringLiteral("]")));
        }
        return tail;
    };
    StatusMenuState state = onboardedWithSource();
    EXPECT_EQ(fixed(state), (QStringList{"(separator)", "Refresh -> refresh [Ctrl+R]",
                                         "Test Full-Screen Alert… -> showTestFullScreenAlert",
                                         "Settings… -> openSettings [Ctrl+,]", "Check for Updates… -> checkForUpdates",
                                         "About… -> openAbout", "(separator)", "Quit Quorvane -> quit [Ctrl+Q]"}));

    state.isRefreshing = true;
    state.offersUpdateCheck = false;
    const QStringList refreshing = fixed(state);
    // Index 1 because index 0 is the separator: while refreshing, Refresh is retitled and disabled
    // but keeps its command and shortcut.
    EXPECT_EQ(refreshing[1], QStringLiteral("Refreshing… (off) -> refresh [Ctrl+R]"));
    // With offersUpdateCheck false the update command is dropped entirely, not just disabled.
    EXPECT_FALSE(refreshing.join(QLatin1Char('\n')).contains(QStringLiteral("Check for Updates")));

    StatusMenuState unreadable = onboardedWithSource();
    unreadable.hasUnreadableStoredData = true;
    // Unreadable stored data disables Refresh without renaming it.
    EXPECT_EQ(fixed(unreadable)[1], QStringLiteral("Refresh (off) -> refresh [Ctrl+R]"));
    StatusMenuState beforeOnboarding;
    // A default state, not yet onboarded, still leaves Refresh enabled.
    EXPECT_EQ(fixed(beforeOnboarding)[1], QStringLiteral("Refresh -> refresh [Ctrl+R]"));
}

TEST(StatusMenuModel, UpcomingListsTheFirstTenWithTheirJoinAndExcludeChoices)
{
    StatusMenuState state = onboardedWithSource();
    state.upcoming.clear();
    // Twelve meetings on day 15 at 8:00 to 8:11; only the first ten are listed, so the last row is
    // M9 at 8:09.
    for (int i = 0; i < 12; ++i)
        state.upcoming.append(
            meeting(QStringLiteral("m%1").arg(i), berlinTime(15, 8, i)).titled(QStringLiteral("M%1").arg(i)));
    // A meeting link gives the "video" icon and a Join entry.
    state.upcoming[0].meetingURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    // A recurring meeting gets separate occurrence and series exclusions.
    state.upcoming[1].isRecurring = true;

    const auto items = StatusMenuModel::build(state, now, english, berlin);
    QList<StatusMenuItem> meetings;
    // Meeting rows are the items that carry a submenu.
    for (const StatusMenuItem& item : items)
        if (!item.submenu.isEmpty())
            meetings.append(item);
    ASSERT_EQ(meetings.size(), 10);
    EXPECT_EQ(meetings.last().title, QStringLiteral("Tue 8:09 AM  M9"));

    EXPECT_EQ(meetings[0].icon, QStringLiteral("video"));
    QStringList single;
    for (const auto& item : meetings[0].submenu) {
        single.append(describe(item));
        // Each submenu item carries its meeting, so the command it triggers knows which occurrence
        // it concerns.
        EXPECT_EQ(item.meeting, state.upcoming[0]);
    }
    // A single meeting's only exclusion still maps to excludeSeries.
    EXPECT_EQ(single, (QStringList{"Join -> joinMeeting", "Exclude this meeting -> excludeSeries"}));

    // Without a link the icon is "calendar" and the submenu has no Join.
    EXPECT_EQ(meetings[1].icon, QStringLiteral("calendar"));
    QStringList recurring;
    for (const auto& item : meetings[1].submenu)
        recurring.append(describe(item));
    EXPECT_EQ(recurring,
              (QStringList{"Exclude this occurrence -> excludeOccurrence", "Exclude entire series -> excludeSeries"}));
}

// The start follows the locale's short time format (its AM/PM marker where it uses one, never
// seconds), with the abbreviated weekday in front on any day but today.
TEST(StatusMenuModel, MenuTitleWritesTheStartInTheUsersLocaleAndZone)
{
    struct Case {
        const char* name;
        Date start;
        QLocale locale;
        QTimeZone zone;
        QString expected;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    // Tokyo is 8 hours ahead of Berlin in December: 23:30 on the 14th is 7:30 on the 15th there,
    // while now is 18:00 on the 14th, so the weekday prefix appears.
    const Case cases[] = {
        {"today", berlinTime(14, 15, 5), english, berlin, QStringLiteral("3:05 PM  Review")},
        {"just before midnight", berlinTime(14, 23, 59), english, berlin, QStringLiteral("11:59 PM  Review")},
        {"tomorrow", berlinTime(15, 0, 30), english, berlin, QStringLiteral("Tue 12:30 AM  Review")},
        {"another zone moves the day", berlinTime(14, 23, 30), english, QTimeZone("Asia/Tokyo"),
         QStringLiteral("Tue 7:30 AM  Review")},
        {"German names and a 24-hour clock", berlinTime(16, 9, 0), german, berlin, QStringLiteral("Mi. 09:00  Review")},
        {"German today", berlinTime(14, 15, 5), german, berlin, QStringLiteral("15:05  Review")},
        {"British 24-hour clock", berlinTime(15, 11, 41), british, berlin, QStringLiteral("Tue 11:41  Review")},
        {"the C locale without its seconds", berlinTime(14, 15, 5), QLocale::c(), berlin,
         QStringLiteral("15:05  Review")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Only start and title matter to menuTitle here; the occurrence id is arbitrary.
        const MeetingOccurrence occurrence = meeting(QStringLiteral("s"), row.start).titled(QStringLiteral("Review"));
        EXPECT_EQ(StatusMenuModel::menuTitle(occurrence, now, row.locale, row.zone), row.expected);
    }
}

// The menu and the alert's cards write a start on another day alike, in every locale.
TEST(StatusMenuModel, MenuAndAlertWriteTheStartAlike)
{
    // The menu is given the system zone, the zone both dates are built in, because formatStart is
    // called with only a start and a locale.
    const QTimeZone local = QTimeZone::systemTimeZone();
    const Date today = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0), local));
    // Two days after today, so both sides take the path that writes a weekday.
    const Date start = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(16, 45), local));
    const MeetingOccurrence occurrence = meeting(QStringLiteral("s"), start).titled(QStringLiteral("Review"));
    // Locales with 12-hour and 24-hour clocks, non-Latin weekday names and the C locale.
    for (const QLocale& locale :
         {english, QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German, QLocale::Germany),
          QLocale(QLocale::Korean, QLocale::SouthKorea), QLocale(QLocale::French, QLocale::France), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_EQ(StatusMenuModel::menuTitle(occurrence, today, locale, local),
                  MeetingAlertCardContent::formatStart(start, locale) + QStringLiteral("  Review"));
    }
}

// Drawn in a proportional font, the titles of meetings at times of different widths begin at
// one place: after the widest time and the two spaces.
TEST(StatusMenuModel, MeetingTitlesLineUpWhateverTheWidthOfTheTime)
{
    StatusMenuState state = onboardedWithSource();
    state.upcoming.clear();
    // Starts chosen for differing widths: with and without weekday, one- and two-digit hours.
    const struct {
        int day, hour, minute;
        const char* title;
    } starts[] = {{14, 11, 41, "Standup"},
                  {14, 13, 5, "Lunch"},
                  {15, 8, 0, "Planning"},
                  {16, 23, 59, "Wrap-up"},
                  {18, 21, 11, "Release"}};
    for (const auto& row : starts)
        state.upcoming.append(meeting(QString::fromLatin1(row.title), berlinTime(row.day, row.hour, row.minute))
                                  .titled(QString::fromLatin1(row.title)));
    for (const QLocale& locale : {english, QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QList<StatusMenuItem> items = StatusMenuModel::build(state, now, locale, berlin);
        // A named font and pixel size keep the measured widths independent of the platform's
        // default font.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        // Pads each meeting title in place, so afterwards item.title differs from the raw
        // menuTitle text.
        StatusMenuModel::lineUpMeetingTitles(items, metrics);
        QList<int> titleStarts;
        for (const StatusMenuItem& item : items) {
            // Only meeting rows carry a start time; headers and commands are skipped.
            if (item.startTime.isEmpty())
                continue;
            // The meeting title comes from the submenu's meeting because item.title now holds
            // padding.
            const MeetingOccurrence& shown = item.submenu.constFirst().meeting.value();
            EXPECT_TRUE(item.title.startsWith(item.startTime)) << item.title.toStdString();
            EXPECT_TRUE(item.title.endsWith(QStringLiteral("  ") + shown.title)) << item.title.toStdString();
            // Width of the row without its meeting title is the x where that title begins.
            titleStarts.append(metrics.horizontalAdvance(item.title.chopped(shown.title.size())));
        }
        ASSERT_EQ(titleStarts.size(), 5);
        const auto [lowest, highest] = std::minmax_element(titleStarts.begin(), titleStarts.end());
        // A one-pixel tolerance allows for padding in whole characters; items 2 and 6 are the
        // first and last meeting rows, after the product line and the UPCOMING header.
        EXPECT_LE(*highest - *lowest, 1) << items[2].title.toStdString() << " / " << items[6].title.toStdString();
    }
}

// What last went wrong opens the state section, before what the state section names otherwise, in
// rows no wider than the menu's other items, broken between words, drawn as text (enabled) so that
// they can be read. An address shows whole, over as many rows as it needs, and comes with a row
// that copies it; one of any length ends the rows in an ellipsis after a bounded number of them.
namespace {

// One error-line case; an empty rows list means only the whole-text and limit checks apply.
struct ErrorLineCase {
    const char* name;
    QString error;
    std::optional<QUrl> unopened;
    bool setupFinished = true;
    // The rows of the error line; empty: checked by `whole` instead.
    QStringList rows;
    // The text that the rows, joined again, show whole.
    QString whole;
    // What the state section shows after the rows.
    QString next = QStringLiteral("UPCOMING (off)");
};

std::vector<ErrorLineCase> errorLineCases()
{
    // Longer than one row and with an escaped character, so breaking must keep the address whole
    // across rows.
    const QString longAddress =
        QStringLiteral("https://zoom.us/j/123456789?pwd=abcdefghijklmnopqrstuvwxyz0123456789&uname=R%26D&tk=")
        + QString(200, QLatin1Char('x'));
    // 100,020 characters, far beyond errorRowLimit times errorRowLength, so the rows must stop and
    // end in an ellipsis.
    const QString endlessAddress = QStringLiteral("https://example.com/") + QString(100'000, QLatin1Char('y'));
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    return {
        {.name = "short",
         .error = QStringLiteral("The calendar list could not be loaded."),
         .rows = {"The calendar list could not be loaded."}},
        {.name = "a link that did not open",
         .error =
             QStringLiteral("Could not open %1 in a web browser. Copy the address and open it yourself.").arg(meet),
         .unopened = QUrl(meet),
         .rows = {"Could not open https://meet.google.com/abc-defg-hij in a web",
                  "browser. Copy the address and open it yourself."}},
        {.name = "before the setup is finished",
         .error = QStringLiteral("The calendar list could not be loaded."),
         .setupFinished = false,
         .rows = {"The calendar list could not be loaded."},
         .next = QStringLiteral("Setup is not finished (off)")},
        {.name = "an address longer than a row, past what used to be cut in its middle",
         .error = QStringLiteral("Could not open %1 in a web browser.").arg(longAddress),
         .unopened = QUrl(longAddress),
         .whole = QStringLiteral("Could not open %1 in a web browser.").arg(longAddress)},
        {.name = "an address of any length", .error = endlessAddress, .unopened = QUrl(endlessAddress)},
    };
}

} // namespace

TEST(StatusMenuModel, TheErrorLineOpensTheStateSectionInReadableRowsWithTheWholeAddress)
{
    for (const ErrorLineCase& c : errorLineCases()) {
        SCOPED_TRACE(c.name);
        StatusMenuState state = onboardedWithSource();
        // Unfinished setup checks that the error line still comes first, before the setup message.
        state.hasCompletedOnboarding = c.setupFinished;
        state.errorLine = c.error;
        state.unopenedAddress = c.unopened;
        const auto items = StatusMenuModel::build(state, now, english, berlin);
        ASSERT_GT(items.size(), 2);
        // Only the first row carries the warning icon; later rows are checked for none.
        EXPECT_EQ(items[1].icon, QStringLiteral("exclamationmark.triangle.fill"));
        // The rows: from the product line to the copy row or the state section's own first item.
        qsizetype end = 1;
        // Rows are enabled, commandless and without submenu; the scan stops at the copy row (it
        // has a command) or at the section's first item, which is disabled.
        while (end < items.size() && items[end].enabled && items[end].action == Command::none
               && items[end].submenu.isEmpty())
            ++end;
        QStringList rows;
        for (qsizetype i = 1; i < end; ++i) {
            rows << items[i].title;
            // Each row stays within errorRowLength characters.
            EXPECT_LE(items[i].title.size(), StatusMenuModel::errorRowLength) << items[i].title.toStdString();
            if (i > 1)
                EXPECT_TRUE(items[i].icon.isEmpty());
        }
        if (!c.rows.isEmpty())
            EXPECT_EQ(rows, c.rows);
        if (!c.whole.isEmpty())
            EXPECT_EQ(rows.join(QString()).remove(QLatin1Char(' ')), QString(c.whole).remove(QLatin1Char(' ')));
        EXPECT_LE(rows.size(), StatusMenuModel::errorRowLimit);
        // The ellipsis is required only when the text could not fit in the allowed rows even when
        // every row is full.
        if (c.error.size() > StatusMenuModel::errorRowLimit * StatusMenuModel::errorRowLength)
            EXPECT_TRUE(rows.constLast().endsWith(QChar(0x2026)));
        if (c.unopened) {
            ASSERT_LT(end, items.size());
            // The copy row follows the rows directly and carries the address as text for the copy
            // command.
            EXPECT_EQ(describe(items[end]), QStringLiteral("Copy Address -> copyAddress"));
            EXPECT_EQ(items[end].address, c.unopened->toString());
            ++end;
        }
        ASSERT_LT(end, items.size());
        // After the rows and any copy row comes what the state section would show without an
        // error.
        EXPECT_EQ(describe(items[end]), c.next);
    }
}
