#pragma once

#include "platform/ApplicationInstanceLease.h"

#include <memory>

namespace quorvane {

// Takes the single-instance lock.
class ApplicationInstanceLocking {
public:
    virtual ~ApplicationInstanceLocking() = default;

    // A lease when the lock is now ours; nothing when another process holds it. Throws
    // ApplicationInstanceLockError when the lock cannot be taken for any other reason.
    virtual std::shared_ptr<ApplicationInstanceLease> acquire() = 0;
};

} // namespace quorvane
