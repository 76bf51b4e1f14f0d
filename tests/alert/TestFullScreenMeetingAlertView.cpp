#include "AlertFixtures.h"
#include "AlertViewHarness.h"

#include "alert/AlertButton.h"
#include "alert/AlertStatusText.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"
#include "support/Artifacts.h"
#include "support/Contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::contrast;
using Action = FullScreenAlertAction;
using testing::ViewHarness;

TEST(FullScreenMeetingAlertView, OneMeetingWithoutALinkHasNoJoinAndTheRowWorks)
{
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"), Date(700'000'300.0));
    ViewHarness harness({meeting});
    ASSERT_EQ(harness.view->cards().size(), 1);
    EXPECT_EQ(harness.view->cards().constFirst()->joinButton(), nullptr);
    harness.pressReturn();
    EXPECT_TRUE(harness.actions.isEmpty());
    EXPECT_EQ(harness.view->cards().constFirst()->statusLabel()->text(), QStringLiteral("Starts in 5:00"));

    const QList<MeetingIdentity> ids{meeting.identity};
    harness.view->snoozeButton(FullScreenAlertSnooze::oneMinute)->click();
    harness.view->snoozeButton(FullScreenAlertSnooze::fiveMinutes)->click();
    harness.view->snoozeButton(FullScreenAlertSnooze::untilStart)->click();
    harness.view->dismissButton()->click();
    EXPECT_EQ(harness.actions,
              (QList<Action>{Action::snooze(ids, FullScreenAlertSnooze::oneMinute),
                             Action::snooze(ids, FullScreenAlertSnooze::fiveMinutes),
                             Action::snooze(ids, FullScreenAlertSnooze::untilStart), Action::dismiss(ids)}));
}

TEST(FullScreenMeetingAlertView, ReturnJoinsTheFirstMeetingWithALink)
{
    const MeetingOccurrence plain = alertMeeting(QStringLiteral("a"));
    const MeetingOccurrence linked = alertMeeting(QStringLiteral("b")).withLink();
    ViewHarness harness({plain, linked});
    EXPECT_EQ(harness.view->cards()[0]->joinButton(), nullptr);
    ASSERT_NE(harness.view->cards()[1]->joinButton(), nullptr);
    harness.pressReturn();
    EXPECT_EQ(harness.actions, QList<Action>{Action::join(linked)});
}

// At the first tick after the last meeting started, "Until start" turns off, the title says that
// the meeting has started, and a keyboard that was on "Until start" goes where the alert opens
// with it (the Join, or the alert itself), never on to Dismiss.
TEST(FullScreenMeetingAlertView, UntilStartTurnsOffAtTheFirstTickAfterEveryMeetingStarted)
{
    for (const bool withLink : {false, true}) {
        SCOPED_TRACE(withLink ? "with a link" : "without a link");
        auto meeting = alertMeeting(QStringLiteral("a"), Date(700'000'001.0));
        if (withLink)
            meeting.withLink();
        ViewHarness harness({meeting});
        auto* untilStart = harness.view->snoozeButton(FullScreenAlertSnooze::untilStart);
        EXPECT_TRUE(untilStart->isEnabled());
        ASSERT_TRUE(harness.view->focusControl({.kind = AlertControl::Kind::snooze,
                                                .meeting = std::nullopt,
                                                .snooze = FullScreenAlertSnooze::untilStart}));
        harness.now = Date(700'000'001.0); // a meeting starting now has started
        harness.view->refresh();
        EXPECT_FALSE(untilStart->isEnabled());
        EXPECT_TRUE(harness.view->snoozeButton(FullScreenAlertSnooze::oneMinute)->isEnabled());
        EXPECT_EQ(harness.view->cards().constFirst()->statusLabel()->text(),
                  QString::fromUtf8("In progress \u00b7\u00a0started just now"));
        QStringList texts;
        for (const QLabel* label : harness.view->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Your meeting has started"))) << texts.join(u'|').toStdString();
        QWidget* expected = withLink ? static_cast<QWidget*>(harness.view->cards().constFirst()->joinButton())
                                     : static_cast<QWidget*>(harness.view.get());
        EXPECT_EQ(harness.view->focusWidget(), expected);
        EXPECT_EQ(harness.view->userChosenControl(), std::nullopt);
    }
}

TEST(FullScreenMeetingAlertView, ExcludeOffersTheSeriesForOneOffsAndBothChoicesForRecurringMeetings)
{
    const MeetingOccurrence oneOff = alertMeeting(QStringLiteral("a")).withLink();
    const MeetingOccurrence recurring = alertMeeting(QStringLiteral("b")).recurring();
    ViewHarness harness({oneOff, recurring});
    auto* single = harness.view->cards()[0]->excludeButton();
    EXPECT_EQ(single->text(), QStringLiteral("Exclude this meeting"));
    EXPECT_EQ(single->menu(), nullptr);
    single->click();

    auto* menuButton = harness.view->cards()[1]->excludeButton();
    ASSERT_NE(menuButton->menu(), nullptr);
    EXPECT_EQ(menuButton->text(), QString::fromUtf8("Exclude\u2026"));
    EXPECT_EQ(menuButton->accessibleName(), QStringLiteral("Exclude Design review"));
    const auto items = menuButton->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Only this occurrence"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Entire series"));
    items[1]->trigger();
    items[0]->trigger();
    EXPECT_EQ(harness.actions, (QList<Action>{Action::exclude(oneOff, ExclusionScope::series),
                                              Action::exclude(recurring, ExclusionScope::series),
                                              Action::exclude(recurring, ExclusionScope::occurrence)}));
}

TEST(FullScreenMeetingAlertView, GridPlacesThreeCardsSideBySideOnAWideScreen)
{
    QList<MeetingOccurrence> meetings;
    for (const auto* series : {"a", "b", "c"})
        meetings.append(alertMeeting(QString::fromLatin1(series)).withLink());
    ViewHarness harness(meetings, QSize(1920, 1080));
    QCoreApplication::processEvents();
    const auto cards = harness.view->cards();
    EXPECT_EQ(cards[0]->width(), static_cast<int>((1120 - 36) / 3.0));
    EXPECT_EQ(cards[0]->y(), cards[2]->y());
    EXPECT_LT(cards[0]->x(), cards[1]->x());
    EXPECT_FALSE(
        testing::saveArtifact(harness.view->grab().toImage(), QStringLiteral("alert-view-offscreen-3.png")).isEmpty());
}

// The alert opens with the keyboard on the Join that Return activates, or, where no meeting has
// a link, on the alert itself: no control shows a ring, and the first Tab enters the controls.
// From then on the keyboard is always on a control that draws its ring, at every Tab, in both
// directions, round past the last control back to the first.
struct TabStopCase {
    const char* name;
    QList<MeetingOccurrence> meetings;
    // From the control that has the keyboard at the start, or that the first Tab reaches.
    QStringList stops;
    bool startsOnTheAlert = false;
};

std::vector<TabStopCase> tabStopCases()
{
    const MeetingOccurrence plain = alertMeeting(QStringLiteral("a"), Date(700'000'300.0));
    const MeetingOccurrence linked = alertMeeting(QStringLiteral("b"), Date(700'000'300.0)).withLink();
    const MeetingOccurrence recurring = alertMeeting(QStringLiteral("c"), Date(700'000'300.0)).recurring().withLink();
    const QString exclude = QStringLiteral("Exclude this meeting");
    const QString excludeMenu = QString::fromUtf8("Exclude\u2026");
    const QStringList snoozeRow{QStringLiteral("1 minute"), QStringLiteral("5 minutes"), QStringLiteral("Until start"),
                                QStringLiteral("Dismiss")};
    return {
        {"one meeting without a link", {plain}, QStringList{exclude} + snoozeRow, true},
        {"the second of two has the link",
         {plain, linked},
         QStringList{QStringLiteral("Join meeting"), exclude} + snoozeRow + QStringList{exclude}},
        {"three",
         {linked, plain, recurring},
         QStringList{QStringLiteral("Join meeting"), exclude, exclude, QStringLiteral("Join meeting"), excludeMenu}
             + snoozeRow},
    };
}

// On every button, light or dark, the ring stands 3:1 or more from the fill around it.
void expectEveryRingStandsOutOfItsFill(const FullScreenMeetingAlertView& view)
{
    for (AlertButton* button : view.findChildren<AlertButton*>()) {
        if (!button->isVisible())
            continue;
        button->setFocus(Qt::TabFocusReason);
        const QImage ringed = button->grab().toImage();
        button->clearFocus();
        const QImage plain = button->grab().toImage();
        const QPoint onRing = (QPointF(button->width() / 2.0, 4.5) * ringed.devicePixelRatio()).toPoint();
        EXPECT_GE(contrast(ringed.pixelColor(onRing), plain.pixelColor(onRing)), 3.0) << button->text().toStdString();
    }
}

TEST(FullScreenMeetingAlertView, EveryTabStopIsAControlThatShowsItsRing)
{
    for (const TabStopCase& row : tabStopCases()) {
        SCOPED_TRACE(row.name);
        Date now{700'000'000.0};
        FullScreenAlertPanel panel(FullScreenAlertPanel::Backdrop::opaque);
        auto* view = new FullScreenMeetingAlertView(
            row.meetings, [](const Action&) {}, [&] { return now; }, [] { return AlertAccessibilitySettings{}; });
        panel.setView(view);
        panel.setAllowsKeyboardFocus(true);
        panel.resize(1440, 900);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 30000));

        const auto describe = [](QWidget* widget) {
            auto* button = qobject_cast<AlertButton*>(widget);
            return button ? button->text()
                          : QStringLiteral("(%1)").arg(widget ? widget->metaObject()->className() : "none");
        };
        if (row.startsOnTheAlert) {
            EXPECT_EQ(QApplication::focusWidget(), &panel);
            EXPECT_EQ(view->focusedControl(), std::nullopt);
            QTest::keyClick(&panel, Qt::Key_Tab);
        }
        QStringList forward{describe(QApplication::focusWidget())};
        QWidget* first = QApplication::focusWidget();
        for (qsizetype i = 0; i < row.stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward.append(describe(QApplication::focusWidget()));
        }
        const auto listed = [](const QStringList& names) { return names.join(QStringLiteral(" | ")).toStdString(); };
        EXPECT_EQ(listed(forward), listed(row.stops + QStringList{row.stops.constFirst()}));
        EXPECT_EQ(QApplication::focusWidget(), first);

        QStringList backward;
        for (qsizetype i = 0; i < row.stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            backward.prepend(describe(QApplication::focusWidget()));
        }
        EXPECT_EQ(listed(backward), listed(row.stops));

        // The ring is drawn: the control looks different with the keyboard than without it.
        auto* focused = qobject_cast<AlertButton*>(first);
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::TabFocusReason);
        const QImage withRing = focused->grab().toImage();
        view->dismissButton()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(focused->grab().toImage(), withRing);

        expectEveryRingStandsOutOfItsFill(*view);
    }
}

// The lines a label shows: its text wrapped at word boundaries at the label's width.
QStringList shownLines(const QLabel& label)
{
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.width());
        lines.append(label.text().mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int lineCountAt(const QLabel& label, int width)
{
    const QFontMetrics metrics(label.font());
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label.text()).height()
           / metrics.lineSpacing();
}

// The label's text wraps into lines of about equal length within `available`, in as few lines as
// the full width would take, never leaving one word alone on the last line.
void expectBalanced(const QLabel& label, int available)
{
    const QStringList lines = shownLines(label);
    SCOPED_TRACE(lines.join(QStringLiteral(" / ")).toStdString());
    EXPECT_LE(label.width(), available);
    EXPECT_EQ(lines.size(), lineCountAt(label, available));
    if (lines.size() > 1)
        EXPECT_GE(lines.constLast().split(QLatin1Char(' ')).size(), 2);
}

// With two or three meetings the headline and the status lines wrap into lines of about equal
// length, never leaving one word alone on the last line where there is room for more, and in as
// few lines as the full width would take; and the cards of one row share one height however
// long their titles are.
TEST(FullScreenMeetingAlertView, WrappedLinesAreBalancedAndCardsOfARowShareOneHeight)
{
    struct Case {
        const char* name;
        QSize panel;
        int meetings;
    };
    const Case cases[] = {
        {"three on a wide screen", {1920, 1080}, 3}, {"two on a laptop", {1440, 900}, 2},
        {"two on a small screen", {1024, 768}, 2},   {"three in the compact layout", {800, 600}, 3},
        {"two in a narrow panel", {560, 800}, 2},
    };
    const QStringList titles{QStringLiteral("Quarterly planning with the platform team"),
                             QStringLiteral("Design review"), QStringLiteral("1:1")};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QList<MeetingOccurrence> meetings;
        for (int i = 0; i < row.meetings; ++i) {
            auto meeting = alertMeeting(QStringLiteral("s%1").arg(i)).titled(titles[i]);
            if (i != 1)
                meeting.withLink();
            if (i == 0)
                meeting.at(QStringLiteral("Room 4.12, Harbour building"));
            meetings.append(meeting);
        }
        // Every meeting has just started: the longest status line.
        ViewHarness harness(meetings, row.panel);
        QCoreApplication::processEvents();

        const QLabel* title = nullptr;
        for (const QLabel* label : harness.view->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Your meetings have started"))
                title = label;
        ASSERT_NE(title, nullptr);
        expectBalanced(*title, title->parentWidget()->width());

        QMap<int, QList<int>> heightsByRow;
        for (const MeetingAlertCard* card : harness.view->cards()) {
            EXPECT_EQ(card->statusLabel()->text(), QString::fromUtf8("In progress \u00b7\u00a0started just now"));
            expectBalanced(*card->statusLabel(), card->width() - 48);
            heightsByRow[card->mapTo(harness.view.get(), QPoint()).y()].append(card->height());
        }
        for (const QList<int>& heights : heightsByRow)
            EXPECT_EQ(*std::min_element(heights.begin(), heights.end()),
                      *std::max_element(heights.begin(), heights.end()));
        EXPECT_FALSE(
            testing::saveArtifact(harness.view->grab().toImage(), QStringLiteral("alert-view-offscreen-%1x%2-%3.png")
                                                                      .arg(row.panel.width())
                                                                      .arg(row.panel.height())
                                                                      .arg(row.meetings))
                .isEmpty());
    }
}

// However narrow the card, a status line that wraps breaks before its separator, never after it:
// "In progress" / "· started just now", not "In progress ·" / "started just now". Assistive
// technologies still hear the line as it is written.
TEST(FullScreenMeetingAlertView, AStatusLineNeverEndsALineWithItsSeparator)
{
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"), Date(700'000'000.0)).lasting(7200);
    MeetingAlertCard card(meeting, false, [](const Action&) {});
    for (const double running : {30.0, 75 * 60.0}) {
        card.refresh(Date(700'000'000.0 + running), {});
        for (int width = 160; width <= 520; width += 4) {
            card.setFit({.width = width, .titleLines = 3, .inset = 24, .spacing = 20});
            const QStringList lines = shownLines(*card.statusLabel());
            SCOPED_TRACE(lines.join(QStringLiteral(" / ")).toStdString());
            for (const QString& line : lines)
                EXPECT_FALSE(line.endsWith(QChar(0x00b7)));
        }
        EXPECT_EQ(card.statusLabel()->accessibleName(),
                  QStringLiteral("Design review: ")
                      + statusText(meeting.startDate, meeting.endDate, Date(700'000'000.0 + running)));
    }
}

// The meetings of a full alert: long titles (the first takes five lines at full length), a
// location, links on all but the second, and every one of them just started, which gives the
// longest status line.
QList<MeetingOccurrence> longMeetings(int count, Date now)
{
    const QStringList titles{
        QStringLiteral("Quarterly planning with the platform team, the design group and everyone from sales and "
                       "support about next year's roadmap"),
        QStringLiteral("Design review of the onboarding flow and the new settings pages"),
        QStringLiteral("Weekly one to one with Sam about the hiring plan")};
    QList<MeetingOccurrence> meetings;
    for (int i = 0; i < count; ++i) {
        auto meeting = alertMeeting(QStringLiteral("s%1").arg(i), now).titled(titles[i]);
        if (i != 1)
            meeting.withLink();
        if (i == 0)
            meeting.at(QStringLiteral("Room 4.12, Harbour building"));
        if (i == 1)
            meeting.recurring();
        meetings.append(meeting);
    }
    return meetings;
}

// Where a widget lies in the view.
QRect inView(const QWidget& widget, const QWidget& view)
{
    return QRect(widget.mapTo(&view, QPoint()), widget.size());
}

// On every screen from 1024x768 up, with one to three meetings of long titles, the whole alert
// shows: every control lies inside the screen and no scroll bar is needed. The headline keeps to
// one line where it fits on one. Titles are whole wherever the page fits the screen with them
// whole: on a large screen, and with one meeting on every screen. Only where it would not are
// they elided, whole then in their tooltips and for assistive technologies.
TEST(FullScreenMeetingAlertView, TheWholeAlertFitsEveryScreenFrom1024x768Up)
{
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)}) {
        for (const int count : {1, 2, 3}) {
            SCOPED_TRACE(
                QStringLiteral("%1 meetings at %2x%3").arg(count).arg(screen.width()).arg(screen.height()).toStdString());
            ViewHarness harness(longMeetings(count, Date(700'000'000.0)), screen);
            QCoreApplication::processEvents();
            FullScreenMeetingAlertView& view = *harness.view;
            const QRect shown = view.rect();
            for (const AlertButton* control : view.findChildren<AlertButton*>()) {
                SCOPED_TRACE(control->text().toStdString());
                EXPECT_TRUE(shown.contains(inView(*control, view))) << inView(*control, view).bottom();
                EXPECT_FALSE(control->visibleRegion().isEmpty());
            }
            EXPECT_FALSE(view.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());

            const QLabel* headline = nullptr;
            for (const QLabel* label : view.findChildren<QLabel*>())
                if (label->text().startsWith(QStringLiteral("Your meeting")))
                    headline = label;
            ASSERT_NE(headline, nullptr);
            EXPECT_EQ(shownLines(*headline).size(), 1)
                << shownLines(*headline).join(QStringLiteral(" / ")).toStdString();

            const bool roomForWholeTitles = screen == QSize(1920, 1080) || count == 1;
            for (const MeetingAlertCard* card : view.cards()) {
                const QString& whole = card->meeting().title;
                const QLabel* title = nullptr;
                for (const QLabel* label : card->findChildren<QLabel*>())
                    if (label->accessibleName() == whole)
                        title = label;
                ASSERT_NE(title, nullptr);
                const QStringList titleLines = shownLines(*title);
                SCOPED_TRACE(titleLines.join(QStringLiteral(" / ")).toStdString());
                const bool elided = titleLines.constLast().endsWith(QChar(0x2026));
                if (roomForWholeTitles) {
                    EXPECT_EQ(title->text(), whole);
                    const QRect needed = title->fontMetrics().boundingRect(QRect(0, 0, title->width(), 1 << 20),
                                                                           Qt::TextWordWrap, whole);
                    EXPECT_GE(title->height(), needed.height()) << "every line of the title is shown";
                    EXPECT_TRUE(title->toolTip().isEmpty());
                } else {
                    EXPECT_EQ(title->toolTip(), elided ? whole : QString());
                }
            }
        }
    }
}

// When the countdown turns into "In progress · started just now", which takes a line more in a
// card of the grid, nothing on the page moves: the status line kept room for it.
TEST(FullScreenMeetingAlertView, NothingMovesWhenTheStatusLineTakesALineMore)
{
    struct Case {
        const char* name;
        QSize screen;
        int meetings;
        double before; // seconds from the tick before the change to the start
        double after;  // the same for the tick after it
    };
    const Case cases[] = {
        {"three meetings start", {1920, 1080}, 3, 1, 0},
        {"three meetings start on a laptop", {1280, 800}, 3, 1, 0},
    };
    const auto geometry = [](const FullScreenMeetingAlertView& view) {
        QStringList places;
        for (const QWidget* widget : view.findChildren<QWidget*>())
            if (widget->isVisible()) {
                QRect at = inView(*widget, view);
                // A status line is as wide as its text: only its height keeps room. So is the
                // title, which says that the meetings have started once they have, centred.
                for (const MeetingAlertCard* card : view.cards())
                    if (widget == card->statusLabel())
                        at.setWidth(0);
                if (const auto* label = qobject_cast<const QLabel*>(widget);
                    label && FullScreenAlertPage::titles(view.cards().size()).contains(label->text()))
                    at = QRect(0, at.y(), 0, at.height());
                places << QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(QString::fromLatin1(widget->metaObject()->className()))
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height());
            }
        return places.join(QLatin1Char('\n')).toStdString();
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Date start(700'000'000.0);
        QList<MeetingOccurrence> meetings;
        for (int i = 0; i < row.meetings; ++i)
            meetings.append(alertMeeting(QStringLiteral("s%1").arg(i), start).withLink());
        ViewHarness harness(meetings, row.screen);
        harness.now = start.addingTimeInterval(-row.before);
        harness.view->refresh();
        QCoreApplication::processEvents();
        const std::string before = geometry(*harness.view);
        const QString shownBefore = harness.view->cards().constFirst()->statusLabel()->text();

        harness.now = start.addingTimeInterval(-row.after);
        harness.view->refresh();
        QCoreApplication::processEvents();
        const QLabel& status = *harness.view->cards().constFirst()->statusLabel();
        SCOPED_TRACE(
            (shownBefore + QStringLiteral(" -> ") + shownLines(status).join(QStringLiteral(" / "))).toStdString());
        EXPECT_EQ(geometry(*harness.view), before);
    }
}

// A card keeps one height from the first countdown of its alert to "Meeting ended", at every
// width at which its texts wrap differently.
TEST(FullScreenMeetingAlertView, ACardKeepsItsHeightFromTheCountdownToTheEnd)
{
    const Date start(700'000'000.0);
    const double duration = 125 * 60;
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"), start).lasting(duration).withLink();
    // Seconds before the start at each tick where the line changes its form.
    const double ticks[] = {7200, 7199, 3660, 3600, 3599, 600,  599,          60,
                            59,   1,    0,    -59,  -60,  -600, 1 - duration, -duration};
    for (int width = 220; width <= 540; width += 40) {
        SCOPED_TRACE(width);
        MeetingAlertCard card(meeting, true, [](const Action&) {});
        card.refresh(start.addingTimeInterval(-ticks[0]), {});
        card.setFit({.width = width, .titleLines = std::nullopt, .inset = 24, .spacing = 20});
        const int height = card.naturalHeight();
        for (const double tick : ticks) {
            card.refresh(start.addingTimeInterval(-tick), {});
            EXPECT_EQ(card.naturalHeight(), height) << card.statusLabel()->text().toStdString();
        }
    }
}

// A link that did not open is said below the title, in full and selectable: the address may have to
// be typed in elsewhere. The alert still fits the smallest screen it is made for.
TEST(FullScreenMeetingAlertView, AFailureShowsBelowTheTitleInFullAndTheAlertStillFits)
{
    const QString failure =
        QStringLiteral("Could not open https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E3ZjYwYjQtYjM3Zi00"
                       "/0?context=%7b%22Tid%22%3a%2272f988bf%22%7d in a web browser. Copy the address and open it "
                       "yourself.");
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        ViewHarness harness(longMeetings(count, Date(700'000'000.0)), QSize(1024, 768));
        harness.view->showFailure(failure);
        QCoreApplication::processEvents();
        FullScreenMeetingAlertView& view = *harness.view;
        EXPECT_EQ(view.failureText(), failure);
        const QLabel* shown = nullptr;
        // Not the one-pixel label that carries the spoken announcement.
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == failure && label->isVisible() && label->width() > 1)
                shown = label;
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->heightForWidth(shown->width()), shown->height());
        EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_FALSE(view.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
        for (const AlertButton* control : view.findChildren<AlertButton*>())
            EXPECT_TRUE(view.rect().contains(inView(*control, view))) << control->text().toStdString();
        testing::saveArtifact(view.grab().toImage(), QStringLiteral("alert-link-not-opened-%1.png").arg(count));
    }
}

// Below 1024x768 the alert may not fit: it scrolls then, with a scroll bar in sight, and every
// control can be scrolled to.
TEST(FullScreenMeetingAlertView, ASmallerScreenScrollsWithAVisibleScrollBar)
{
    ViewHarness harness(longMeetings(3, Date(700'000'000.0)), QSize(800, 600));
    QCoreApplication::processEvents();
    auto* area = harness.view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* scrollBar = area->verticalScrollBar();
    EXPECT_TRUE(scrollBar->isVisible());
    EXPECT_GT(scrollBar->maximum(), 0);
    AlertButton* dismiss = harness.view->dismissButton();
    area->ensureWidgetVisible(dismiss);
    EXPECT_TRUE(harness.view->rect().contains(inView(*dismiss, *harness.view)));
    EXPECT_LE(inView(*dismiss, *harness.view).right(), scrollBar->mapTo(harness.view.get(), QPoint()).x());
}

// A meeting's title, location and calendar come from the calendar service and the providers:
// every label draws them as the text they are, never as markup.
TEST(FullScreenMeetingAlertView, MeetingTextsWithMarkupAreDrawnAsText)
{
    ViewHarness harness({alertMeeting(QStringLiteral("a"), Date(700'000'300.0))
                             .titled(QStringLiteral("<b>Eve</b>'s review"))
                             .at(QStringLiteral("Room <i>Eve</i>"))
                             .inCalendar(QStringLiteral("<u>Eve</u>"))});
    QStringList shown;
    for (QLabel* label : harness.view->findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("Eve"), Qt::CaseInsensitive))
            continue;
        shown << label->text();
        const bool drawnAsMarkup = label->textFormat() == Qt::RichText
                                   || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        EXPECT_FALSE(drawnAsMarkup) << label->text().toStdString();
    }
    EXPECT_EQ(shown.size(), 3) << shown.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvane
