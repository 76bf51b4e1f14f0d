#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace quorvane::eds {

// A started GIO-style asynchronous call (one that reports through a GAsyncReadyCallback), to be
// awaited from a coroutine on the main thread. Starting and awaiting are separate so that several
// calls can be in flight at once. The completion arrives from the GLib main context, which the Qt
// event loop runs.
//
// The waiting state lives in shared state, not in the awaiter: g++ 12 may copy an awaiter that
// co_await receives, and a copy must resume the same coroutine.
class GAsyncOperation {
    struct State {
        GAsyncResult* result = nullptr;
        std::coroutine_handle<> waiter;

        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State()
        {
            if (result)
                g_object_unref(result);
        }
    };

public:
    // An owned reference to the completed call's result, for the matching _finish function.
    class Result {
    public:
        explicit Result(GAsyncResult* result) : m_result(result ? G_ASYNC_RESULT(g_object_ref(result)) : nullptr) {}
        Result(const Result& other) : Result(other.m_result) {}
        Result& operator=(const Result&) = delete;
        ~Result()
        {
            if (m_result)
                g_object_unref(m_result);
        }
        GAsyncResult* get() const { return m_result; }

    private:
        GAsyncResult* m_result;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Awaiter(const Awaiter&) = default;
        Awaiter& operator=(const Awaiter&) = default;
        ~Awaiter()
        {
            // A coroutine destroyed while waiting must not be resumed by the completion.
            if (m_state && m_handle && m_state->waiter == m_handle)
                m_state->waiter = nullptr;
        }

        bool await_ready() const noexcept { return m_state->result != nullptr; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            m_handle = handle;
            m_state->waiter = handle;
        }
        Result await_resume()
        {
            m_handle = nullptr;
            return Result(m_state->result);
        }

    private:
        std::shared_ptr<State> m_state;
        std::coroutine_handle<> m_handle;
    };

    // Starts the call: `start(callback, userData)` must pass both to the GIO function.
    template<class Start>
    static GAsyncOperation start(Start&& start)
    {
        auto state = std::make_shared<State>();
        start(&GAsyncOperation::onReady, new std::shared_ptr<State>(state));
        return GAsyncOperation(std::move(state));
    }

    GAsyncOperation() = default;

    // co_await this at once: the completed call's result.
    Awaiter result() const { return Awaiter(m_state); }

private:
    explicit GAsyncOperation(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    static void onReady(GObject*, GAsyncResult* result, gpointer userData)
    {
        auto* holder = static_cast<std::shared_ptr<State>*>(userData);
        const std::shared_ptr<State> state = std::move(*holder);
        delete holder;
        state->result = G_ASYNC_RESULT(g_object_ref(result));
        if (auto handle = std::exchange(state->waiter, nullptr))
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};

// Takes ownership of a GError and frees it at scope end.
class GErrorHolder {
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { g_clear_error(&m_error); }

    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    GError* m_error = nullptr;
};

// An owned reference to a GObject-derived object.
template<class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Adopts a reference the caller already owns.
    static GObjectRef adopt(T* object)
    {
        GObjectRef ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a new reference.
    static GObjectRef retain(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
    GObjectRef(const GObjectRef& other)
        : m_object(other.m_object ? static_cast<T*>(g_object_ref(other.m_object)) : nullptr)
    {
    }
    GObjectRef(GObjectRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectRef()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace quorvane::eds
