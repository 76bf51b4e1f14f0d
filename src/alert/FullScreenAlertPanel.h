#pragma once

#include <QDeadlineTimer>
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

    void setView(FullScreenMeetingAlertView* view);
    FullScreenMeetingAlertView* view() const { return m_view; }

    bool allowsKeyboardFocus() const { return m_allowsKeyboardFocus; }
    void setAllowsKeyboardFocus(bool allows);

    // Keys typed into the panel within `duration` from now do nothing.
    void holdKeys(std::chrono::milliseconds duration);
    bool areKeysHeld() const;

    std::function<void()> onEscape;
    // Called when the window gains the keyboard.
    std::function<void()> onBecameKey;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    FullScreenMeetingAlertView* m_view = nullptr;
    bool m_allowsKeyboardFocus = false;
    QDeadlineTimer m_keysHeldUntil;
    bool m_watchingKeys = false;
};

} // namespace quorvane
