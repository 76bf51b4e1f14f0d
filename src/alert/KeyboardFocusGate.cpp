#include "alert/KeyboardFocusGate.h"

#include <algorithm>
#include <utility>

namespace quorvane {

KeyboardFocusGate::KeyboardFocusGate(AlertTimerScheduling& timerScheduler, std::function<bool()> hasKeyboardFocus)
    : m_timerScheduler(timerScheduler), m_hasKeyboardFocus(std::move(hasKeyboardFocus)),
      m_self(std::make_shared<KeyboardFocusGate*>(this))
{
}

KeyboardFocusGate::~KeyboardFocusGate()
{
    *m_self = nullptr;
}

void KeyboardFocusGate::cancel()
{
    ++m_retryGeneration;
    if (m_retryToken) {
        m_retryToken->cancel();
        m_retryToken.reset();
    }
    activationNotBefore.reset();
    pendingAction = nullptr;
    m_asked = false;
    m_focusArrivedAt.reset();
    m_nextRetryDelay = initialRetryDelay;
}

bool KeyboardFocusGate::attempt()
{
    if (!pendingAction)
        return false;
    const Date now = m_timerScheduler.now();
    if (activationNotBefore && *activationNotBefore > now) {
        // Waiting for the not-before time is no refusal: the back-off stays as it is.
        scheduleRetry(*activationNotBefore);
        return false;
    }
    const bool repeated = m_asked;
    if (repeated) {
        if (m_hasKeyboardFocus())
            return focusFound(now);
        // Focus that came and went was the window manager's moment, not the keyboard.
        m_focusArrivedAt.reset();
        if (isWindowPending && isWindowPending()) {
            scheduleRetry(now.addingTimeInterval(m_nextRetryDelay));
            return false;
        }
        if (mayAskAgain && !mayAskAgain()) {
            cancel();
            return false;
        }
    }
    m_asked = true;
    const quint64 generation = ++m_retryGeneration;
    // The action stays pending: it is made again at the next check that finds no focus.
    auto action = pendingAction;
    action(repeated);
    if (generation != m_retryGeneration || !pendingAction)
        return false; // the action ended or replaced the request
    if (m_hasKeyboardFocus())
        return focusFound(now);
    scheduleBackOffRetry(now);
    return false;
}

bool KeyboardFocusGate::focusFound(Date now)
{
    if (!m_focusArrivedAt) {
        m_focusArrivedAt = now;
        if (onFocusArrived) {
            const quint64 generation = m_retryGeneration;
            onFocusArrived();
            if (generation != m_retryGeneration || !pendingAction)
                return false; // the owner ended or replaced the request
        }
    }
    // Until the settle time has passed, the window manager may still take the focus back; the
    // window has the keyboard meanwhile, so asking again would only disturb it.
    const Date settled = m_focusArrivedAt->addingTimeInterval(settleTime);
    if (settled > now) {
        scheduleRetry(settled);
        return false;
    }
    if (isNamedActive && !isNamedActive()) {
        scheduleBackOffRetry(now);
        return false;
    }
    cancel();
    return true;
}

void KeyboardFocusGate::scheduleBackOffRetry(Date now)
{
    scheduleRetry(now.addingTimeInterval(m_nextRetryDelay));
    m_nextRetryDelay = std::min(2 * m_nextRetryDelay, maximumRetryDelay);
}

void KeyboardFocusGate::scheduleRetry(Date date)
{
    if (m_retryToken)
        m_retryToken->cancel();
    const quint64 generation = ++m_retryGeneration;
    std::weak_ptr<KeyboardFocusGate*> weakSelf = m_self;
    m_retryToken = m_timerScheduler.schedule(date, [weakSelf, generation] {
        const auto self = weakSelf.lock();
        if (!self || !*self || (*self)->m_retryGeneration != generation)
            return;
        KeyboardFocusGate* gate = *self;
        gate->m_retryToken.reset();
        // No caller waits for this attempt's answer: the owner hears of a success.
        if (gate->attempt() && gate->onConfirmedLater)
            gate->onConfirmedLater();
    });
}

} // namespace quorvane
