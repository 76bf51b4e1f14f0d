#pragma once

#include "providers/RemoteHTTPResponse.h"

#include <QString>

#include <optional>

namespace quorvane {

// What Graph said about a response whose status lies outside 200-299.
struct MicrosoftGraphServiceError {
    // The HTTP status exactly as received.
    qint64 statusCode = 0;
    // Graph's error code and message from the body, trimmed; absent when the body carries none,
    // carries a blank one, or cannot be read.
    std::optional<QString> code{};
    std::optional<QString> message{};
    // Seconds from the "retry-after" header when it is a plain number. Carried for callers; the
    // client itself never retries.
    std::optional<double> retryAfter{};

    static MicrosoftGraphServiceError fromResponse(const RemoteHTTPResponse& response);

    // "Microsoft Graph returned HTTP <status>: <message>", or "... HTTP <status>." without one.
    QString errorDescription() const;

    bool operator==(const MicrosoftGraphServiceError&) const = default;
};

} // namespace quorvane
