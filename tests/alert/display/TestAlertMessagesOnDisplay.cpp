// What the alert says besides its meetings, on a real display: a failure line in room kept for
// it, and the whole title of a card whose title had to be cut.

#include "../AlertFixtures.h"

#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"
#include "support/Artifacts.h"
#include "support/DarkTheme.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QToolTip>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::processEventsUntil;

// The view alone as a screen of `size` shows it, shown and settled.
std::unique_ptr<FullScreenMeetingAlertView> shownView(const QList<MeetingOccurrence>& meetings, QSize size, Date now)
{
    auto view = std::make_unique<FullScreenMeetingAlertView>(
        meetings, [](const FullScreenAlertAction&) {}, [now] { return now; },
        [] { return AlertAccessibilitySettings{}; });
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setGeometry(QRect(QPoint(0, 0), size));
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), 30000));
    EXPECT_TRUE(processEventsUntil([&] { return view->geometry() == QRect(QPoint(0, 0), size); }, 30000));
    return view;
}

// Where each widget of the view stands, in the view, in the order of its children.
QList<QRect> widgetPlaces(const QWidget& view)
{
    QList<QRect> places;
    for (const QWidget* child : view.findChildren<QWidget*>())
        places.append(QRect(child->mapTo(&view, QPoint()), child->size()));
    return places;
}

void settle()
{
    processEventsUntil([] { return false; }, 300); // let the window manager and the paint settle
}

QList<MeetingOccurrence> threeMeetings(Date now)
{
    return {alertMeeting(QStringLiteral("a"), now.addingTimeInterval(120))
                .titled(QStringLiteral("Cross-team architecture review of the event pipeline and the storage "
                                       "migration plan for the second half of the year"))
                .withLink(QStringLiteral("https://meet.example.com/architecture-review?pwd=Zx81kq")),
            alertMeeting(QStringLiteral("b"), now.addingTimeInterval(180)).titled(QStringLiteral("Design review")),
            alertMeeting(QStringLiteral("c"), now.addingTimeInterval(240))
                .titled(QStringLiteral("1:1 with Sam"))
                .withLink(QStringLiteral("https://meet.example.com/sam"))};
}

} // namespace

// A failure said on the alert (a link that did not open, a snooze not kept) comes in room kept
// for it: no widget of the alert moves or changes its size when it comes, with one meeting or
// three, on a small screen and a large one, in light and dark.
TEST(AlertMessagesOnDisplay, AFailureLineMovesNothing)
{
    const Date now(700'000'000.0);
    testing::inLightAndDark([&](const QString& theme) {
        for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
            for (const int count : {1, 3}) {
                const QString name = QStringLiteral("alert-failure-line-%1-%2x%3%4")
                                         .arg(count)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(theme);
                SCOPED_TRACE(name.toStdString());
                auto view = shownView(threeMeetings(now).mid(0, count), size, now);
                settle();
                const QList<QRect> before = widgetPlaces(*view);
                view->showFailure(QStringLiteral(
                    "Could not open https://meet.example.com/architecture-review?pwd=Zx81kq. Open it some other way."));
                settle();
                EXPECT_FALSE(view->failureText().isEmpty());
                EXPECT_EQ(widgetPlaces(*view), before) << "the failure line moved the alert";
                EXPECT_FALSE(testing::saveArtifact(view->grab().toImage(), name + QStringLiteral(".png")).isEmpty());
            }
        }
    });
}

// A card title cut to fit three meetings on a 1024x768 screen ends in an ellipsis; the whole title
// is the title's accessible name and its tooltip, which shows when the pointer rests on it.
TEST(AlertMessagesOnDisplay, ACutCardTitleCarriesTheWholeTitle)
{
    const Date now(700'000'000.0);
    const QList<MeetingOccurrence> meetings = threeMeetings(now);
    auto view = shownView(meetings, QSize(1024, 768), now);
    view->activateWindow();
    settle();
    const QString whole = meetings.constFirst().title;
    QLabel* title = nullptr;
    for (QLabel* label : view->cards().constFirst()->findChildren<QLabel*>())
        if (label->text().endsWith(QChar(0x2026)))
            title = label;
    ASSERT_NE(title, nullptr) << "the long title was not cut at 1024x768";
    EXPECT_NE(title->text(), whole);
    EXPECT_EQ(title->toolTip(), whole);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), whole);
    EXPECT_FALSE(
        testing::saveArtifact(view->grab().toImage(), QStringLiteral("alert-cut-title-1024x768.png")).isEmpty());

    // The pointer moved there as a mouse moves it: through the X server.
    const QPoint middle = title->mapToGlobal(title->rect().center());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()),
                                                            QString::number(middle.y())}),
              0);
    EXPECT_TRUE(processEventsUntil([&] { return QToolTip::isVisible() && QToolTip::text() == whole; }, 10000))
        << "tooltip shown: " << QToolTip::isVisible() << " " << QToolTip::text().toStdString();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
}

} // namespace quorvane
