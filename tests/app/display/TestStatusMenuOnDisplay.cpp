// The tray menu on a real X display with a window manager: a meeting with a very long title on a
// narrow and a wide screen, and a panel holding the tray at each edge of the screen.

#include "app/StatusItemController.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/RunTask.h"

#include <QAccessible>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <array>
#include <memory>

using namespace quorvane;
using quorvane::testing::processEventsUntil;

namespace {

enum class Edge { top, bottom, left, right };

const char* edgeName(Edge edge)
{
    static const char* const names[] = {"top", "bottom", "left", "right"};
    return names[static_cast<int>(edge)];
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, qstrlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// A panel as desktops have them: a dock window along one edge that keeps its room, so that the
// window manager leaves it out of the screen's available area.
class Panel {
public:
    explicit Panel(const QRect& place, Edge edge)
    {
        m_window.setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = m_window.palette();
        palette.setColor(QPalette::Window, QColor(0x30, 0x34, 0x3a));
        m_window.setPalette(palette);
        m_window.setAutoFillBackground(true);
        m_window.setGeometry(place);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        const auto window = static_cast<xcb_window_t>(m_window.winId());
        const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // left, right, top, bottom, then the start and end of each along its edge.
        std::array<quint32, 12> strut{};
        const auto set = [&](int side, int width, int start, int end) {
            strut[side] = static_cast<quint32>(width);
            strut[4 + 2 * side] = static_cast<quint32>(start);
            strut[5 + 2 * side] = static_cast<quint32>(end);
        };
        switch (edge) {
        case Edge::left:
            set(0, place.right() + 1, place.top(), place.bottom());
            break;
        case Edge::right:
            set(1, screen.right() + 1 - place.left(), place.top(), place.bottom());
            break;
        case Edge::top:
            set(2, place.bottom() + 1, place.left(), place.right());
            break;
        case Edge::bottom:
            set(3, screen.bottom() + 1 - place.top(), place.left(), place.right());
            break;
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            12, strut.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut.data());
        xcb_flush(c);
        m_window.show();
    }
    QRect geometry() const { return m_window.geometry(); }

private:
    QWidget m_window;
};

// A meeting later today whose title runs to 300 characters.
StatusMenuState longTitledMeeting(Date now)
{
    QString title = QStringLiteral("Cross-team architecture review");
    while (title.size() < 300)
        title += QStringLiteral(" and the follow-up on storage, sync and alerts");
    title.truncate(300);
    MeetingOccurrence meeting =
        quorvane::testing::meeting(QStringLiteral("long"), now.addingTimeInterval(1800)).titled(title);
    meeting.meetingURL = QUrl(QStringLiteral("https://meet.example.com/review"));
    return StatusMenuState{.hasCompletedOnboarding = true,
                           .hasUsableCalendarSource = true,
                           .authorizationState = CalendarAuthorizationState::fullAccess,
                           .upcoming = {meeting}};
}

// The screen's available area once the window manager has taken the panels' room out of it:
// the panel's, and all right of `width`.
QRect availableOnceLeftOut(const QRect& panel, int width)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    processEventsUntil(
        [&] {
            const QRect available = screen->availableGeometry();
            return !available.intersects(panel) && available.right() < width;
        },
        30000);
    return screen->availableGeometry();
}

struct PanelCase {
    Edge edge;
    // The width of the screen the test gives the menu: the rest is a panel of its own.
    int screenWidth;
};

// Where the panel goes, and where its tray's icon is in it: near the panel's end, as trays are.
std::pair<QRect, QRect> panelAndIcon(const PanelCase& c, const QRect& screen)
{
    const int thickness = 32;
    const QRect room(screen.topLeft(), QSize(c.screenWidth, screen.height()));
    QRect panel;
    switch (c.edge) {
    case Edge::top:
        panel = QRect(room.left(), room.top(), room.width(), thickness);
        break;
    case Edge::bottom:
        panel = QRect(room.left(), room.bottom() + 1 - thickness, room.width(), thickness);
        break;
    case Edge::left:
        panel = QRect(room.left(), room.top(), thickness, room.height());
        break;
    case Edge::right:
        panel = QRect(room.right() + 1 - thickness, room.top(), thickness, room.height());
        break;
    }
    const bool across = c.edge == Edge::top || c.edge == Edge::bottom;
    const QRect icon = across ? QRect(panel.right() - 40, panel.top() + 5, 22, 22)
                              : QRect(panel.left() + 5, panel.bottom() - 300, 22, 22);
    return {panel, icon};
}

// The open menu lies whole in the available area against the panel's edge beside the icon,
// never over the panel, no wider than its share, with the long title whole in its row's tooltip
// and accessible name.
void expectWholeBesideThePanel(QMenu& menuShown, Edge edge, const QRect& icon, const QRect& panelPlace,
                               const QRect& available, const QString& title)
{
    QMenu* menu = &menuShown;
    const QRect shown = menu->geometry();
    EXPECT_TRUE(available.contains(shown))
        << "menu " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_FALSE(shown.intersects(panelPlace)) << "over the panel";
    EXPECT_LE(shown.width(), StatusItemController::menuWidthLimit(available));
    switch (edge) {
    case Edge::top:
        EXPECT_EQ(shown.top(), available.top());
        break;
    case Edge::bottom:
        EXPECT_EQ(shown.bottom(), available.bottom());
        break;
    case Edge::left:
        EXPECT_EQ(shown.left(), available.left());
        break;
    case Edge::right:
        EXPECT_EQ(shown.right(), available.right());
        break;
    }
    const bool across = edge == Edge::top || edge == Edge::bottom;
    EXPECT_TRUE(across ? shown.left() <= icon.right() && shown.right() >= icon.left()
                       : shown.top() <= icon.bottom() && shown.bottom() >= icon.top())
        << "beside the icon";

    QAction* row = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().endsWith(title))
            row = action;
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->toolTip().contains(title.left(60))) << row->toolTip().toStdString();
    QAccessibleInterface* accessibleMenu = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(accessibleMenu, nullptr);
    QAccessibleInterface* accessibleRow = accessibleMenu->child(int(menu->actions().indexOf(row)));
    ASSERT_NE(accessibleRow, nullptr);
    EXPECT_TRUE(accessibleRow->text(QAccessible::Name).endsWith(title));
}

} // namespace

// Opened from a tray in a panel at each edge of a 1920 and a 1024 px wide screen, with a meeting
// whose title runs to 300 characters: the menu is no wider than its share of the screen, lies
// whole inside the available area against the panel's edge beside the icon, and never over the
// panel. The long title is cut at its end; the row keeps it whole in its tooltip and accessible
// name.
TEST(StatusMenuOnDisplay, TheMenuLiesWholeBesideThePanelOnEveryEdge)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const StatusMenuState state = longTitledMeeting(now);
    const QString title = state.upcoming.constFirst().title;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    quorvane::testing::inLightAndDark([&](const QString& theme) {
        for (const int screenWidth : {1920, 1024}) {
            for (const Edge edge : {Edge::top, Edge::bottom, Edge::left, Edge::right}) {
                const QString name = QStringLiteral("tray-menu-%1-%2px%3")
                                         .arg(QString::fromLatin1(edgeName(edge)))
                                         .arg(screenWidth)
                                         .arg(theme);
                SCOPED_TRACE(name.toStdString());
                const auto [panelPlace, icon] = panelAndIcon({edge, screenWidth}, screen);
                Panel panel(panelPlace, edge);
                std::unique_ptr<Panel> rest;
                if (screenWidth < screen.width())
                    rest = std::make_unique<Panel>(QRect(screenWidth, 0, screen.width() - screenWidth, screen.height()),
                                                   Edge::right);
                const QRect available = availableOnceLeftOut(panelPlace, screenWidth);
                ASSERT_FALSE(available.intersects(panelPlace)) << "the window manager kept the panel's room";

                StatusItemController tray({.state = [&] { return state; },
                                           .perform =
                                               [](StatusMenuCommand, const std::optional<MeetingOccurrence>&) {
                                                   return StatusItemController::nothingFailed();
                                               },
                                           .now = [now] { return now; },
                                           .announceFailure = {}},
                                          false);
                tray.popUpMenu(icon);
                QMenu* menu = tray.menu();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 30000));
                processEventsUntil([] { return false; }, 200);
                expectWholeBesideThePanel(*menu, edge, icon, panelPlace, available, title);
                const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                EXPECT_FALSE(quorvane::testing::saveArtifact(shot, name + QStringLiteral(".png")).isEmpty());
                menu->hide();
            }
        }
    });
}
