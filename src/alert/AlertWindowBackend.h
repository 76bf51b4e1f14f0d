#pragma once

#include "alert/AlertControl.h"
#include "alert/AlertScreenDescriptor.h"
#include "alert/FullScreenAlertAction.h"
#include "records/MeetingOccurrence.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// The alert's window on one screen: frameless, above every ordinary window, shown without
// taking the keyboard until it is allowed to.
class AlertPanelWindow {
public:
    virtual ~AlertPanelWindow() = default;

    virtual void setFrame(const QRect& frame) = 0;
    // Draws the meetings in this window in place of what it shows, the view's actions going to
    // `onViewAction`: the window, its place on the screen and the keyboard stay as they are, and
    // within the window the keyboard is where a new alert opens with it.
    virtual void showMeetings(const QList<MeetingOccurrence>& meetings,
                              std::function<void(const FullScreenAlertAction&)> onViewAction) = 0;
    // Shows the window above everything without giving it the keyboard.
    virtual void orderFrontRegardless() = 0;
    // Hides the window; it can be shown again.
    virtual void orderOut() = 0;
    // Whether the window is shown, as decided when it was ordered front; never waits for the
    // window system.
    virtual bool isVisible() const = 0;
    // Whether the window system has put the shown window on screen yet.
    virtual bool isExposed() const = 0;
    // Whether what the window shows has been drawn on the screen since it was last shown or
    // given other meetings.
    virtual bool isDrawn() const = 0;

    virtual bool allowsKeyboardFocus() const = 0;
    virtual void setAllowsKeyboardFocus(bool allows) = 0;
    // Asks the window manager for the keyboard, as a pager would, and raises the window. The
    // answer comes later, if at all.
    virtual void makeKeyAndOrderFront() = 0;
    // Whether the window has the keyboard by the window system's own answer (the X server's
    // input focus), not by the toolkit's idea of the active window.
    virtual bool isKeyWindow() const = 0;
    // Whether another program holds the keyboard or the pointer grab (an open menu, a drag): the
    // keys go there whatever window has the focus, until the grab ends.
    virtual bool isInputGrabbedElsewhere() const = 0;
    // Keys do nothing until the user has pressed none for `pause` since the window has the
    // keyboard (from now when it has it already), and clicks for `pause` after it is drawn; zero
    // ends any hold.
    virtual void holdKeys(std::chrono::milliseconds pause) = 0;
    // Tells assistive technologies that the focused window changed to this one.
    virtual void postFocusedWindowChanged() = 0;

    // The control that has the keyboard within the window (or will have it once the window
    // has the keyboard) because the user put it there, by Tab or a click here or in the alert
    // this one replaces; none while the keyboard is where the alert put it.
    virtual std::optional<AlertControl> userChosenControl() const = 0;
    // Puts the keyboard within the window on `control`, the user's choice in the alert this one
    // replaces or the control the user acted with; nothing when the window shows no such control.
    virtual void restoreUserChosenControl(const AlertControl& control) = 0;

    // Escape, or the window system's close request, while the window has the keyboard.
    std::function<void()> onEscape;
    // A mouse button pressed on the window, whether or not it has the keyboard.
    std::function<void()> onPressed;
    // What the window shows has been drawn on the screen.
    std::function<void()> onDrawn;
};

// Another program's window that had the keyboard before the alert took it.
struct AlertRunningApplication {
    qint64 processIdentifier = 0;
    quint64 window = 0;
    bool operator==(const AlertRunningApplication&) const = default;
};

// Everything the alert controller needs of the window system: the screens, its windows, which
// program is in front, and the application's activity. Main thread only.
class AlertWindowBackend {
public:
    virtual ~AlertWindowBackend() = default;

    // The current screens in the window system's order.
    virtual QList<AlertScreenDescriptor> screens() const = 0;
    // The screen the user is working on, when known.
    virtual std::optional<QString> mainScreenID() const = 0;

    // A hidden panel on the screen, showing the alert view for the meetings; the view's actions
    // go to `onViewAction`.
    virtual std::unique_ptr<AlertPanelWindow>
    makePanel(const AlertScreenDescriptor& screen, const QList<MeetingOccurrence>& meetings,
              std::function<void(const FullScreenAlertAction&)> onViewAction) = 0;

    // Whether one of this program's windows has the keyboard.
    virtual bool isApplicationActive() const = 0;
    virtual void activateApplication() = 0;
    // The program whose window has the keyboard, when the window system says.
    virtual std::optional<AlertRunningApplication> frontmostApplication() const = 0;
    virtual void activate(const AlertRunningApplication& application) = 0;
    virtual qint64 processIdentifier() const = 0;

    // Speaks `text` through assistive technologies at high priority.
    virtual void announce(const QString& text) = 0;
    // Shows `text` on the current panel's view as a failure, and speaks it.
    virtual void showFailure(const QString& text) = 0;

    // Set by the controller.
    std::function<void()> onScreensChanged;
    std::function<void()> onApplicationDidBecomeActive;
    std::function<void()> onApplicationDidResignActive;
};

} // namespace quorvane
