#include "AlertOnDisplayFixture.h"

#include "alert/AlertButton.h"
#include "alert/AlertLayoutMetrics.h"
#include "alert/FullScreenAlertController.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"
#include "alert/QtAlertWindowBackend.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "platform/X11Desktop.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "support/Artifacts.h"
#include "support/Contrast.h"
#include "support/DarkTheme.h"
#include "support/RunTask.h"
#include "support/WindowShots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::contrast;
using testing::processEventsUntil;
using Action = FullScreenAlertAction;

// Where the cards and the snooze row lie in the alert's page.
struct PageGeometry {
    QList<QRect> cards;
    QRect snoozeRow;
    QSize page;

    static PageGeometry of(const FullScreenMeetingAlertView& view)
    {
        PageGeometry geometry;
        for (const MeetingAlertCard* card : view.cards())
            geometry.cards.append(QRect(card->mapTo(&view, QPoint()), card->size()));
        const AlertButton* first = view.snoozeButton(FullScreenAlertSnooze::oneMinute);
        geometry.snoozeRow =
            QRect(first->mapTo(&view, QPoint()), first->size())
                .united(QRect(view.dismissButton()->mapTo(&view, QPoint()), view.dismissButton()->size()));
        geometry.page = view.size();
        return geometry;
    }
    bool operator==(const PageGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const QRect& rect)
{
    return out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

std::ostream& operator<<(std::ostream& out, const PageGeometry& geometry)
{
    out << "page " << geometry.page.width() << "x" << geometry.page.height() << ", cards";
    for (const QRect& card : geometry.cards)
        out << " [" << card << "]";
    return out << ", snooze row [" << geometry.snoozeRow << "]";
}

// What the screen shows of a widget.
QImage onScreen(const QWidget& widget)
{
    const QPoint origin = widget.mapToGlobal(QPoint());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How well the focus ring stands out from the button's own fill: on each of the four sides, at
// its middle, the strongest contrast against the fill among the pixels near the edge that focus
// changed. The weakest side counts.
double focusRingContrast(const QImage& focused, const QImage& unfocused)
{
    const QColor fill = unfocused.pixelColor(12, unfocused.height() / 2);
    const auto strongest = [&](QPoint start, QPoint step) {
        double best = 1;
        for (int i = 0; i < 9; ++i) {
            const QPoint at = start + step * i;
            const QColor now = focused.pixelColor(at);
            const QColor before = unfocused.pixelColor(at);
            if (std::abs(now.red() - before.red()) + std::abs(now.green() - before.green())
                    + std::abs(now.blue() - before.blue())
                > 24)
                best = std::max(best, contrast(now, fill));
        }
        return best;
    };
    const int w = focused.width();
    const int h = focused.height();
    return std::min({strongest(QPoint(w / 2, 0), QPoint(0, 1)), strongest(QPoint(w / 2, h - 1), QPoint(0, -1)),
                     strongest(QPoint(0, h / 2), QPoint(1, 0)), strongest(QPoint(w - 1, h / 2), QPoint(-1, 0))});
}

// What the screen shows of a control once it has been drawn with the focus ring or without it.
// The ring shows while the control has the focus in the active window; a drawing made while
// that was not (yet) so is asked for again. A loaded machine takes its time over the drawing,
// and the window manager over the activation: the screen is looked at only after both.
QImage shownWithFocusRing(QWidget& control, bool ring)
{
    class PaintWatch final : public QObject {
    public:
        explicit PaintWatch(QWidget& control) : m_control(control) { control.installEventFilter(this); }
        ~PaintWatch() override { m_control.removeEventFilter(this); }

        std::optional<bool> ringAtLastPaint;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ringAtLastPaint = m_control.hasFocus() && m_control.window()->isActiveWindow();
            return false;
        }

    private:
        QWidget& m_control;
    } watch(control);
    control.update();
    const bool drawn = processEventsUntil(
        [&] {
            if (watch.ringAtLastPaint == ring)
                return true;
            if (watch.ringAtLastPaint) {
                watch.ringAtLastPaint.reset();
                control.update();
            }
            return false;
        },
        10000);
    EXPECT_TRUE(drawn) << "the control was never drawn " << (ring ? "with" : "without")
                       << " the focus in the active window";
    return onScreen(control);
}

// Records the page's geometry as it is when the panel's window is about to be mapped (its show
// event comes last before that) and when the page is first painted: the first frame on the
// screen may show either. (A grab of the widget would lay the page out first.)
class FirstFrameRecorder final : public QObject {
public:
    FirstFrameRecorder() { qApp->installEventFilter(this); }
    ~FirstFrameRecorder() override { qApp->removeEventFilter(this); }

    std::optional<PageGeometry> atShow;
    std::optional<PageGeometry> atFirstPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !atShow) {
            if (const auto* panel = qobject_cast<FullScreenAlertPanel*>(watched); panel && panel->view())
                atShow = PageGeometry::of(*panel->view());
        }
        if (event->type() == QEvent::Paint && !atFirstPaint) {
            if (const auto* view = qobject_cast<FullScreenMeetingAlertView*>(watched))
                atFirstPaint = PageGeometry::of(*view);
        }
        return false;
    }
};

using testing::AlertOnDisplay;
using testing::pressKeyOnTheServer;

TEST_F(AlertOnDisplay, OneMeetingCoversTheScreenAndReturnJoinsIt)
{
    const auto batch = meetings(1);
    ASSERT_TRUE(controller.present(batch, std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    screenshot(QStringLiteral("alert-1-meeting.png"));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shownPanel(), Qt::Key_Return);
    EXPECT_EQ(actions, QList<Action>{Action::join(batch.constFirst())});
    EXPECT_FALSE(controller.isPresenting());
    // The keyboard goes back to the window that had it.
    EXPECT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));
}

TEST_F(AlertOnDisplay, ThreeMeetingsShowInAGridAndEscapeDismissesThemAll)
{
    const auto batch = meetings(3);
    ASSERT_TRUE(controller.present(batch, std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    screenshot(QStringLiteral("alert-3-meetings.png"));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shownPanel(), Qt::Key_Escape);
    EXPECT_EQ(actions, QList<Action>{Action::dismiss({batch[0].identity, batch[1].identity, batch[2].identity})});
    EXPECT_FALSE(controller.isPresenting());
}

// After an action on the second of two meetings that failed (a link that did not open) or was
// refused (a snooze that could not be kept), the alert comes back for both, says so, and has the
// keyboard on the control the user acted with: Space, pressed on the keyboard, does that again
// rather than joining the first meeting.
TEST_F(AlertOnDisplay, AfterAFailedActionTheKeyboardStaysOnTheControlActedWith)
{
    const QList<MeetingOccurrence> batch = twoMeetingsWithLinks();
    const QList<MeetingIdentity> both{batch[0].identity, batch[1].identity};
    struct Case {
        const char* name;
        std::function<QWidget*(const FullScreenMeetingAlertView&)> control;
        Action action;
        QString failure;
    };
    const Case cases[] = {
        {"Join on the second card", [](const auto& view) { return view.cards()[1]->joinButton(); },
         Action::join(batch[1]),
         QStringLiteral("The meeting link could not be opened: no web browser is set up. Open it some other way: "
                        "https://meet.example.com/design-review")},
        {"5 minutes", [](const auto& view) { return view.snoozeButton(FullScreenAlertSnooze::fiveMinutes); },
         Action::snooze(both, FullScreenAlertSnooze::fiveMinutes),
         QStringLiteral("The snooze could not be saved: another program is using the settings file.")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        actions.clear();
        // The application answers a moment later, as after a failure: the same meetings again,
        // and what went wrong.
        AppAlertPresenting::ActionHandler answer = [&](const Action& action) {
            actions.append(action);
            if (actions.size() == 1)
                QTimer::singleShot(0, &editor, [&] {
                    controller.present(batch, std::nullopt, answer);
                    controller.showFailure(test.failure);
                });
        };
        ASSERT_TRUE(controller.present(batch, std::nullopt, answer));
        expectCoversTheScreenAboveTheEditor();
        FullScreenAlertPanel* first = shownPanel();
        test.control(*first->view())->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return !first->areKeysHeld(); }, 30000));
        ASSERT_TRUE(pressKeyOnTheServer(QStringLiteral("space")));
        ASSERT_TRUE(processEventsUntil(
            [&] { return controller.isPresenting() && !shownPanel()->view()->failureText().isEmpty(); }, 30000));
        expectCoversTheScreenAboveTheEditor();
        FullScreenAlertPanel* again = shownPanel();
        EXPECT_EQ(actions, QList<Action>{test.action});
        EXPECT_EQ(QApplication::focusWidget(), test.control(*again->view()));
        const QSize size = QGuiApplication::primaryScreen()->size();
        if (test.action.kind() == Action::Kind::join)
            screenshot(QStringLiteral("alert-join-failed-second-card-%1x%2.png").arg(size.width()).arg(size.height()));

        ASSERT_TRUE(processEventsUntil([&] { return !again->areKeysHeld(); }, 30000));
        ASSERT_TRUE(pressKeyOnTheServer(QStringLiteral("space")));
        ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 2; }, 30000));
        EXPECT_EQ(actions[1], test.action);
        controller.dismiss();
        ASSERT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));
    }
}

// The first frame of the alert already shows the page in its final layout: every card at its
// full width and apart from the others, the snooze row below them inside the page's margin, and a
// second later nothing has moved.
TEST_F(AlertOnDisplay, TheFirstFrameShowsTheFinishedLayout)
{
    // The first alert of the process comes with several meetings, as it did where the page jumped.
    for (const int count : {2, 3, 1}) {
        SCOPED_TRACE(count);
        FirstFrameRecorder recorder;
        ASSERT_TRUE(controller.present(meetings(count), std::nullopt, record));
        ASSERT_TRUE(processEventsUntil([&] { return recorder.atFirstPaint.has_value(); }, 30000));
        screenshot(QStringLiteral("alert-%1-first-frame.png").arg(count), 0);
        ASSERT_TRUE(recorder.atShow.has_value());
        const PageGeometry first = *recorder.atShow;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(first.page, screen.size()) << first;
        ASSERT_EQ(first.cards.size(), count);
        for (qsizetype i = 0; i < first.cards.size(); ++i) {
            // As narrow as the page lets its columns grow to fit a small screen, at the most.
            EXPECT_GE(first.cards[i].width(), AlertLayoutMetrics::fitSteps().constLast().gridMinimumColumnWidth)
                << first;
            EXPECT_LE(first.cards[i].bottom(), first.snoozeRow.top()) << first;
            for (qsizetype j = i + 1; j < first.cards.size(); ++j)
                EXPECT_FALSE(first.cards[i].intersects(first.cards[j])) << first;
        }
        EXPECT_LE(first.snoozeRow.bottom(), screen.height() - 42) << first;

        EXPECT_EQ(*recorder.atFirstPaint, first);
        screenshot(QStringLiteral("alert-%1-one-second-later.png").arg(count), 1000);
        ASSERT_NE(shownPanel(), nullptr);
        EXPECT_EQ(PageGeometry::of(*shownPanel()->view()), first);
        controller.dismiss(false);
        processEventsUntil([] { return false; }, 100);
    }
}

// Tab walks through every control of the alert, and each shows where the keyboard is with a
// ring that stands out from the control's own fill: the teal Join, the cream Dismiss, the dark
// snooze buttons and the exclude controls alike. The alert opens with the keyboard on a control,
// and one Tab after the last control comes back to the first: no stop without a ring.
TEST_F(AlertOnDisplay, EveryControlShowsAFocusRingThatStandsOutFromItsFill)
{
    ASSERT_TRUE(controller.present(meetings(2), std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    FullScreenMeetingAlertView* view = shownPanel()->view();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == view->initialFocusControl(); }, 10000));
    // The buttons are drawn faded until they answer clicks: rings are compared on live ones.
    const auto buttons = view->findChildren<AlertButton*>();
    ASSERT_TRUE(processEventsUntil(
        [&] { return std::all_of(buttons.cbegin(), buttons.cend(), [](auto* button) { return button->isLive(); }); },
        30000));
    QList<QWidget*> reached{QApplication::focusWidget()};
    QWidget* afterLast = nullptr;
    for (int i = 0; i < 20 && !afterLast; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (reached.contains(now))
            afterLast = now;
        else
            reached.append(now);
    }
    QStringList names;
    for (QWidget* widget : reached)
        names << (qobject_cast<QAbstractButton*>(widget) ? qobject_cast<QAbstractButton*>(widget)->text()
                                                         : QString::fromLatin1(widget->metaObject()->className()));
    // Join and Exclude this meeting, Exclude…, the three snooze buttons and Dismiss.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Join meeting"), QStringLiteral("Exclude this meeting"),
                           QString::fromUtf8("Exclude\u2026"), QStringLiteral("1 minute"), QStringLiteral("5 minutes"),
                           QStringLiteral("Until start"), QStringLiteral("Dismiss")}));
    EXPECT_EQ(afterLast, reached.constFirst());
    for (qsizetype i = 0; i < reached.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        QWidget* widget = reached[i];
        ASSERT_NE(qobject_cast<AlertButton*>(widget), nullptr);
        widget->setFocus(Qt::TabFocusReason);
        const QImage focused = shownWithFocusRing(*widget, true);
        reached[(i + 1) % reached.size()]->setFocus(Qt::TabFocusReason);
        const QImage unfocused = shownWithFocusRing(*widget, false);
        EXPECT_GE(focusRingContrast(focused, unfocused), 3.0);
    }
    for (qsizetype i = 0; i < reached.size(); ++i) {
        const QString name = names[i];
        if (name == QStringLiteral("Join meeting") || name == QStringLiteral("1 minute")) {
            reached[i]->setFocus(Qt::TabFocusReason);
            screenshot(QStringLiteral("alert-2-focus-on-%1.png")
                           .arg(QString(name).toLower().replace(QLatin1Char(' '), QLatin1Char('-'))),
                       150);
        }
    }
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, qstrlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// What a window manager hears about the panel: its states on the window before it is mapped,
// and no state message afterwards (one such message makes mutter drop full screen and leave the
// window under its top bar). A second connection listens on the root window the way a window
// manager does.
TEST_F(AlertOnDisplay, TheStatesAreSetBeforeMappingAndNeverSentAfterwards)
{
    xcb_connection_t* listener = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(listener), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(listener)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(listener, root, XCB_CW_EVENT_MASK, &mask);
    const auto atomOf = [&](const char* name) { return atomNamed(listener, name); };
    const xcb_atom_t netWmState = atomOf("_NET_WM_STATE");
    const xcb_atom_t netWmDesktop = atomOf("_NET_WM_DESKTOP");
    std::free(xcb_get_input_focus_reply(listener, xcb_get_input_focus(listener), nullptr)); // listening now

    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    const xcb_window_t panel = static_cast<xcb_window_t>(shownPanel()->winId());
    // Hidden and shown again (the screens slept), the window is marked before mapping again.
    // The window manager lets go of a hidden window in its own time, and then wipes its states;
    // the screens wake once it has.
    const auto statesOnWindow = [&] {
        auto* reply = xcb_get_property_reply(
            listener, xcb_get_property(listener, 0, panel, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
        const bool present = reply && reply->type != XCB_ATOM_NONE;
        std::free(reply);
        return present;
    };
    monitor.screensDidSleep();
    ASSERT_TRUE(processEventsUntil([&] { return !shownPanel()->isVisible() && !statesOnWindow(); }, 30000));
    monitor.screensDidWake();
    expectCoversTheScreenAboveTheEditor();
    processEventsUntil([] { return false; }, 300);

    int stateMessages = 0;
    xcb_flush(listener);
    while (auto* event = xcb_poll_for_event(listener)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->window == panel && (message->type == netWmState || message->type == netWmDesktop))
                ++stateMessages;
        }
        std::free(event);
    }
    EXPECT_EQ(stateMessages, 0);

    // The window manager took the states up: out of the task bar and pager, above. (openbox keeps
    // no full-screen state for a tool window; the geometry above shows that it covers the screen.)
    auto* reply = xcb_get_property_reply(
        listener, xcb_get_property(listener, 0, panel, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
    ASSERT_NE(reply, nullptr);
    QList<xcb_atom_t> states;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
        states.append(values[i]);
    std::free(reply);
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(atomOf(name))) << name;
    xcb_disconnect(listener);
}

// A window manager that does not hand over the keyboard: the X server's focus stays with the
// editor, so the alert does not count itself focused, whatever Qt says, and asks again.
TEST_F(AlertOnDisplay, TheKeyboardCountsAsTakenOnlyWhenTheServerSaysSo)
{
    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    AlertPanelWindow* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_TRUE(X11Desktop::hasInputFocus(shownPanel()->winId()));

    // The focus moved behind the window manager's back, as a refusing manager leaves it.
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(editor.winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
    EXPECT_TRUE(processEventsUntil([&] { return !panel->isKeyWindow(); }, 30000));
    EXPECT_TRUE(X11Desktop::hasInputFocus(editor.winId()));
}

// A window manager that grants a repeated request late: the keys held are the ones typed in the
// time after the X server gives the panel the keyboard, however long after the request that is;
// then the hold ends by itself.
TEST_F(AlertOnDisplay, KeysAreHeldFromTheMomentTheServerGivesThePanelTheKeyboard)
{
    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    AlertPanelWindow* panel = controller.panel();
    FullScreenAlertPanel* widget = shownPanel();
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto giveKeyboardTo = [&](const QWidget& window) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection);
    };
    giveKeyboardTo(editor);
    ASSERT_TRUE(processEventsUntil([&] { return !panel->isKeyWindow(); }, 30000));

    constexpr std::chrono::milliseconds hold(300);
    panel->holdKeys(hold);
    const QDeadlineTimer holdTime(hold);
    processEventsUntil([&] { return holdTime.hasExpired(); }, 30000);
    EXPECT_TRUE(widget->areKeysHeld());

    giveKeyboardTo(*widget);
    ASSERT_TRUE(processEventsUntil([&] { return panel->isKeyWindow() && widget->isActiveWindow(); }, 30000));
    EXPECT_TRUE(processEventsUntil([&] { return !widget->areKeysHeld(); }, 30000));
    QTest::keyClick(widget, Qt::Key_Escape);
    EXPECT_EQ(actions.size(), 1);
}

// Translucency shows only where a compositing manager runs: without one the panel is opaque
// (and draws the black a translucent window would be shown over), with one it lets the desktop
// show through. The test display runs none until the test claims the manager's selection.
TEST_F(AlertOnDisplay, ThePanelIsTranslucentOnlyWhileACompositingManagerRuns)
{
    ASSERT_FALSE(X11Desktop::hasCompositingManager());
    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    ASSERT_NE(shownPanel(), nullptr);
    EXPECT_FALSE(shownPanel()->testAttribute(Qt::WA_TranslucentBackground));

    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const QByteArray name("_NET_WM_CM_S0");
    auto* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t manager = xcb_generate_id(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, manager, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection, manager, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    EXPECT_TRUE(X11Desktop::hasCompositingManager());
    // A new alert: one that replaces the alert on the screen is drawn in its window.
    controller.dismiss(false);
    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    ASSERT_NE(shownPanel(), nullptr);
    EXPECT_TRUE(shownPanel()->testAttribute(Qt::WA_TranslucentBackground));
    controller.dismiss(false);
    xcb_destroy_window(connection, manager);
    xcb_flush(connection);
    EXPECT_TRUE(processEventsUntil([] { return !X11Desktop::hasCompositingManager(); }, 30000));
}

// The alert with one, two and three meetings, in the desktop's light theme and in its dark one
// (the alert keeps its own dark colours in both): the headline and the status lines wrap into
// lines of about equal length, the cards of a row are equally tall, and nothing is cut off.
TEST_F(AlertOnDisplay, TheAlertLooksFinishedWithOneTwoOrThreeMeetingsInLightAndDark)
{
    testing::inLightAndDark([&](const QString& theme) {
        for (const int count : {1, 2, 3}) {
            SCOPED_TRACE(QStringLiteral("%1 meetings%2").arg(count).arg(theme).toStdString());
            auto batch = meetings(count);
            // The first two have just started: the longest status line.
            for (qsizetype i = 0; i < std::min<qsizetype>(batch.size(), 2); ++i)
                batch[i].startDate = timers.now();
            ASSERT_TRUE(controller.present(batch, std::nullopt, record));
            expectCoversTheScreenAboveTheEditor();
            FullScreenMeetingAlertView* view = shownPanel()->view();
            testing::expectNothingClipped(*view, QStringLiteral("alert-%1").arg(count));
            QMap<int, QList<int>> heightsByRow;
            for (const MeetingAlertCard* card : view->cards())
                heightsByRow[card->mapTo(view, QPoint()).y()].append(card->height());
            for (const QList<int>& heights : heightsByRow)
                EXPECT_EQ(*std::min_element(heights.begin(), heights.end()),
                          *std::max_element(heights.begin(), heights.end()));
            screenshot(QStringLiteral("alert-look-%1-meeting%2%3.png")
                           .arg(count)
                           .arg(count == 1 ? QString() : QStringLiteral("s"), theme));
            controller.dismiss(false);
            processEventsUntil([] { return false; }, 100);
        }
    });
}

// One or three meetings with long titles, the first two just started (the longest status lines),
// on every screen size the alert is made for, in the desktop's light theme and in its dark one:
// the whole page lies on the screen, the snooze row included, without a scroll bar. A frameless
// window of the screen's size in the display's corner stands for a smaller screen.
TEST_F(AlertOnDisplay, LongTitlesFitEveryScreenInLightAndDark)
{
    auto all = meetings(3);
    all[0].title = QStringLiteral("Quarterly planning with the platform team, the design group and everyone from "
                                  "sales and support about next year's roadmap");
    all[2].title = QStringLiteral("Weekly one to one with Sam about the hiring plan and the new office");
    for (qsizetype i = 0; i < 2; ++i)
        all[i].startDate = timers.now();
    testing::inLightAndDark([&](const QString& theme) {
        for (const int count : {1, 3}) {
            for (const QSize screen : {QSize(1920, 1080), QSize(1280, 800), QSize(1024, 768)}) {
                SCOPED_TRACE(QStringLiteral("%1 at %2x%3%4")
                                 .arg(count)
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(theme)
                                 .toStdString());
                FullScreenMeetingAlertView view(
                    all.mid(0, count), record, [this] { return timers.now(); },
                    [] { return AlertAccessibilitySettings{}; });
                view.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
                view.setGeometry(QRect(QPoint(0, 0), screen));
                view.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 30000));
                ASSERT_TRUE(processEventsUntil([&] { return view.geometry() == QRect(QPoint(0, 0), screen); }, 30000));
                for (const AlertButton* control : view.findChildren<AlertButton*>()) {
                    const QRect at(control->mapTo(&view, QPoint()), control->size());
                    EXPECT_TRUE(view.rect().contains(at))
                        << control->text().toStdString() << " reaches " << at.bottom();
                }
                for (const QScrollBar* bar : view.findChildren<QScrollBar*>())
                    EXPECT_FALSE(bar->isVisible());
                processEventsUntil([] { return false; }, 400); // let the window manager and the paint settle
                const QString path = testing::saveArtifact(onScreen(view), QStringLiteral("alert-long-%1-%2x%3%4.png")
                                                                               .arg(count)
                                                                               .arg(screen.width())
                                                                               .arg(screen.height())
                                                                               .arg(theme));
                EXPECT_FALSE(path.isEmpty());
            }
        }
    });
}

// An alert shown late (after a wake, an outage or a busy stored file) for a meeting that started
// ten minutes ago says so in its title as well as on its card, on a large and a small screen, in
// the desktop's light theme and in its dark one.
TEST_F(AlertOnDisplay, AnAlertForAMeetingThatStartedTenMinutesAgoSaysSo)
{
    auto started = meetings(1).constFirst();
    started.startDate = timers.now().addingTimeInterval(-600);
    started.endDate = timers.now().addingTimeInterval(1800);
    testing::inLightAndDark([&](const QString& theme) {
        for (const QSize screen : {QSize(1920, 1080), QSize(1024, 768)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2%3").arg(screen.width()).arg(screen.height()).arg(theme).toStdString());
            FullScreenMeetingAlertView view(
                {started}, record, [this] { return timers.now(); }, [] { return AlertAccessibilitySettings{}; });
            view.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            view.setGeometry(QRect(QPoint(0, 0), screen));
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 30000));
            ASSERT_TRUE(processEventsUntil([&] { return view.geometry() == QRect(QPoint(0, 0), screen); }, 30000));
            QStringList texts;
            for (const QLabel* label : view.findChildren<QLabel*>())
                texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("Your meeting has started")));
            // The status line keeps words together with no-break spaces.
            EXPECT_EQ(view.cards().constFirst()->statusLabel()->text().replace(QChar(0x00a0), QLatin1Char(' ')),
                      QString::fromUtf8("In progress \u00b7 started 10 min ago"));
            testing::expectNothingClipped(view, QStringLiteral("alert-started"));
            processEventsUntil([] { return false; }, 400); // let the window manager and the paint settle
            EXPECT_FALSE(testing::saveArtifact(onScreen(view), QStringLiteral("alert-started-10-min-ago-%1x%2%3.png")
                                                                   .arg(screen.width())
                                                                   .arg(screen.height())
                                                                   .arg(theme))
                             .isEmpty());
        }
    });
}

} // namespace
} // namespace quorvane
