#pragma once

#include <QByteArray>

namespace quorvane {

// The system's cryptographically secure random source.
class SecureRandomGenerating {
public:
    virtual ~SecureRandomGenerating() = default;

    // Fills `bytes` completely. Returns 0, or the source's failure status (an errno value).
    virtual int fill(QByteArray& bytes) = 0;

protected:
    SecureRandomGenerating() = default;
    SecureRandomGenerating(const SecureRandomGenerating&) = default;
    SecureRandomGenerating& operator=(const SecureRandomGenerating&) = default;
};

} // namespace quorvane
