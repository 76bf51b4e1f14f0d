#pragma once

#include "records/Date.h"
#include "scheduling/AlertTimerScheduling.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Holds one pending keyboard-focus action and runs it once two things hold: its not-before time
// has passed and secure keyboard input is off. Until then it retries on one-shot timers, waiting
// 0.25 s after the first refusal and doubling up to 5 s. Main thread only.
class SecureEventInputActivationGate final {
public:
    static constexpr std::chrono::milliseconds initialRetryDelay{250};
    static constexpr std::chrono::milliseconds maximumRetryDelay = std::chrono::seconds(5);

    SecureEventInputActivationGate(AlertTimerScheduling& timerScheduler, std::function<bool()> isSecureEventInputEnabled);
    ~SecureEventInputActivationGate();

    SecureEventInputActivationGate(const SecureEventInputActivationGate&) = delete;
    SecureEventInputActivationGate& operator=(const SecureEventInputActivationGate&) = delete;

    // Written by the owner right before attempt().
    std::optional<Date> activationNotBefore;
    std::function<void()> pendingAction;

    // Drops the pending action without running it, disarms the retry and resets the back-off.
    void cancel();
    // Runs the pending action now if allowed; true when it ran. Otherwise arms a retry.
    bool attempt();

    std::chrono::milliseconds nextRetryDelay() const { return m_nextRetryDelay; }
    bool hasRetryArmed() const { return static_cast<bool>(m_retryToken); }

private:
    void scheduleRetry(Date date);

    AlertTimerScheduling& m_timerScheduler;
    std::function<bool()> m_isSecureEventInputEnabled;
    std::unique_ptr<AlertTimerToken> m_retryToken;
    std::chrono::milliseconds m_nextRetryDelay = initialRetryDelay;
    // Counts the retries armed and dropped: a timer call already on its way when its retry was
    // cancelled or replaced finds a newer count and does nothing.
    quint64 m_retryGeneration = 0;
    // Lets a retry handler that outlives the gate find out that it is gone.
    std::shared_ptr<SecureEventInputActivationGate*> m_self;
};

} // namespace quorvane
