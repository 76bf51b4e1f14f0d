#include "providers/RetryAfter.h"

#include "providers/PosixNumber.h"

#include <cmath>

namespace quorvane {

using namespace Qt::StringLiterals;

std::optional<double> retryAfterSeconds(const RemoteHTTPResponse& response)
{
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        if (it.key().compare("retry-after"_L1, Qt::CaseInsensitive) != 0)
            continue;
        // Infinities and NaN are no plain numbers either and would poison a caller's waiting time.
        if (const auto seconds = posixDouble(it.value()); seconds && std::isfinite(*seconds))
            return seconds;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quorvane
