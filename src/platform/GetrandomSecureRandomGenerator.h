#pragma once

#include "platform/SecureRandomGenerating.h"

namespace quorvane {

// Random bytes from the kernel's getrandom(2), which blocks only until the pool is first
// seeded at boot.
class GetrandomSecureRandomGenerator final : public SecureRandomGenerating {
public:
    int fill(QByteArray& bytes) override;
};

} // namespace quorvane
