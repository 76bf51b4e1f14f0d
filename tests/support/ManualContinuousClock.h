/*
 * A continuous clock that stands still until advance() adds a step. sleep() parks the calling
 * coroutine on a shared Sleeper, which either advance() or the cancellation token wakes. wake()
 * schedules the resumption with a zero-delay single-shot timer instead of resuming inline.
 * advance() rebuilds the sleeper list on each step and drops those already woken.
 */
#pragma once

#include "platform/ContinuousClocking.h"

#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace quorvane::testing {

// A continuous clock that moves only when a test steps it. Sleepers whose deadline the step
// reaches are resumed from the event loop (drain events afterwards), as are cancelled ones.
class ManualContinuousClock final : public ContinuousClocking {
public:
    Instant now() const override { return m_now; }

    QCoro::Task<void> sleep(Instant deadline, CancellationToken cancellation) override
    {
        ++sleepsStarted;
        // Nothing is registered in this case, so the coroutine never suspends.
        if (cancellation.isCancelled() || deadline <= m_now)
            co_return;
        auto sleeper = std::make_shared<Sleeper>();
        sleeper->deadline = deadline;
        m_sleepers.push_back(sleeper);
        // The registration lives until the coroutine finishes, so cancelling while it is suspended
        // wakes this sleeper.
        const auto registration = cancellation.onCancel([sleeper] { sleeper->wake(); });
        co_await Awaiter{sleeper};
    }

    void advance(std::chrono::nanoseconds step)
    {
        m_now += step;
        std::vector<std::shared_ptr<Sleeper>> waiting;
        for (const auto& sleeper : std::exchange(m_sleepers, {})) {
            // A deadline equal to the new time counts as reached. With the clock at 1 h, a
            // deadline of 1 h + 5 s wakes on advance(5s).
            if (sleeper->deadline <= m_now)
                sleeper->wake();
            else if (!sleeper->woken)
                waiting.push_back(sleeper);
        }
        m_sleepers = std::move(waiting);
    }

    // Sleepers still waiting for their deadline.
    int pendingSleeps() const
    {
        int count = 0;
        for (const auto& sleeper : m_sleepers)
            count += sleeper->woken ? 0 : 1;
        return count;
    }

    int sleepsStarted = 0;

private:
    struct Sleeper {
        Instant deadline{};
        bool woken = false;
        std::coroutine_handle<> waiter;
        // Calling it twice is harmless. If it runs before suspension, waiter is still empty, so
        // nothing is resumed, and await_ready then returns true.
        void wake()
        {
            if (woken)
                return;
            woken = true;
            if (const auto handle = std::exchange(waiter, nullptr))
                QTimer::singleShot(0, [handle] { handle.resume(); });
        }
    };
    struct Awaiter {
        std::shared_ptr<Sleeper> sleeper;
        bool await_ready() const noexcept { return sleeper->woken; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { sleeper->waiter = handle; }
        void await_resume() const noexcept {}
    };

    // The clock starts at one hour, not at zero.
    Instant m_now{std::chrono::hours(1)};
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace quorvane::testing
