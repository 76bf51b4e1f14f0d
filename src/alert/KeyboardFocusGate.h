#pragma once

#include "records/Date.h"
#include "scheduling/AlertTimerScheduling.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Holds one pending keyboard-focus request and makes it once its not-before time has passed.
// Asking is not having: the window manager may refuse the keyboard (focus-stealing prevention)
// while the toolkit still reports the window active, so the request counts as done only when the
// window system confirms the focus. Until then the gate checks again on one-shot timers, waiting
// 0.25 s after the request and doubling up to 5 s, and asks once more at each check for as long
// as its owner allows. Nor is a moment of focus having: where the owner sets a settle time, the
// focus counts only when a check that long after it came finds it still there. Main thread only.
class KeyboardFocusGate final {
public:
    static constexpr std::chrono::milliseconds initialRetryDelay{250};
    static constexpr std::chrono::milliseconds maximumRetryDelay = std::chrono::seconds(5);

    // `hasKeyboardFocus`: whether the window system says the alert has the keyboard now.
    KeyboardFocusGate(AlertTimerScheduling& timerScheduler, std::function<bool()> hasKeyboardFocus);
    ~KeyboardFocusGate();

    KeyboardFocusGate(const KeyboardFocusGate&) = delete;
    KeyboardFocusGate& operator=(const KeyboardFocusGate&) = delete;

    // Written by the owner right before attempt(). The action asks for the keyboard; `repeated`
    // is false for the first request and true for each one after a check found no focus.
    std::optional<Date> activationNotBefore;
    std::function<void(bool repeated)> pendingAction;

    // Set once by the owner. Asked at each check that finds the focus not confirmed: false drops
    // the request for good. Unset, the gate asks again without end.
    std::function<bool()> mayAskAgain;
    // Set once by the owner. While it answers true the window system has not yet put the window
    // on screen: a check then is no refusal and only waits for the next one.
    std::function<bool()> isWindowPending;
    // Set once by the owner; called when an attempt made by the gate's own timer finds the focus
    // confirmed (an attempt the owner makes answers for itself).
    std::function<void()> onConfirmedLater;
    // Set once by the owner. A window manager may hand the window the keyboard for a moment and
    // take it back (to the window that had it, or at another program's request): the focus a
    // check finds counts as confirmed only when a check at least this long after the first one
    // that found it finds it still there. Until then the gate checks again at that time without
    // asking again; a check that finds the focus gone asks again as after a refusal. Zero: the
    // first check that finds the focus confirms it.
    std::chrono::milliseconds settleTime{0};
    // Set once by the owner. Asked before the focus counts as confirmed: false while the window
    // manager has not (yet) named the window active; the gate then checks again on its back-off
    // without asking again. Unset, the focus alone counts.
    std::function<bool()> isNamedActive;
    // Set once by the owner; called when a check finds the focus after none had found it since
    // the request, whether or not it counts as confirmed yet.
    std::function<void()> onFocusArrived;

    // Drops the pending request without making it again, disarms the check and resets the
    // back-off.
    void cancel();
    // Makes the request now if its time has come, or checks the one already made; true when the
    // focus is confirmed at once. Otherwise arms the next check.
    bool attempt();

    std::chrono::milliseconds nextRetryDelay() const { return m_nextRetryDelay; }
    bool hasRetryArmed() const { return static_cast<bool>(m_retryToken); }
    // Whether a request waits for its time or for its confirmation.
    bool isPending() const { return static_cast<bool>(pendingAction); }
    // Whether the pending request has been made and waits for its confirmation.
    bool hasAsked() const { return m_asked && isPending(); }
    // Whether a check found the focus and the gate waits for it to settle.
    bool hasFocusArrived() const { return m_focusArrivedAt.has_value() && isPending(); }

private:
    // A check found the focus: true when it counts as confirmed, which ends the request.
    bool focusFound(Date now);
    void scheduleRetry(Date date);
    void scheduleBackOffRetry(Date now);

    AlertTimerScheduling& m_timerScheduler;
    std::function<bool()> m_hasKeyboardFocus;
    std::unique_ptr<AlertTimerToken> m_retryToken;
    std::chrono::milliseconds m_nextRetryDelay = initialRetryDelay;
    // Whether the pending request has been made at least once.
    bool m_asked = false;
    // When a check first found the focus, unless a later one found it gone.
    std::optional<Date> m_focusArrivedAt;
    // Counts the retries armed and dropped: a timer call already on its way when its retry was
    // cancelled or replaced finds a newer count and does nothing.
    quint64 m_retryGeneration = 0;
    // Lets a retry handler that outlives the gate find out that it is gone.
    std::shared_ptr<KeyboardFocusGate*> m_self;
};

} // namespace quorvane
