#pragma once

#include "platform/SecureRandomGenerating.h"

#include <QByteArray>

#include <deque>

namespace quorvane::testing {

// Hands out scripted bytes (then a repeating counter pattern), or fails with a status on cue.
class FakeSecureRandom final : public SecureRandomGenerating {
public:
    // The next fills take their bytes from these, one script per fill.
    std::deque<QByteArray> scripted;
    // The fill with this number (counted from 1) fails with `failureStatus`.
    int failingFill = 0;
    int failureStatus = 5;
    int fills = 0;

    int fill(QByteArray& bytes) override
    {
        ++fills;
        if (fills == failingFill)
            return failureStatus;
        if (!scripted.empty()) {
            bytes = scripted.front().leftJustified(bytes.size(), '\0', true);
            scripted.pop_front();
            return 0;
        }
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((fills * 37 + i * 11) & 0xFF);
        return 0;
    }
};

} // namespace quorvane::testing
