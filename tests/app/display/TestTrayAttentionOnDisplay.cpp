// The tray icon asking for attention on a real tray: a command of its menu failed where no
// notification service could tell it.

#include "app/StatusItemController.h"
#include "app/TrayAttentionIcon.h"
#include "platform/DesktopOpenError.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/Artifacts.h"
#include "support/RunTask.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace quorvane;
using quorvane::testing::processEventsUntil;

namespace {

// The icon's pictures side by side, as trays draw them, on a light panel and on a dark one.
QImage attentionIconSheet()
{
    const QIcon icon = trayAttentionIcon(StatusItemController::icon(QStringLiteral("calendar.badge.clock")));
    const QList<int> sizes{16, 22, 24, 32, 48, 64};
    QImage sheet(sizes.size() * 72 + 8, 2 * 72 + 8, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    painter.fillRect(QRect(0, 0, sheet.width(), 80), QColor(0xF6, 0xF5, 0xF4));
    painter.fillRect(QRect(0, 80, sheet.width(), sheet.height() - 80), QColor(0x24, 0x24, 0x24));
    for (qsizetype i = 0; i < sizes.size(); ++i)
        for (const int top : {8, 80})
            painter.drawPixmap(int(8 + i * 72), top, icon.pixmap(sizes[i]));
    return sheet;
}

// What the screen shows there.
QImage trayArea(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

bool hasMoreThanOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// What the screen shows there once the tray has drawn the icon: the same picture twice running, and
// not the bare panel. A picture taken before the icon is drawn differs from every later one, and
// would pass a redraw the program never made.
std::optional<QImage> drawnTrayArea(const QRect& area)
{
    QImage last;
    std::optional<QImage> drawn;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            const QImage now = trayArea(area);
            if (now == last && hasMoreThanOneColour(now))
                drawn = now;
            last = now;
            return drawn.has_value();
        },
        30000));
    return drawn;
}

} // namespace

// A Join of the menu that fails with no notification service: the menu stays closed, and the icon
// in the tray takes its attention picture with the failure in its tooltip; opening the menu
// shows the failure on top and gives the icon back its own picture.
TEST(TrayAttentionOnDisplay, TheIconAsksForAttentionWhereNoNoticeTellsAFailure)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host on this display";
    EXPECT_FALSE(
        quorvane::testing::saveArtifact(attentionIconSheet(), QStringLiteral("tray-attention-icon.png")).isEmpty());
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const QUrl link(QStringLiteral("https://zoom.us/j/123"));
    MeetingOccurrence review = quorvane::testing::meeting(QStringLiteral("review"), now.addingTimeInterval(600));
    review.meetingURL = link;
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess,
                          .upcoming = {review}};
    const StatusMenuFailure failure{DesktopOpenError::webAddressNotOpened(link).message(), link};
    StatusItemController tray(
        {.state = [&] { return state; },
         .perform = [&](StatusMenuCommand, const std::optional<MeetingOccurrence>&) -> StatusItemController::Outcome {
             state.errorLine = failure.text;
             state.unopenedAddress = failure.address;
             co_return failure;
         },
         .now = [now] { return now; },
         .announceFailure = [](const StatusMenuFailure&, std::function<void(bool)> told) { told(false); }});
    // Embedded: the tray has placed the icon.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tray.trayIcon() && tray.trayIcon()->geometry().isValid()
                   && !tray.trayIcon()->geometry().topLeft().isNull();
        },
        30000));
    const QRect around = tray.trayIcon()->geometry().adjusted(-8, -8, 8, 8);
    const std::optional<QImage> drawn = drawnTrayArea(around);
    ASSERT_TRUE(drawn) << "the tray never drew the icon";
    const QImage before = *drawn;

    tray.menu()->actions()[2]->menu()->actions().first()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return tray.attentionFailure().has_value(); }, 30000));
    EXPECT_TRUE(tray.trayIcon()->toolTip().contains(failure.text));
    QImage during;
    const bool redrawn = QTest::qWaitFor(
        [&] {
            during = trayArea(around);
            return during != before;
        },
        30000);
    quorvane::testing::saveArtifact(before.scaled(before.size() * 4), QStringLiteral("tray-attention-before.png"));
    quorvane::testing::saveArtifact(during.scaled(during.size() * 4), QStringLiteral("tray-attention-in-tray.png"));
    EXPECT_TRUE(redrawn) << "the tray draws the attention picture";
    EXPECT_FALSE(tray.menu()->isVisible()) << "the menu never opens by itself";

    tray.menu()->popup(tray.trayIcon()->geometry().bottomLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu(), 30000));
    EXPECT_TRUE(tray.menu()->actions()[1]->text().startsWith(QStringLiteral("Could not open")));
    EXPECT_FALSE(tray.attentionFailure().has_value());
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("Quorvane"));
    tray.menu()->hide();
}
