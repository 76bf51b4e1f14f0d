#pragma once

#include <optional>
#include <utility>

namespace quorvane::testing {

// The error of type E that `call` throws, or nothing when it returns. Errors of other types
// pass through and fail the test.
template<class E, class Call>
std::optional<E> thrownError(Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace quorvane::testing
