#pragma once

namespace quorvane {

// Proof that this process is the one running instance. The lock is held for as long as the
// lease exists; destroying the last reference releases it.
class ApplicationInstanceLease {
public:
    virtual ~ApplicationInstanceLease() = default;
};

} // namespace quorvane
