#pragma once

#include "alert/AlertKeyGuard.h"

#include <QWidget>

#include <chrono>
#include <functional>

namespace quorvane {

class FullScreenMeetingAlertView;

// The alert's top-level window: frameless, above every ordinary window, a tool window that
// stays out of the task bar, and unable to take the keyboard until it is allowed to.
class FullScreenAlertPanel final : public QWidget {
    Q_OBJECT
public:
    // Whether what lies beneath the panel may show through its backdrop.
    enum class Backdrop { translucent, opaque };

    explicit FullScreenAlertPanel(Backdrop backdrop = Backdrop::translucent, QWidget* parent = nullptr);
    ~FullScreenAlertPanel() override;

    // Shows `view` in the panel, in place of the one it showed.
    void setView(FullScreenMeetingAlertView* view);
    FullScreenMeetingAlertView* view() const { return m_view; }

    bool allowsKeyboardFocus() const { return m_allowsKeyboardFocus; }
    void setAllowsKeyboardFocus(bool allows);

    // Keys typed into the panel do nothing for `duration` from the moment it has the keyboard,
    // from now when it has it already: a window manager may grant a request late, and the keys
    // to stop are the ones typed right after the keyboard came. Zero ends any hold. Whatever the
    // hold, keys down when the keyboard came and auto-repeats do nothing (`AlertKeyGuard`).
    void holdKeys(std::chrono::milliseconds duration) { m_keys.holdKeys(duration); }
    // Whether a key typed now would do nothing: a hold runs, or waits for the keyboard.
    bool areKeysHeld() const { return m_keys.areKeysHeld(); }

    std::function<void()> onEscape;
    // Whether the window system says the panel has the keyboard; without it the toolkit's
    // active window counts.
    std::function<bool()> hasKeyboard;
    // The keys down on the keyboard now, by native scan code, where the window system tells.
    std::function<QList<quint32>()> keysDown;
    // Called when the window gains the keyboard.
    std::function<void()> onBecameKey;
    // Called when a mouse button is pressed on the window, before any control takes the press.
    std::function<void()> onPressed;
    // Called once the view has been drawn on the screen since the panel was shown or given a view.
    std::function<void()> onDrawn;
    bool isDrawn() const { return m_drawn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool panelHasKeyboard() const;
    // The view is painted into the shown window: it reaches the screen as the paint ends.
    void viewPainted();

    FullScreenMeetingAlertView* m_view = nullptr;
    bool m_allowsKeyboardFocus = false;
    bool m_drawn = false;
    // Counts the views given and the hidings: a drawing reported for an earlier one is dropped.
    quint64 m_drawing = 0;
    AlertKeyGuard m_keys;
};

} // namespace quorvane
