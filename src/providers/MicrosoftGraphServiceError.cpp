#include "providers/MicrosoftGraphServiceError.h"

#include "providers/MicrosoftGraphWire.h"
#include "providers/PosixNumber.h"
#include "records/Text.h"

#include <cmath>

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
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        if (it.key().compare("retry-after"_L1, Qt::CaseInsensitive) != 0)
            continue;
        // Only a plain number of seconds; an HTTP date, or a number with blanks around it, is
        // no hint. Infinities and NaN are no plain numbers either and would poison a caller's
        // waiting time.
        if (const auto seconds = posixDouble(it.value()); seconds && std::isfinite(*seconds))
            error.retryAfter = *seconds;
        break;
    }
    return error;
}

QString MicrosoftGraphServiceError::errorDescription() const
{
    const QString prefix = u"Microsoft Graph returned HTTP "_s + QString::number(statusCode);
    if (message && !message->isEmpty())
        return prefix + u": "_s + *message;
    return prefix + u'.';
}

} // namespace quorvane
