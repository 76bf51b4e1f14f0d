#include "app/StatusItemController.h"
#include "app/StatusMenuSymbols.h"

#include "platform/DesktopOpenError.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/Artifacts.h"
#include "support/Contrast.h"
#include "support/DarkTheme.h"
#include "support/RunTask.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;
using quorvane::testing::meeting;
using quorvane::testing::processEventsUntil;

namespace {

struct Performed {
    StatusMenuCommand command;
    std::optional<MeetingOccurrence> meeting;
};

QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// A set-up menu listing two meetings of the half hour after `now`, the first with a link to join.
StatusMenuState twoUpcomingMeetings(Date now)
{
    MeetingOccurrence linked = meeting(QStringLiteral("linked"), now.addingTimeInterval(600));
    linked.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    state.upcoming = {linked, meeting(QStringLiteral("plain"), now.addingTimeInterval(1200))};
    return state;
}

// A menu showing `state`, whose commands fail at nothing.
StatusItemController::Connections showing(const StatusMenuState& state, Date now)
{
    return {.state = [&state] { return state; },
            .perform = [](StatusMenuCommand,
                          const std::optional<MeetingOccurrence>&) { return StatusItemController::nothingFailed(); },
            .now = [now] { return now; }};
}

// The tray menu of a user with one meeting ahead, noting the commands it performs.
struct MenuThatNotesCommands {
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state = stateWithOneMeeting(now);
    std::vector<StatusMenuCommand> performed;
    StatusItemController controller{{.state = [this] { return state; },
                                     .perform =
                                         [this](StatusMenuCommand command, const std::optional<MeetingOccurrence>&) {
                                             performed.push_back(command);
                                             return StatusItemController::nothingFailed();
                                         },
                                     .now = [this] { return now; }},
                                    false};
    QMenu* menu = controller.menu();

    static StatusMenuState stateWithOneMeeting(Date now)
    {
        StatusMenuState state{.hasCompletedOnboarding = true,
                              .hasUsableCalendarSource = true,
                              .authorizationState = CalendarAuthorizationState::fullAccess};
        state.upcoming = {meeting(QStringLiteral("a"), now.addingTimeInterval(600))};
        return state;
    }

    bool openMenu()
    {
        menu->popup(QPoint(100, 100));
        return processEventsUntil([&] { return menu->isVisible(); });
    }
};

} // namespace

TEST(StatusItemController, TheMenuIsRebuiltFromTheStateAndCommandsCarryTheShownMeeting)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence review =
        meeting(QStringLiteral("review"), now.addingTimeInterval(600)).titled(QStringLiteral("Review"));
    review.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
    state.upcoming = {review};
    int reads = 0;
    std::vector<Performed> performed;
    StatusItemController controller({.state =
                                         [&] {
                                             ++reads;
                                             return state;
                                         },
                                     .perform =
                                         [&](StatusMenuCommand command, const std::optional<MeetingOccurrence>& shown) {
                                             performed.push_back({command, shown});
                                             return StatusItemController::nothingFailed();
                                         },
                                     .now = [now] { return now; }},
                                    false);

    QMenu* menu = controller.menu();
    EXPECT_EQ(titles(menu).first(), QStringLiteral("Quorvane"));
    EXPECT_EQ(titles(menu)[1], QStringLiteral("UPCOMING"));
    QAction* refresh = actionTitled(menu, QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Quorvane"))->isEnabled());

    QAction* meetingItem = menu->actions()[2];
    ASSERT_TRUE(meetingItem->menu());
    EXPECT_TRUE(meetingItem->text().endsWith(QStringLiteral("  Review")));
    const MeetingOccurrence shown = review;
    // The state changes after the menu was built: the command still acts on what was shown.
    state.upcoming.first().title = QStringLiteral("Renamed");
    actionTitled(meetingItem->menu(), QStringLiteral("Join"))->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed[0].command, StatusMenuCommand::joinMeeting);
    EXPECT_EQ(performed[0].meeting, shown);

    state.isRefreshing = true;
    const int before = reads;
    controller.scheduleMenuRebuild();
    controller.scheduleMenuRebuild();
    ASSERT_TRUE(processEventsUntil([&] { return actionTitled(controller.menu(), QStringLiteral("Refreshing…")); }));
    EXPECT_EQ(reads, before + 1) << "announcements in one turn give one rebuild";
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Refreshing…"))->isEnabled());

    actionTitled(menu, QStringLiteral("Quit Quorvane"))->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed[1].command, StatusMenuCommand::quit);
    EXPECT_FALSE(performed[1].meeting);

    EXPECT_FALSE(StatusItemController::icon(QStringLiteral("calendar.badge.clock")).isNull())
        << "the program's own icon is built in";
}

TEST(StatusItemController, AnOpenMenuStaysOpenThroughRebuildsAndKeepsNoOldSubmenus)
{
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    state.upcoming = {meeting(QStringLiteral("a"), now.addingTimeInterval(600)),
                      meeting(QStringLiteral("b"), now.addingTimeInterval(1200))};
    StatusItemController controller(showing(state, now), false);
    QMenu* menu = controller.menu();
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
    const QStringList shown = titles(menu);
    // The old items go with deferred deletion, which a bare processEvents() leaves waiting.
    const auto submenus = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size();
    };
    ASSERT_TRUE(processEventsUntil([&] { return submenus() == 2; })) << submenus();

    state.isRefreshing = true;
    for (int round = 0; round < 3; ++round) {
        controller.scheduleMenuRebuild();
        ASSERT_TRUE(processEventsUntil([&] { return actionTitled(menu, QStringLiteral("Refreshing…")); }));
        state.isRefreshing = !state.isRefreshing;
    }
    EXPECT_TRUE(menu->isVisible()) << "an emptied open menu would have closed";
    EXPECT_EQ(titles(menu).size(), shown.size());
    EXPECT_TRUE(processEventsUntil([&] { return submenus() == 2; }))
        << "each rebuild leaves only its own submenus, not " << submenus();
    menu->hide();
}

TEST(StatusItemController, TheClickedMenuOpensBesideTheIconNeverOverIt)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize menu(290, 200);
    struct Case {
        const char* where;
        QRect icon;
        QPoint expected;
    };
    const Case cases[] = {
        {"tray at the top right: below, kept on the screen", QRect(1897, 1, 22, 26), QPoint(1630, 27)},
        {"tray at the top left: below, from the icon's left edge", QRect(2, 1, 22, 26), QPoint(2, 27)},
        {"tray at the bottom right: above", QRect(1897, 1053, 22, 26), QPoint(1630, 853)},
        {"tray at the bottom left: above", QRect(0, 1054, 24, 24), QPoint(0, 854)},
    };
    for (const Case& row : cases)
        EXPECT_EQ(StatusItemController::menuPosition(row.icon, menu, screen), row.expected) << row.where;

    // A panel 40 px deep that keeps its room: the menu lies against the available area's edge
    // there, next to the icon, never over the panel between the icon and that edge.
    struct InPanel {
        const char* where;
        QRect icon;
        QRect available;
        QPoint expected;
    };
    const InPanel inPanels[] = {
        {"bottom panel", QRect(1880, 1052, 22, 22), QRect(0, 0, 1920, 1040), QPoint(1630, 840)},
        {"top panel", QRect(1880, 6, 22, 22), QRect(0, 40, 1920, 1040), QPoint(1630, 40)},
        {"left panel", QRect(6, 500, 22, 22), QRect(40, 0, 1880, 1080), QPoint(40, 500)},
        {"right panel", QRect(1892, 900, 22, 22), QRect(0, 0, 1880, 1080), QPoint(1590, 880)},
    };
    for (const InPanel& row : inPanels)
        EXPECT_EQ(StatusItemController::menuPosition(row.icon, menu, row.available), row.expected) << row.where;
}

// The shortcuts the menu shows act while the program's own menu is open, from the menu or one of
// its submenus, and only then; a disabled item's shortcut does nothing.
TEST(StatusItemController, ShownShortcutsActWhileTheMenuIsOpenAndNowhereElse)
{
    MenuThatNotesCommands tray;
    const auto settle = [] { processEventsUntil([] { return false; }, 50); };

    struct Case {
        Qt::Key key;
        StatusMenuCommand command;
    };
    for (const Case& c :
         {Case{Qt::Key_R, StatusMenuCommand::refresh}, Case{Qt::Key_Comma, StatusMenuCommand::openSettings},
          Case{Qt::Key_Q, StatusMenuCommand::quit}}) {
        tray.performed.clear();
        ASSERT_TRUE(tray.openMenu());
        QTest::keyClick(tray.menu, c.key, Qt::ControlModifier);
        ASSERT_TRUE(processEventsUntil([&] { return !tray.performed.empty(); }))
            << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(tray.performed, std::vector{c.command});
        EXPECT_FALSE(tray.menu->isVisible()) << "the menu closes before the command runs";
    }

    // From an open submenu: the shortcut still reaches the tray menu's item and both close.
    tray.performed.clear();
    ASSERT_TRUE(tray.openMenu());
    QMenu* submenu = tray.menu->actions()[2]->menu();
    ASSERT_TRUE(submenu);
    submenu->popup(QPoint(300, 100));
    ASSERT_TRUE(processEventsUntil([&] { return submenu->isVisible(); }));
    QTest::keyClick(submenu, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return !tray.performed.empty(); }));
    EXPECT_EQ(tray.performed, std::vector{StatusMenuCommand::refresh});
    EXPECT_FALSE(submenu->isVisible());
    EXPECT_FALSE(tray.menu->isVisible());

    // A disabled item's shortcut does nothing, and the menu stays open.
    tray.performed.clear();
    tray.state.isRefreshing = true;
    tray.controller.rebuildMenu();
    ASSERT_TRUE(tray.openMenu());
    QTest::keyClick(tray.menu, Qt::Key_R, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(tray.performed.empty());
    EXPECT_TRUE(tray.menu->isVisible());
    tray.menu->hide();

    // With the menu closed, the keys belong to whatever window has them.
    QWidget window;
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    tray.state.isRefreshing = false;
    tray.controller.rebuildMenu();
    for (const Qt::Key key : {Qt::Key_R, Qt::Key_Comma, Qt::Key_Q})
        QTest::keyClick(&window, key, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(tray.performed.empty());
}

// Under an icon theme that lacks the meeting symbols, the menu's meeting items still carry one.
TEST(StatusItemController, MeetingItemsFallBackToTheProgramsOwnSymbols)
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("quorvane-test-no-such-theme"));
    for (const QString& symbol : {QStringLiteral("video"), QStringLiteral("calendar")}) {
        const QIcon icon = StatusItemController::icon(symbol);
        ASSERT_FALSE(icon.isNull()) << symbol.toStdString();
        const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(drawn, 30) << symbol.toStdString() << " is drawn, not blank";
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(theme);
}

// In the menu's own font, every meeting's title begins at one place, whether its time is "9:05 AM"
// or "Wed 11:41 PM".
TEST(StatusItemController, MeetingTitlesLineUpInTheMenusFont)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDate day(2026, 12, 14);
    const Date now = Date::fromDateTime(QDateTime(day, QTime(8, 0)));
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    const struct {
        int days;
        QTime time;
        const char* title;
    } starts[] = {{0, QTime(9, 5), "Standup"},
                  {0, QTime(11, 41), "Review"},
                  {1, QTime(13, 0), "Planning"},
                  {2, QTime(23, 11), "Release"}};
    for (const auto& row : starts)
        state.upcoming.append(
            meeting(QString::fromLatin1(row.title), Date::fromDateTime(QDateTime(day.addDays(row.days), row.time)))
                .titled(QString::fromLatin1(row.title)));
    StatusItemController controller(showing(state, now), false);
    QLocale::setDefault(previous);

    const QFontMetrics metrics = controller.menu()->fontMetrics();
    QList<int> titleStarts;
    QStringList shown;
    for (const QAction* action : controller.menu()->actions()) {
        if (!action->menu())
            continue;
        shown << action->text();
        for (const auto& row : starts)
            if (action->text().endsWith(QStringLiteral("  ") + QLatin1String(row.title)))
                titleStarts.append(metrics.horizontalAdvance(action->text().chopped(qstrlen(row.title))));
    }
    ASSERT_EQ(titleStarts.size(), 4) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("9:05"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("Wed 11:11"))) << shown[3].toStdString();
    const auto [lowest, highest] = std::minmax_element(titleStarts.begin(), titleStarts.end());
    EXPECT_LE(*highest - *lowest, 1) << shown.join(QLatin1Char('|')).toStdString();
}

// Every picture of the menu, the product line's and the submenus' included, is one symbol style
// in one colour, the menu's text colour: under an icon theme with full-colour icons of the same
// names (Adwaita) as under one without any, and in a light and in a dark palette.
namespace {

// Every picture of `menu` and its submenus is drawn, and drawn in `text` alone; counts them into
// `pictures`.
void expectOneColour(const QMenu* menu, const QColor& text, int& pictures)
{
    for (const QAction* action : menu->actions()) {
        if (action->menu())
            expectOneColour(action->menu(), text, pictures);
        if (action->icon().isNull())
            continue;
        SCOPED_TRACE(action->text().toStdString());
        const QImage image = action->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        int offColour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                if (pixel.alpha() < 96)
                    continue;
                ++drawn;
                offColour += std::abs(pixel.red() - text.red()) + std::abs(pixel.green() - text.green())
                                 + std::abs(pixel.blue() - text.blue())
                             > 24;
            }
        }
        EXPECT_GT(drawn, 12) << "drawn, not blank";
        EXPECT_EQ(offColour, 0) << "of " << drawn << " pixels";
        ++pictures;
    }
}

} // namespace

TEST(StatusItemController, EveryMenuPictureIsASymbolInTheMenusTextColour)
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString previousTheme = QIcon::themeName();
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const StatusMenuState meetings = twoUpcomingMeetings(now);
    StatusMenuState troubled = meetings;
    troubled.hasCalendarSourceHealthIssues = true;
    troubled.hasCalendarReconciliationIssues = true;
    StatusMenuState unfinished;
    StatusMenuState unreadable{.hasCompletedOnboarding = true, .hasUnreadableStoredData = true};
    StatusMenuState reconnect{.hasCompletedOnboarding = true, .hasRemoteAccounts = true};

    struct Theme {
        const char* name;
        QStringList searchPaths;
    };
    // Adwaita, where the desktop has it, holds a symbolic icon for every item and full-colour
    // icons under the same names.
    const QString systemIcons = QStringLiteral("/usr/share/icons");
    QList<Theme> themes{Theme{"quorvane-test-no-such-theme", {}}};
    if (QFile::exists(systemIcons + QStringLiteral("/Adwaita/index.theme")))
        themes.prepend(Theme{"Adwaita", {systemIcons}});
    for (const Theme& theme : themes) {
        QIcon::setThemeSearchPaths(theme.searchPaths);
        QIcon::setThemeName(QString::fromLatin1(theme.name));
        EXPECT_EQ(StatusMenuSymbols::themeHasThemAll(), !theme.searchPaths.isEmpty()) << theme.name;
        quorvane::testing::inLightAndDark([&](const QString& dark) {
            SCOPED_TRACE(theme.name + dark.toStdString());
            const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
            int pictures = 0;
            for (const StatusMenuState& state : {meetings, troubled, unfinished, unreadable, reconnect}) {
                StatusItemController controller(showing(state, now), false);
                expectOneColour(controller.menu(), text, pictures);
            }
            // The product line five times, two meetings, and each state line.
            EXPECT_EQ(pictures, 5 + 2 + 2 + 1 + 1 + 1);
        });
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(previousTheme);
}

namespace {

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// A meeting's row whose submenu is open stays highlighted: its symbol is drawn in the highlighted
// text colour, as its text is, not in the menu's ordinary text colour, in a light and in a dark
// palette.
TEST(StatusItemController, AHighlightedRowsSymbolTakesTheHighlightedTextColour)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const StatusMenuState state = twoUpcomingMeetings(now);
    quorvane::testing::inLightAndDark([&](const QString& dark) {
        SCOPED_TRACE(dark.toStdString());
        StatusItemController controller(showing(state, now), false);
        QMenu* menu = controller.menu();
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
        for (QAction* row : menu->actions()) {
            if (!row->menu())
                continue;
            SCOPED_TRACE(row->text().toStdString());
            menu->setActiveAction(row);
            ASSERT_TRUE(processEventsUntil([&] { return row->menu()->isVisible(); })) << "the submenu opens";
            const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const qreal ratio = shot.devicePixelRatio();
            const QRect rowRect(menu->actionGeometry(row).topLeft() * ratio, menu->actionGeometry(row).size() * ratio);
            const QColor highlight = menu->palette().color(QPalette::Highlight);
            const auto inkAt = [&](int x, int y) { return distance(shot.pixelColor(x, y), highlight) > 60; };
            const auto columnHasInk = [&](int x) {
                for (int y = rowRect.top() + 1; y < rowRect.bottom(); ++y)
                    if (inkAt(x, y))
                        return true;
                return false;
            };
            // The symbol: the first run of columns with ink in the row, before the gap ahead of
            // the text. Its strongest pixel is its colour; the edges blend into the highlight.
            int x = rowRect.left() + 1;
            while (x < rowRect.right() && !columnHasInk(x))
                ++x;
            QColor strongest = highlight;
            for (; x < rowRect.right() && columnHasInk(x); ++x)
                for (int y = rowRect.top() + 1; y < rowRect.bottom(); ++y)
                    if (distance(shot.pixelColor(x, y), highlight) > distance(strongest, highlight))
                        strongest = shot.pixelColor(x, y);
            const QColor highlightedText = menu->palette().color(QPalette::HighlightedText);
            EXPECT_GT(distance(strongest, highlight), 120) << "the row is highlighted and its symbol drawn";
            EXPECT_LE(distance(strongest, highlightedText), 30)
                << "symbol " << strongest.name().toStdString() << ", highlighted text "
                << highlightedText.name().toStdString();
            const QImage submenu = row->menu()->grab().toImage();
            QImage both(shot.width() + submenu.width(), std::max(shot.height(), submenu.height()),
                        QImage::Format_ARGB32);
            both.fill(Qt::transparent);
            QPainter painter(&both);
            painter.drawImage(0, 0, shot);
            painter.drawImage(shot.width(), rowRect.top(), submenu);
            painter.end();
            quorvane::testing::saveArtifact(both, QStringLiteral("tray-menu-open-submenu%1.png").arg(dark));
            row->menu()->hide();
        }
        menu->hide();
    });
}

namespace {

// How far the row's ink stands from the row's ground (its commonest colour), right of the place
// where a row's symbol goes: the contrast of its text.
double textContrast(const QMenu* menu, const QImage& shot, QAction* row)
{
    const qreal ratio = shot.devicePixelRatio();
    const QRect geometry = menu->actionGeometry(row);
    const int textStart = menu->style()->pixelMetric(QStyle::PM_SmallIconSize) + 8;
    const QRect area((geometry.left() + textStart) * ratio, geometry.top() * ratio,
                     (geometry.width() - textStart) * ratio, geometry.height() * ratio);
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    double strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, quorvane::testing::contrast(QColor(it.key()), QColor(ground)));
    return strongest;
}

} // namespace

// A failure's rows are read, not chosen: they are drawn in the menu's text colour and stand out
// from the menu by 4.5:1 in a light and in a dark palette, unlike the greyed lines that only name a
// state. An ampersand, in an address or in a meeting's title, shows as written rather than turning
// the letter after it into a mnemonic.
TEST(StatusItemController, FailureRowsAreReadableAndShowAmpersandsAsWritten)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state = twoUpcomingMeetings(now);
    state.upcoming.first().title = QStringLiteral("R&D sync");
    const QString address = QStringLiteral("https://example.com/join?room=1&pwd=a&b=2");
    state.errorLine = DesktopOpenError::webAddressNotOpened(QUrl(address)).message();
    state.unopenedAddress = QUrl(address);
    quorvane::testing::inLightAndDark([&](const QString& dark) {
        SCOPED_TRACE(dark.toStdString());
        StatusItemController controller(showing(state, now), false);
        QMenu* menu = controller.menu();
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        quorvane::testing::saveArtifact(shot, QStringLiteral("tray-menu-failure-rows%1.png").arg(dark));
        // The failure's rows: each a piece of the error line as the menu shows it, or the row that
        // copies the address. They open the state section, one after the other.
        const QList<QAction*> actions = menu->actions();
        QStringList shown;
        QList<qsizetype> places;
        for (qsizetype place = 0; place < actions.size(); ++place) {
            QAction* row = actions[place];
            const QString text = row->iconText();
            if (text.isEmpty() || (!state.errorLine->contains(text) && text != QStringLiteral("Copy Address")))
                continue;
            SCOPED_TRACE(text.toStdString());
            shown << text;
            places << place;
            EXPECT_GE(textContrast(menu, shot, row), 4.5);
        }
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(places.first(), 1) << "right under the product line";
        EXPECT_EQ(places.last() - places.first() + 1, places.size());
        EXPECT_TRUE(shown.join(QLatin1Char(' ')).contains(address)) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(shown.constLast(), QStringLiteral("Copy Address"));
        EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const QAction* row) {
            return row->iconText().endsWith(QStringLiteral("R&D sync"));
        })) << "the meeting's title as written";
        for (const QAction* row : actions)
            EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty()) << row->text().toStdString();
        menu->hide();
    });
}

// The copy row puts the address on the clipboard whole: past any length at which a row would cut
// it, with its ampersands and escapes as they stand.
TEST(StatusItemController, TheCopyRowPutsTheWholeAddressOnTheClipboard)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state = twoUpcomingMeetings(now);
    const QString address = QStringLiteral("https://zoom.us/j/123456789?pwd=abc&uname=R%26D&tk=") + QString(300, 'x');
    state.errorLine = DesktopOpenError::webAddressNotOpened(QUrl(address)).message();
    state.unopenedAddress = QUrl(address);
    StatusItemController controller(showing(state, now), false);
    QGuiApplication::clipboard()->clear();
    QAction* copy = actionTitled(controller.menu(), QStringLiteral("Copy Address"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_TRUE(processEventsUntil([&] { return QGuiApplication::clipboard()->text() == address; }, 30000))
        << QGuiApplication::clipboard()->text().toStdString();
}
