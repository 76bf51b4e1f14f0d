#pragma once

#include "platform/ApplicationInstanceLockError.h"
#include "platform/ApplicationInstanceLocking.h"
#include "platform/ExistingApplicationActivating.h"

#include <memory>
#include <optional>

namespace quorvane {

// Lets exactly one instance run: takes the lock, or hands over to the instance that holds it.
class ApplicationInstanceGate {
public:
    struct Outcome {
        // Set when this process is the one instance; keep it for as long as the program runs.
        std::shared_ptr<ApplicationInstanceLease> lease;
        // Set when the lock failed for a reason other than another holder and no running
        // instance answered: nothing else will ever show the user a window, so this launch must
        // say why it ends.
        std::optional<ApplicationInstanceLockError> unansweredFailure;
    };

    ApplicationInstanceGate(ApplicationInstanceLocking& lock, ExistingApplicationActivating& activator)
        : m_lock(lock), m_activator(activator)
    {
    }

    Outcome acquireOrActivateExisting();

private:
    ApplicationInstanceLocking& m_lock;
    ExistingApplicationActivating& m_activator;
};

} // namespace quorvane
