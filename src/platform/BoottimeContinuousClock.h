#pragma once

#include "platform/ContinuousClocking.h"

namespace quorvane {

// The continuous clock of Linux: CLOCK_BOOTTIME, which counts the time spent suspended (the
// monotonic clock behind QTimer stops then). A sleep waits on a timerfd with an absolute
// deadline, watched on the main loop, so a deadline that passed during a suspend fires at once
// on resume. Should the kernel refuse the timer, the sleep falls back to a QTimer for the time
// that remains, which only loses the suspended time.
class BoottimeContinuousClock final : public ContinuousClocking {
public:
    Instant now() const override;
    QCoro::Task<void> sleep(Instant deadline, CancellationToken cancellation) override;
};

} // namespace quorvane
