/*
 * Turns each error kind into a user-facing sentence and into a debug text. `httpFailure` is the
 * only kind whose texts carry values.
 */
#include "providers/GoogleCalendarClientError.h"

namespace quorvane {

QString GoogleCalendarClientError::message() const
{
    // Example: status 404 with the message "Not Found" gives "Google Calendar returned HTTP 404:
    // Not Found". Without a message it gives "Google Calendar returned HTTP 404."
    switch (m_kind) {
    case Kind::httpFailure:
        // Google's own sentence carries its punctuation; no full stop is added after it.
        if (m_providerMessage)
            return QStringLiteral("Google Calendar returned HTTP ") + QString::number(m_statusCode)
                   + QStringLiteral(": ") + *m_providerMessage;
        return QStringLiteral("Google Calendar returned HTTP ") + QString::number(m_statusCode) + QLatin1Char('.');
    case Kind::invalidInterval:
        return QStringLiteral("The Google Calendar time range is invalid.");
    case Kind::invalidURL:
        return QStringLiteral("A Google Calendar URL could not be constructed.");
    case Kind::invalidResponse:
        return QStringLiteral("Google Calendar returned data that Quorvane could not read.");
    }
    // Reached only for a `Kind` value outside the four enumerators, which gets an empty message.
    return {};
}

QString GoogleCalendarClientError::debugDescription() const
{
    switch (m_kind) {
    case Kind::httpFailure:
        // The provider message is quoted and an absent one prints as nil. `retryAfter` appears in
        // neither text.
        return QStringLiteral("GoogleCalendarClientError.httpFailure(statusCode: %1, message: %2)")
            .arg(m_statusCode)
            .arg(m_providerMessage ? QLatin1Char('"') + *m_providerMessage + QLatin1Char('"') : QStringLiteral("nil"));
    case Kind::invalidInterval:
        return QStringLiteral("GoogleCalendarClientError.invalidInterval");
    case Kind::invalidURL:
        return QStringLiteral("GoogleCalendarClientError.invalidURL");
    case Kind::invalidResponse:
        return QStringLiteral("GoogleCalendarClientError.invalidResponse");
    }
    // The fallback for a `Kind` value outside the enumerators.
    return QStringLiteral("GoogleCalendarClientError");
}

} // namespace quorvane
