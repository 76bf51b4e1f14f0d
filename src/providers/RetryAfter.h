#pragma once

#include "providers/RemoteHTTPResponse.h"

#include <optional>

namespace quorvane {

// The seconds of a response's "retry-after" header when it is a plain, finite number: the wait
// a provider asks for before the next request. An HTTP date, or a number with blanks around it,
// is no hint.
std::optional<double> retryAfterSeconds(const RemoteHTTPResponse& response);

} // namespace quorvane
