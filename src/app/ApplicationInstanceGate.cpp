/*
 * Takes the single-instance lock or wakes the running instance. A lock error is reported only when
 * no instance answers.
 */
#include "app/ApplicationInstanceGate.h"

namespace quorvane {

ApplicationInstanceGate::Outcome ApplicationInstanceGate::acquireOrActivateExisting()
{
    std::optional<ApplicationInstanceLockError> failure;
    try {
        if (auto lease = m_lock.acquire())
            return {std::move(lease), std::nullopt};
    } catch (const ApplicationInstanceLockError& error) {
        failure = error;
    }
    // Asked after a lock error too, so an answer hides that error.
    const bool answered = m_activator.activateExisting();
    if (failure && !answered)
        return {nullptr, failure};
    return {};
}

} // namespace quorvane
