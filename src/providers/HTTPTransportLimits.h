#pragma once

#include "records/Date.h"

#include <QtGlobal>

#include <chrono>
#include <cmath>

namespace quorvane {

// What one request may take from a server, whatever the server sends. Every answer of the
// calendar providers is far below each limit; a server that goes past one gets a typed failure
// rather than the program's memory or an open connection for ever.
struct HTTPTransportLimits {
    // The response body as read, after the network layer has decompressed it. Nothing past it
    // is kept.
    static constexpr qsizetype maximumBodySize = 16 * 1024 * 1024;
    // What the network layer may read ahead of the transport for one response. It reads in a
    // thread of its own and would otherwise queue whatever the server sends until a refusal of
    // the body reaches it; bounded, it waits until the transport has taken what it read.
    static constexpr qint64 readBufferSize = 1024 * 1024;
    // The response's header fields together, each counted as "name: value" with its line end.
    static constexpr qsizetype maximumHeaderBlockSize = 64 * 1024;
    // A request's time-out is an idle limit that every byte restarts; the whole request,
    // redirects included, also ends this many time-outs after it began ...
    static constexpr int deadlineFactor = 5;
    // ... and never later than this, a request without a time-out included.
    static constexpr std::chrono::milliseconds maximumDeadline = std::chrono::minutes(5);

    // The overall deadline of a request whose idle time-out is `timeoutInterval` (no time-out
    // when it is not above zero).
    static std::chrono::milliseconds deadline(Seconds timeoutInterval)
    {
        const double limit = static_cast<double>(maximumDeadline.count());
        const double milliseconds = std::ceil(timeoutInterval.count() * deadlineFactor * 1000.0);
        if (!(milliseconds > 0.0) || !(milliseconds < limit))
            return maximumDeadline;
        return std::chrono::milliseconds(static_cast<qint64>(milliseconds));
    }
};

} // namespace quorvane
