#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace quorvane {

// A first-in-first-out lock for coroutines on the main thread: an object whose operations wait
// (for the keyring, the network) holds it across those waits, so that its operations run one
// after another in the order they were asked for and never interleave. The holder is resumed
// from the event loop, never from inside the previous holder's unlock.
class AsyncMutex {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    // Holds the lock until destroyed; moving hands the hold over.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : m_state(std::move(other.m_state)) {}
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                unlock();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        void unlock()
        {
            const auto state = std::exchange(m_state, nullptr);
            if (!state)
                return;
            if (state->waiters.empty()) {
                state->locked = false;
                return;
            }
            // The lock passes straight to the next in line; it stays taken meanwhile.
            const std::coroutine_handle<> next = state->waiters.front();
            state->waiters.pop_front();
            QTimer::singleShot(0, [next] { next.resume(); });
        }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        LockAwaiter(const LockAwaiter&) = delete;
        LockAwaiter& operator=(const LockAwaiter&) = delete;

        bool await_ready() noexcept
        {
            if (m_state->locked)
                return false;
            m_state->locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        Guard await_resume() { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    // Waits until every earlier holder and waiter is done; co_await the result at once.
    [[nodiscard]] LockAwaiter lock() { return LockAwaiter(m_state); }

    bool isLocked() const { return m_state->locked; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quorvane
