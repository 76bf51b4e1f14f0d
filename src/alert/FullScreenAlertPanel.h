#pragma once

#include "alert/AlertKeyGuard.h"

#include <QElapsedTimer>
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

    // Keys typed into the panel do nothing until the user has pressed none for `pause` since it
    // has the keyboard (from now when it has it already): a window manager may grant a request
    // late, and the keys to stop are the ones typed on after the keyboard came. Clicks do nothing
    // before the panel is drawn and for `pause` after. Zero ends any hold. Whatever the hold,
    // keys down when the keyboard came and repeats do nothing (`AlertKeyGuard`).
    void holdKeys(std::chrono::milliseconds pause) { m_keys.holdKeys(pause); }
    // Whether a key typed now would do nothing: a hold runs, or waits for the keyboard.
    bool areKeysHeld() const { return m_keys.areKeysHeld(); }
    bool areClicksHeld() const { return m_keys.areClicksHeld(); }
    // When the panel last gained the keyboard, and the time now, in the window system's time
    // (the X server's on X11), the clock keys and clicks are stamped with.
    std::optional<quint64> keyboardTime() const { return m_keys.keyboardTime(); }
    std::optional<quint64> drawnTime() const { return m_keys.drawnTime(); }
    quint64 eventTimeNow() const;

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
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool panelHasKeyboard() const;
    bool judgesKey(QObject* watched, QEvent* event);
    bool isOwnPopup(QObject* watched) const;
    void drawnFirst();
    // The view is painted into the shown window: it reaches the screen as the paint ends.
    void viewPainted();

    FullScreenMeetingAlertView* m_view = nullptr;
    bool m_allowsKeyboardFocus = false;
    bool m_drawn = false;
    // Counts the views given and the hidings: a drawing reported for an earlier one is dropped.
    quint64 m_drawing = 0;
    AlertKeyGuard m_keys;
    // The window system's time when the panel was last shown, and the steady clock since.
    std::optional<quint64> m_eventTimeAtShow;
    QElapsedTimer m_sinceShow;
};

} // namespace quorvane
