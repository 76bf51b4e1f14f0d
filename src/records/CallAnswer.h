#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace quorvane {

// What one awaited call gave: its answer, or the error it failed with.
template<class T>
struct CallAnswer {
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {
template<class T>
struct TaskResult;
template<class T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// Makes one call (a function that starts a task) and turns its failure into an answer, so that
// the caller can look at its own state (still there? still current?) before it deals with the
// failure.
template<class Call>
QCoro::Task<CallAnswer<typename detail::TaskResult<std::invoke_result_t<Call&>>::type>> answerOf(Call call)
{
    CallAnswer<typename detail::TaskResult<std::invoke_result_t<Call&>>::type> answer;
    try {
        answer.value = co_await call();
    } catch (...) {
        answer.error = std::current_exception();
    }
    co_return answer;
}

} // namespace quorvane
