/*
 * Gives the user-facing text and the diagnostic text for each kind of client error. The service
 * kind takes its user text from the Graph service error it carries; the other kinds have fixed
 * wording.
 */
#include "providers/MicrosoftGraphCalendarClientError.h"

namespace quorvane {

QString MicrosoftGraphCalendarClientError::message() const
{
    switch (m_kind) {
    case Kind::service:
        // Without a service payload the message is empty, not a fixed text.
        return m_serviceError ? m_serviceError->errorDescription() : QString();
    case Kind::invalidURL:
        return QStringLiteral("A Microsoft Graph request URL could not be constructed.");
    case Kind::invalidInterval:
        return QStringLiteral("The Microsoft Graph calendar interval must end after it starts.");
    case Kind::invalidResponse:
        return QStringLiteral("Microsoft Graph returned calendar data that Quorvane could not read.");
    }
    // Reached only for a value outside the enumeration, since the switch returns for each named
    // kind.
    return {};
}

QString MicrosoftGraphCalendarClientError::debugDescription() const
{
    switch (m_kind) {
    case Kind::service: {
        const auto& e = *m_serviceError;
        // An absent code, message or retry-after is written as "nil". For example:
        // "...(statusCode: 503, code: nil, message: nil, retryAfter: 120)".
        return QStringLiteral("MicrosoftGraphCalendarClientError.service(statusCode: %1, code: %2, message: %3, "
                              "retryAfter: %4)")
            .arg(QString::number(e.statusCode), e.code.value_or(QStringLiteral("nil")),
                 e.message.value_or(QStringLiteral("nil")),
                 e.retryAfter ? QString::number(*e.retryAfter) : QStringLiteral("nil"));
    }
    case Kind::invalidURL:
        return QStringLiteral("MicrosoftGraphCalendarClientError.invalidURL");
    case Kind::invalidInterval:
        return QStringLiteral("MicrosoftGraphCalendarClientError.invalidInterval");
    case Kind::invalidResponse:
        return QStringLiteral("MicrosoftGraphCalendarClientError.invalidResponse");
    }
    return QStringLiteral("MicrosoftGraphCalendarClientError");
}

} // namespace quorvane
