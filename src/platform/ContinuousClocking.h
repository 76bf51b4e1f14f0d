#pragma once

#include "records/CancellationToken.h"

#include <chrono>

#include <qcoro/qcorotask.h>

namespace quorvane {

// A clock that keeps counting while the machine sleeps, for waits measured in elapsed time
// (a periodic check every few minutes) rather than at a wall-clock date. Its instants are only
// comparable with each other.
class ContinuousClocking {
public:
    using Instant = std::chrono::nanoseconds;

    virtual ~ContinuousClocking() = default;

    // The current instant.
    virtual Instant now() const = 0;

    // Completes once the clock has reached `deadline` (at once for one already past), or soon
    // after `cancellation` is cancelled, whichever comes first. Resumes from the event loop;
    // never fails.
    virtual QCoro::Task<void> sleep(Instant deadline, CancellationToken cancellation) = 0;

protected:
    ContinuousClocking() = default;
    ContinuousClocking(const ContinuousClocking&) = default;
    ContinuousClocking& operator=(const ContinuousClocking&) = default;
};

} // namespace quorvane
