#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace quorvane::testing {

template<class T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<>
struct TaskOutcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template<class T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs the event loop until `predicate` holds or the deadline passes; returns whether it held.
template<class Predicate>
bool processEventsUntil(Predicate predicate, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    // Sleeps in the event loop until something happens; the ticking timer only makes sure the
    // deadline is looked at.
    QTimer tick;
    tick.start(10);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until the coroutine completes, then returns its value or rethrows its
// error. A coroutine that does not complete in time fails the test with an exception. The
// default bound is only there to end a test that hangs: a loaded two-core machine running the
// sanitized build takes several times as long as a quiet one for the same work.
template<class T>
T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    captureOutcome(std::move(task), outcome);
    if (!processEventsUntil([&] { return outcome->done; }, timeoutMs))
        throw std::runtime_error("coroutine did not complete in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Lets queued work (stream wake-ups, zero-delay timers) run.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace quorvane::testing
