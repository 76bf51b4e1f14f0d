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

    // Asks the window manager to activate `window`, as a pager would, so that focus-stealing
    // prevention lets it through. A window that has gone away is left alone.
    static void activateWindow(quint64 window);

    // Marks a top-level window above others, full screen, on every desktop and out of the task
    // bar and pager. Set before mapping it is taken up when the window manager maps it; sent
    // again afterwards for a window already shown.
    static void setAlertWindowStates(quint64 window, bool mapped);
};

} // namespace quorvane
