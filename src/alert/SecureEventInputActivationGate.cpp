/*
 * Runs the single pending action once its not-before time has passed and secure input is off,
 * otherwise arming one timer retry at a time through the scheduler. attempt() is both the owner's
 * entry point and what each retry timer calls back into; cancel() and a successful run tear down
 * the same state. A generation counter and a shared self-pointer, cleared in the destructor, let
 * stale or orphaned timer callbacks return without touching the gate.
 */
#include "alert/SecureEventInputActivationGate.h"

#include <algorithm>
#include <utility>

namespace quorvane {

SecureEventInputActivationGate::SecureEventInputActivationGate(AlertTimerScheduling& timerScheduler,
                                                               std::function<bool()> isSecureEventInputEnabled)
    : m_timerScheduler(timerScheduler), m_isSecureEventInputEnabled(std::move(isSecureEventInputEnabled)),
      m_self(std::make_shared<SecureEventInputActivationGate*>(this))
{
}

SecureEventInputActivationGate::~SecureEventInputActivationGate()
{
    *m_self = nullptr;
}

void SecureEventInputActivationGate::cancel()
{
    // Bumping the generation first makes any timer callback already queued find a newer count and
    // return.
    ++m_retryGeneration;
    if (m_retryToken) {
        m_retryToken->cancel();
        m_retryToken.reset();
    }
    activationNotBefore.reset();
    pendingAction = nullptr;
    m_nextRetryDelay = initialRetryDelay;
}

bool SecureEventInputActivationGate::attempt()
{
    if (!pendingAction)
        return false;
    const Date now = m_timerScheduler.now();
    if (activationNotBefore && *activationNotBefore > now) {
        // Waiting for the not-before time is no refusal: the back-off stays as it is.
        scheduleRetry(*activationNotBefore);
        return false;
    }
    if (m_isSecureEventInputEnabled()) {
        scheduleRetry(now.addingTimeInterval(m_nextRetryDelay));
        // Back-off doubles after each refusal, capped at the maximum: 250, 500, 1000, 2000, 4000,
        // then 5000 ms.
        m_nextRetryDelay = std::min(2 * m_nextRetryDelay, maximumRetryDelay);
        return false;
    }
    ++m_retryGeneration;
    if (m_retryToken) {
        m_retryToken->cancel();
        m_retryToken.reset();
    }
    activationNotBefore.reset();
    // The action is taken out before it runs, so an action that calls attempt() again finds
    // nothing pending and cannot run twice.
    auto action = std::exchange(pendingAction, nullptr);
    m_nextRetryDelay = initialRetryDelay;
    action();
    return true;
}

void SecureEventInputActivationGate::scheduleRetry(Date date)
{
    if (m_retryToken)
        m_retryToken->cancel();
    const quint64 generation = ++m_retryGeneration;
    std::weak_ptr<SecureEventInputActivationGate*> weakSelf = m_self;
    m_retryToken = m_timerScheduler.schedule(date, [weakSelf, generation] {
        const auto self = weakSelf.lock();
        if (!self || !*self || (*self)->m_retryGeneration != generation)
            return;
        SecureEventInputActivationGate* gate = *self;
        // Reset before attempt() so hasRetryArmed() reports false unless that attempt arms a new
        // retry.
        gate->m_retryToken.reset();
        gate->attempt();
    });
}

} // namespace quorvane
