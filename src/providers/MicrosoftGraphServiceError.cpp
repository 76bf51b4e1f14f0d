/*
 * Turns a failed Graph response into a service error and words it for the user. The status is
 * copied as is, code and message come from Graph's JSON error body when it can be read, and the
 * retry seconds come from the response.
 */
#include "providers/MicrosoftGraphServiceError.h"

#include "providers/MicrosoftGraphWire.h"
#include "providers/RetryAfter.h"
#include "records/Text.h"

namespace quorvane {

using namespace Qt::StringLiterals;

MicrosoftGraphServiceError MicrosoftGraphServiceError::fromResponse(const RemoteHTTPResponse& response)
{
    MicrosoftGraphServiceError error;
    error.statusCode = response.statusCode;
    try {
        const auto envelope = json::decodeFromBytes<graph::GraphErrorEnvelope>(response.data);
        error.code = text::trimmedNonEmpty(envelope.error.code);
        error.message = text::trimmedNonEmpty(envelope.error.message);
    } catch (const JsonDecodingError&) {
        // An unreadable error body leaves code and message absent.
    }
    // Read even when the body could not be decoded, since it does not depend on the body.
    error.retryAfter = retryAfterSeconds(response);
    return error;
}

QString MicrosoftGraphServiceError::errorDescription() const
{
    const QString prefix = u"Microsoft Graph returned HTTP "_s + QString::number(statusCode);
    // Status 429 with message "Too many requests" gives "Microsoft Graph returned HTTP 429: Too
    // many requests"; without a message it gives "Microsoft Graph returned HTTP 429.".
    if (message && !message->isEmpty())
        return prefix + u": "_s + *message;
    return prefix + u'.';
}

} // namespace quorvane
