#pragma once

#include "records/Error.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quorvane {

// The failure of an operation whose caller cancelled it before it had begun its work.
class CancellationError : public Error {
public:
    QString message() const override { return QStringLiteral("The operation was cancelled."); }
    QString debugDescription() const override { return QStringLiteral("CancellationError"); }
    bool operator==(const CancellationError&) const { return true; }
};

// A cancellation request that the one who started an operation keeps and the operation looks at.
// Coroutines here cannot be cancelled from outside, so a cancellable operation takes a token,
// checks it between its steps and registers a handler for the time it waits. Copies share one
// state; everything runs on the main thread.
class CancellationToken {
    struct State {
        bool cancelled = false;
        quint64 nextHandler = 0;
        std::map<quint64, std::function<void()>> handlers;
    };

public:
    // Removes its handler when it goes out of scope, so a waiter that has finished is not called.
    class Registration {
    public:
        Registration() = default;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        Registration(Registration&& other) noexcept
            : m_state(std::move(other.m_state)), m_handler(std::exchange(other.m_handler, 0))
        {
        }
        Registration& operator=(Registration&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_state = std::move(other.m_state);
                m_handler = std::exchange(other.m_handler, 0);
            }
            return *this;
        }
        ~Registration() { reset(); }

        void reset()
        {
            if (const auto state = m_state.lock())
                state->handlers.erase(m_handler);
            m_state.reset();
        }

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<State> state, quint64 handler) : m_state(std::move(state)), m_handler(handler) {}

        std::weak_ptr<State> m_state;
        quint64 m_handler = 0;
    };

    CancellationToken() : m_state(std::make_shared<State>()) {}

    // Asks the operation to stop. Runs every registered handler once, in the order they were
    // registered; later calls do nothing.
    void cancel() const
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        auto handlers = std::exchange(m_state->handlers, {});
        for (auto& [id, handler] : handlers)
            handler();
    }

    bool isCancelled() const { return m_state->cancelled; }

    // Throws CancellationError once cancel() has been called.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancellationError();
    }

    // Calls `handler` on cancellation for as long as the registration lives; at once when the
    // token is already cancelled.
    [[nodiscard]] Registration onCancel(std::function<void()> handler) const
    {
        if (m_state->cancelled) {
            handler();
            return {};
        }
        const quint64 id = ++m_state->nextHandler;
        m_state->handlers.emplace(id, std::move(handler));
        return Registration(m_state, id);
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace quorvane
