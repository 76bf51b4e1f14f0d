#pragma once

#include "records/AsyncStream.h"

#include <qcoro/qcorotask.h>

namespace quorvane::testing {

// Reads notices until `count` have arrived or the stream ends; answers how many arrived.
inline QCoro::Task<int> readNotices(ChangeStream& stream, int count)
{
    int read = 0;
    while (read < count) {
        // A named result: g++ 12 miscompiles a co_await used directly as a condition.
        const auto notice = co_await stream.next();
        if (!notice)
            break;
        ++read;
    }
    co_return read;
}

} // namespace quorvane::testing
