#pragma once

#include "providers/RemoteHTTPRequest.h"
#include "providers/RemoteHTTPResponse.h"

#include <qcoro/qcorotask.h>

namespace quorvane {

// The one way the program talks HTTP to the calendar providers. `send` performs one prepared
// request and hands back what came back; it judges nothing, so a 401, 404 or 500 is returned
// like a 200. Failures: RemoteHTTPError::nonHTTPResponse, or the session's URLSessionError.
// Implementations are shared by all their users and let requests overlap.
class RemoteHTTPTransport {
public:
    virtual ~RemoteHTTPTransport() = default;

    virtual QCoro::Task<RemoteHTTPResponse> send(RemoteHTTPRequest request) = 0;
};

} // namespace quorvane
