#pragma once

#include "providers/RemoteHTTPRequest.h"
#include "providers/RemoteHTTPResponse.h"
#include "providers/URLSessionError.h"

#include <optional>

namespace quorvane {

// What the transport does with one response that may be a redirect. Requests carry bearer
// tokens and token-endpoint secrets, so a redirect never takes them to another origin: the
// Authorization header is dropped when the target's scheme, host or port differs, a body is
// never re-sent to another origin (such a redirect is handed back unfollowed), and a redirect
// from https to anything else is refused outright.
struct HTTPRedirect {
    enum class Action {
        // The response is the final one: not a redirect, or one that is not to be followed.
        deliver,
        // Send `next` in its place.
        follow,
        // The redirect is refused with `failure`.
        fail,
    };

    Action action = Action::deliver;
    RemoteHTTPRequest next;
    std::optional<URLSessionError> failure;

    // The most redirects one request follows before it fails.
    static constexpr int maximumCount = 16;

    static HTTPRedirect plan(const RemoteHTTPRequest& current, const RemoteHTTPResponse& response);

    // Scheme, host and port (the scheme's default when none is written), in lower case.
    static bool sameOrigin(const QUrl& a, const QUrl& b);
};

} // namespace quorvane
