#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace quorvane {

// A change notice without payload.
struct ChangeNotice {
    bool operator==(const ChangeNotice&) const = default;
};

// An asynchronous stream of values, as the calendar sources' `changes()` return it. It buffers
// without limit and never merges values: one value yielded is one value read. The producer
// side (Continuation) may yield from any code path on the main thread; the consumer reads with
// `co_await stream.next()`, which gives nothing once the stream has finished and its buffer
// is read. When the consumer stops (cancel() or dropping the stream) or the producer finishes,
// the termination handler runs, exactly once; a value yielded after that is dropped.
//
// A reading coroutine is resumed from the event loop, never from inside the producer's call.
template<class T>
class AsyncStream {
    struct State {
        std::deque<T> buffer;
        bool finished = false;
        bool terminated = false;
        bool cancelled = false;
        std::coroutine_handle<> waiter;
        bool resumeQueued = false;
        std::function<void()> onTermination;

        void runTermination()
        {
            if (terminated)
                return;
            terminated = true;
            if (auto handler = std::exchange(onTermination, nullptr))
                handler();
        }

        static void wakeWaiter(const std::shared_ptr<State>& state)
        {
            if (!state->waiter || state->resumeQueued)
                return;
            state->resumeQueued = true;
            std::weak_ptr<State> weak = state;
            QTimer::singleShot(0, [weak] {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->resumeQueued = false;
                if (auto handle = std::exchange(self->waiter, nullptr))
                    handle.resume();
            });
        }
    };

public:
    class Continuation {
    public:
        Continuation() = default;

        // Adds a value for the consumer; dropped once the stream has terminated.
        void yield(T value) const
        {
            if (!m_state || m_state->terminated || m_state->finished)
                return;
            m_state->buffer.push_back(std::move(value));
            State::wakeWaiter(m_state);
        }

        // Ends the stream: the consumer reads what is buffered, then the end.
        void finish() const
        {
            if (!m_state || m_state->finished)
                return;
            m_state->finished = true;
            m_state->runTermination();
            State::wakeWaiter(m_state);
        }

        // The handler runs exactly once, when the consumer stops reading or the stream finishes.
        void setOnTermination(std::function<void()> handler) const
        {
            if (!m_state)
                return;
            if (m_state->terminated) {
                if (handler)
                    handler();
                return;
            }
            m_state->onTermination = std::move(handler);
        }

        bool isTerminated() const { return !m_state || m_state->terminated; }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        // g++ 12 may copy an awaiter that co_await receives as a prvalue; the waiting handle
        // lives in the shared state, so a copy resumes the same coroutine.
        NextAwaiter(const NextAwaiter&) = default;
        NextAwaiter& operator=(const NextAwaiter&) = default;
        ~NextAwaiter()
        {
            if (m_state && m_handle && m_state->waiter == m_handle)
                m_state->waiter = nullptr;
        }

        bool await_ready() const noexcept { return !m_state || isReadable(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            m_handle = handle;
            m_state->waiter = handle;
        }
        std::optional<T> await_resume()
        {
            m_handle = nullptr;
            if (!m_state || m_state->cancelled || m_state->buffer.empty())
                return std::nullopt;
            T value = std::move(m_state->buffer.front());
            m_state->buffer.pop_front();
            return value;
        }

    private:
        bool isReadable() const { return !m_state->buffer.empty() || m_state->finished || m_state->cancelled; }
        std::shared_ptr<State> m_state;
        std::coroutine_handle<> m_handle;
    };

    // A new stream and its producer side.
    static std::pair<AsyncStream, Continuation> make()
    {
        auto state = std::make_shared<State>();
        return {AsyncStream(state), Continuation(state)};
    }

    // A stream that is finished at once and delivers nothing.
    static AsyncStream finished()
    {
        auto [stream, continuation] = make();
        continuation.finish();
        return std::move(stream);
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // Waits for the next value; nothing once the stream has ended. co_await the result at once.
    NextAwaiter next() { return NextAwaiter(m_state); }

    // The consumer stops reading: buffered values are dropped and a pending read gets the end.
    void cancel()
    {
        if (!m_state)
            return;
        stopReading(m_state);
    }

    bool isValid() const { return m_state != nullptr; }

    // One stream that carries every value of every input, one for one, as it arrives, and
    // finishes when all inputs have finished (at once without inputs). When its consumer stops,
    // it stops reading every input; an input still to come is dropped unread as it arrives,
    // which lets its producer stop.
    static AsyncStream mergePending(std::vector<QCoro::Task<AsyncStream>> pendingInputs)
    {
        auto [output, continuation] = make();
        if (pendingInputs.empty()) {
            continuation.finish();
            return std::move(output);
        }
        auto merger = std::make_shared<Merger>();
        merger->output = continuation;
        merger->remaining = pendingInputs.size();
        std::weak_ptr<Merger> weakMerger = merger;
        continuation.setOnTermination([weakMerger] {
            if (const auto self = weakMerger.lock())
                self->stop();
        });
        // The inputs are read side by side, each by its own task; nothing here waits for them.
        for (auto& pending : pendingInputs)
            forward(std::move(pending), merger);
        return std::move(output);
    }

    // The same over inputs that are already at hand.
    static AsyncStream merge(std::vector<AsyncStream> inputs)
    {
        std::vector<QCoro::Task<AsyncStream>> pendingInputs;
        pendingInputs.reserve(inputs.size());
        for (auto& input : inputs)
            pendingInputs.push_back(ready(std::move(input)));
        return mergePending(std::move(pendingInputs));
    }

private:
    struct Merger {
        Continuation output;
        bool stopped = false;
        std::vector<std::weak_ptr<State>> inputs;
        size_t remaining = 0;

        void stop()
        {
            stopped = true;
            for (const auto& weakInput : std::exchange(inputs, {})) {
                if (const auto input = weakInput.lock())
                    stopReading(input);
            }
        }
    };

    static QCoro::Task<AsyncStream> ready(AsyncStream stream) { co_return std::move(stream); }

    static QCoro::Task<void> forward(QCoro::Task<AsyncStream> pending, std::shared_ptr<Merger> merger)
    {
        AsyncStream input = co_await std::move(pending);
        if (!merger->stopped && input.m_state) {
            merger->inputs.push_back(input.m_state);
            while (true) {
                std::optional<T> value = co_await input.next();
                if (!value)
                    break;
                merger->output.yield(std::move(*value));
            }
        }
        // Leaving drops the input, which lets its producer stop.
        if (--merger->remaining == 0)
            merger->output.finish();
    }

    static void stopReading(const std::shared_ptr<State>& state)
    {
        state->cancelled = true;
        state->buffer.clear();
        state->runTermination();
        State::wakeWaiter(state);
    }

    explicit AsyncStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

using ChangeStream = AsyncStream<ChangeNotice>;

} // namespace quorvane
