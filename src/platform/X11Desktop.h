#pragma once

#include <QList>
#include <QRect>
#include <QtGlobal>

#include <optional>

namespace quorvane {

// The few window-manager conversations the alert needs on X11 (EWMH): which window has the
// keyboard and whose it is, giving it back, and marking the alert's own window. Every call does
// nothing, or answers nothing, when the program does not run on X11.
class X11Desktop {
public:
    struct ActiveWindow {
        quint64 window = 0;
        std::optional<qint64> processIdentifier;
        // In desktop pixels.
        std::optional<QRect> frame;
    };

    static bool isAvailable();

    // Whether a compositing manager runs on the display (_NET_WM_CM_S0 has an owner). Only then
    // does what lies beneath a translucent window show through; without one it is drawn over
    // black.
    static bool hasCompositingManager();

    // The window named by the root window's _NET_ACTIVE_WINDOW, with its _NET_WM_PID and frame.
    static std::optional<ActiveWindow> activeWindow();

    // The managed top-level windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    static QList<quint64> stackingOrder();

    // Asks the window manager to activate `window`, as a pager would and stamped with the X
    // server's current time, so that focus-stealing prevention lets it through. A window that
    // has gone away is left alone.
    static void activateWindow(quint64 window);

    // The X server's current time, the clock it stamps key and pointer events with; none when
    // the server cannot be reached.
    static std::optional<quint32> serverTime();

    // Whether the X server's keyboard focus is `window` or a window inside it: the server's own
    // answer, which a window manager that refused the focus cannot contradict.
    static bool hasInputFocus(quint64 window);

    // Whether another client holds the keyboard or the pointer grab (an open menu, a drag), by
    // the X server's answer to a grab of its own from a short connection, which it lets go of at
    // once. This program's own grabs count too: a caller with a menu of its own open asks not.
    static bool isInputGrabbedElsewhere();

    // The keys held down on the keyboard now, by their X key codes (the native scan codes Qt
    // gives key events): the server's own state, whichever window has the keyboard.
    static QList<quint32> keysDown();

    // Marks a top-level window that is not mapped yet above others, full screen, on every desktop
    // and out of the task bar, pager and window switcher, keeping the states already set on it; the window manager
    // takes them up when it maps the window. Nothing is ever sent about a mapped window: mutter
    // drops full screen for a window that is told about its states after it was mapped.
    static void setAlertWindowStates(quint64 window);
};

} // namespace quorvane
