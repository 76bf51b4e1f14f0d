#include "AlertOnDisplayFixture.h"

#include "alert/AlertButton.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace quorvane {
namespace {

using testing::AlertOnDisplay;
using testing::processEventsUntil;
using Action = FullScreenAlertAction;

bool runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Clicks as a mouse does, through the X server, at a point of the screen.
bool clickOnTheServer(QPoint at)
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
}

// Counts the key presses the X server delivers to one window, before anything in the program
// judges them.
class KeyCounter final : public QObject {
public:
    explicit KeyCounter(QWindow* window) : m_window(window) { qApp->installEventFilter(this); }
    ~KeyCounter() override { qApp->removeEventFilter(this); }

    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }

private:
    QWindow* m_window;
};

// Another client of the X server, watching windows the way a window manager or a pager does:
// what happens to the alert's window (unmapped, destroyed) and where the keyboard goes.
class WindowWatch {
public:
    WindowWatch() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~WindowWatch() { xcb_disconnect(m_connection); }

    bool isConnected() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t* connection() const { return m_connection; }

    // Reports the window's own unmapping and end, and the keyboard coming to it.
    void watch(quint64 window)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(m_connection, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, &mask);
        // The server has taken the request once it answers a later one.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    struct Seen {
        int unmaps = 0;
        int destroys = 0;
        // The keyboard coming to a watched window, outside grabs.
        QList<quint64> focusIns;
    };

    // What has happened since the last call.
    Seen drain()
    {
        Seen seen;
        xcb_flush(m_connection);
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_UNMAP_NOTIFY:
                ++seen.unmaps;
                break;
            case XCB_DESTROY_NOTIFY:
                ++seen.destroys;
                break;
            case XCB_FOCUS_IN: {
                const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
                if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                    seen.focusIns.append(focus->event);
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        return seen;
    }

private:
    xcb_connection_t* m_connection;
};

// Whether the screen shows the alert where the ordinary window lies: its dark page covers the
// window's light one.
bool screenShowsTheAlertOver(const QWidget& window)
{
    const QPoint centre = window.mapToGlobal(window.rect().center());
    const QColor shown =
        QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
    return shown.lightness() < 60;
}

QPoint centreOf(const QWidget& widget)
{
    return widget.mapToGlobal(widget.rect().center());
}

// Two meetings, the user holding a key down in the alert: a Join on the first one hands the
// action back, the application answers a moment later with the second meeting, and again (as a
// scheduler's change and the action's end each answer). The alert stays the one window on the
// screen all along, never unmapped, and the keyboard never goes back to the window beneath: not
// one of the held key's repeats reaches it.
TEST_F(AlertOnDisplay, AReplacementKeepsTheWindowAndTheKeyboard)
{
    const QList<MeetingOccurrence> batch = twoMeetingsWithLinks();
    int answers = 0;
    AppAlertPresenting::ActionHandler answer = [&](const Action& action) {
        actions.append(action);
        // As the application does: the scheduler's change, then the action's own end.
        for (const int delay : {250, 600})
            QTimer::singleShot(delay, &editor, [&] {
                controller.present({batch[1]}, std::nullopt, answer);
                ++answers;
            });
    };
    ASSERT_TRUE(controller.present(batch, std::nullopt, answer));
    expectCoversTheScreenAboveTheEditor();
    FullScreenAlertPanel* panel = shownPanel();
    const quint64 window = panel->winId();
    ASSERT_TRUE(processEventsUntil([&] { return !panel->areKeysHeld(); }, 30000));

    WindowWatch watch;
    ASSERT_TRUE(watch.isConnected());
    watch.watch(window);
    watch.watch(editor.winId());
    KeyCounter toEditor(editor.windowHandle());
    KeyCounter toAlert(panel->windowHandle());
    ASSERT_TRUE(runXdotool({QStringLiteral("keydown"), QStringLiteral("x")}));
    const auto releaseKey = qScopeGuard([] { runXdotool({QStringLiteral("keyup"), QStringLiteral("x")}); });
    ASSERT_TRUE(processEventsUntil([&] { return toAlert.presses >= 3; }, 10000)) << "the held key does not repeat";

    ASSERT_TRUE(clickOnTheServer(centreOf(*panel->view()->cards()[0]->joinButton())));
    ASSERT_TRUE(processEventsUntil([&] { return answers == 2; }, 10000));
    EXPECT_EQ(actions, QList<Action>{Action::join(batch[0])});
    // The key goes on repeating into the alert after both answers.
    const int pressesAfterAnswers = toAlert.presses;
    ASSERT_TRUE(processEventsUntil([&] { return toAlert.presses >= pressesAfterAnswers + 2; }, 10000));
    ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("x")}));

    ASSERT_EQ(shownPanel(), panel);
    EXPECT_EQ(panel->winId(), window);
    EXPECT_EQ(controller.presentedMeetings(), QList<MeetingOccurrence>{batch[1]});
    EXPECT_EQ(panel->view()->cards().size(), 1);
    const WindowWatch::Seen seen = watch.drain();
    EXPECT_EQ(seen.unmaps, 0);
    EXPECT_EQ(seen.destroys, 0);
    EXPECT_FALSE(seen.focusIns.contains(editor.winId()));
    EXPECT_EQ(toEditor.presses, 0);
    EXPECT_TRUE(X11Desktop::hasInputFocus(window));
    screenshot(QStringLiteral("alert-after-joining-one-of-two.png"));

    controller.dismiss();
    EXPECT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));
}

// The user turns to another program's window while the alert is shown (as Alt+Tab does,
// through the window manager): the alert stays on the screen without the keyboard. A click on the
// alert's page gives it the keyboard again, Escape pressed on the keyboard then dismisses it, and
// the keyboard goes back to the window the user clicked from.
TEST_F(AlertOnDisplay, AClickOnTheAlertAfterTurningAwayGivesItTheKeyboardAgain)
{
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("300x120+200+200"), QStringLiteral("Another program")});
    ASSERT_TRUE(other.waitForStarted()) << "needs xmessage (x11-utils, beside xprop)";
    const auto stop = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    std::optional<quint64> otherWindow;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--class"), QStringLiteral("Xmessage")});
            if (!search.waitForFinished() || search.exitCode() != 0)
                return false;
            bool ok = false;
            const quint64 found =
                QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).toULongLong(&ok);
            if (ok)
                otherWindow = found;
            return ok;
        },
        10000))
        << "the other program's window never showed";
    X11Desktop::activateWindow(editor.winId());
    ASSERT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));

    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    expectCoversTheScreenAboveTheEditor();
    FullScreenAlertPanel* panel = shownPanel();
    X11Desktop::activateWindow(*otherWindow);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto active = X11Desktop::activeWindow();
            return active && active->window == *otherWindow && !panel->allowsKeyboardFocus();
        },
        30000))
        << "the window manager never gave the keyboard to the other program";
    ASSERT_FALSE(controller.panel()->isKeyWindow());

    // The page's corner, away from every control.
    ASSERT_TRUE(clickOnTheServer(panel->mapToGlobal(QPoint(20, 20))));
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller.hasHeldKeyboard() && X11Desktop::hasInputFocus(panel->winId()); }, 10000))
        << "the click did not give the alert the keyboard";
    ASSERT_TRUE(processEventsUntil([&] { return !panel->areKeysHeld(); }, 30000));
    ASSERT_TRUE(testing::pressKeyOnTheServer(QStringLiteral("Escape")));
    ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 1; }, 30000)) << "Escape did not reach the alert";
    EXPECT_EQ(actions.constFirst().kind(), Action::Kind::dismiss);
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const auto active = X11Desktop::activeWindow();
            return active && active->window == *otherWindow;
        },
        30000));
}

// Another client holds the keyboard grab (as an open menu does) when the alert falls due: the
// alert is drawn over the screen, counts as delivered once it is, and stays, without counting the keyboard as its own
// while the grab lasts (keys go to the grabbing client); once the grab ends it has the keyboard, and Escape pressed on
// the keyboard dismisses it.
TEST_F(AlertOnDisplay, AnAlertDueUnderAnotherClientsKeyboardGrabIsDrawnAndHasTheKeyboardOnceItEnds)
{
    WindowWatch grabber;
    ASSERT_TRUE(grabber.isConnected());
    xcb_connection_t* other = grabber.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto* grab = xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    ASSERT_TRUE(X11Desktop::isInputGrabbedElsewhere());

    ASSERT_TRUE(controller.present(meetings(1), std::nullopt, record));
    FullScreenAlertPanel* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    // It counts as delivered once drawn, and not before: when it is told so, the screen shows it.
    std::optional<bool> onTheScreenWhenDelivered;
    controller.whenDrawn([&] { onTheScreenWhenDelivered = screenShowsTheAlertOver(editor); });
    EXPECT_FALSE(onTheScreenWhenDelivered.has_value());
    ASSERT_TRUE(processEventsUntil([&] { return onTheScreenWhenDelivered.has_value(); }, 10000))
        << "the alert was never drawn";
    EXPECT_TRUE(*onTheScreenWhenDelivered);
    WindowWatch watch;
    watch.watch(panel->winId());
    // While the grab lasts (longer than the time in which the alert used to be taken down) the
    // alert stays drawn and does not count the keyboard as its own.
    const QDeadlineTimer grabLasts(std::chrono::milliseconds(4000));
    while (!grabLasts.hasExpired()) {
        processEventsUntil([] { return false; }, 100);
        ASSERT_TRUE(controller.isPresenting());
        ASSERT_EQ(shownPanel(), panel);
        ASSERT_FALSE(controller.hasHeldKeyboard());
    }
    EXPECT_TRUE(screenShowsTheAlertOver(editor));
    EXPECT_EQ(watch.drain().unmaps, 0);
    screenshot(QStringLiteral("alert-under-another-clients-grab.png"), 0);

    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller.hasHeldKeyboard() && X11Desktop::hasInputFocus(panel->winId()); }, 10000))
        << "the alert never had the keyboard after the grab ended";
    ASSERT_TRUE(processEventsUntil([&] { return !panel->areKeysHeld(); }, 30000));
    ASSERT_TRUE(testing::pressKeyOnTheServer(QStringLiteral("Escape")));
    ASSERT_TRUE(processEventsUntil([&] { return actions.size() == 1; }, 30000)) << "Escape did not reach the alert";
    EXPECT_EQ(actions.constFirst().kind(), Action::Kind::dismiss);
}

} // namespace
} // namespace quorvane
