/*
 * Turns a URLSessionError into text. There is a user-facing sentence per kind, and a diagnostic
 * name that also carries the network layer's detail.
 */
#include "providers/URLSessionError.h"

namespace quorvane {

// The detail is left out here, so what the user reads depends only on the kind.
QString URLSessionError::message() const
{
    switch (m_kind) {
    case Kind::timedOut:
        return QStringLiteral("The request timed out.");
    case Kind::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Kind::badURL:
        return QStringLiteral("The request's address is not a valid URL.");
    case Kind::unsupportedURL:
        return QStringLiteral("The request's address is not supported.");
    case Kind::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Kind::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Kind::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Kind::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case Kind::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Kind::badServerResponse:
        return QStringLiteral("The server returned a response that could not be read.");
    case Kind::httpTooManyRedirects:
        return QStringLiteral("The server redirected the request too many times.");
    case Kind::insecureRedirect:
        return QStringLiteral("The server redirected a secure request to an insecure address.");
    case Kind::resourceUnavailable:
        return QStringLiteral("The requested resource is not available.");
    case Kind::invalidHeaderField:
        return QStringLiteral("The request has a header field that cannot be sent.");
    case Kind::dataLengthExceedsMaximum:
        return QStringLiteral("The server's response is larger than Quorvane accepts.");
    case Kind::cannotDecodeContentData:
        return QStringLiteral("The server's response could not be decompressed.");
    case Kind::unknown:
        return QStringLiteral("A network error occurred.");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString URLSessionError::debugDescription() const
{
    // Indexed by the enumerator's integer value, so this list must keep the exact order and count
    // of Kind: adding or moving a kind without the matching entry here names the wrong kind or
    // reads past the end.
    static const char* const names[] = {
        "timedOut",
        "cancelled",
        "badURL",
        "unsupportedURL",
        "cannotFindHost",
        "cannotConnectToHost",
        "networkConnectionLost",
        "notConnectedToInternet",
        "secureConnectionFailed",
        "badServerResponse",
        "httpTooManyRedirects",
        "insecureRedirect",
        "resourceUnavailable",
        "invalidHeaderField",
        "dataLengthExceedsMaximum",
        "cannotDecodeContentData",
        "unknown",
    };
    QString description = QStringLiteral("URLSessionError.") + QLatin1String(names[static_cast<int>(m_kind)]);
    // The detail is appended only when present: kind timedOut with detail "x" gives
    // "URLSessionError.timedOut (x)", and without a detail just "URLSessionError.timedOut".
    if (!m_detail.isEmpty())
        description += QStringLiteral(" (") + m_detail + QLatin1Char(')');
    return description;
}

} // namespace quorvane
