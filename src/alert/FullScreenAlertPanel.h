#pragma once

#include <QDeadlineTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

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

    void setView(FullScreenMeetingAlertView* view);
    FullScreenMeetingAlertView* view() const { return m_view; }

    bool allowsKeyboardFocus() const { return m_allowsKeyboardFocus; }
    void setAllowsKeyboardFocus(bool allows);

    // Keys typed into the panel do nothing for `duration` from the moment it has the keyboard,
    // from now when it has it already: a window manager may grant a request late, and the keys
    // to stop are the ones typed right after the keyboard came. Zero ends any hold.
    void holdKeys(std::chrono::milliseconds duration);
    // Whether a key typed now would do nothing: a hold runs, or waits for the keyboard.
    bool areKeysHeld() const;

    std::function<void()> onEscape;
    // Whether the window system says the panel has the keyboard; without it the toolkit's
    // active window counts.
    std::function<bool()> hasKeyboard;
    // Called when the window gains the keyboard.
    std::function<void()> onBecameKey;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool panelHasKeyboard() const;
    void startKeyHold(std::chrono::milliseconds duration);

    FullScreenMeetingAlertView* m_view = nullptr;
    bool m_allowsKeyboardFocus = false;
    QDeadlineTimer m_keysHeldUntil;
    // A hold that starts when the keyboard arrives.
    std::optional<std::chrono::milliseconds> m_keyHoldAwaitingKeyboard;
    bool m_watchingKeys = false;
};

} // namespace quorvane
