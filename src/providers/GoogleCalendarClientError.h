#pragma once

#include "records/Error.h"

#include <QString>

#include <optional>

namespace quorvane {

// A Google request that did not give what was asked for. Failures of the transport are not
// wrapped in this: they reach the caller unchanged.
class GoogleCalendarClientError : public Error {
public:
    enum class Kind { httpFailure, invalidInterval, invalidURL, invalidResponse };

    // A status outside 200-299, with Google's own explanation when the body carried one, and
    // the wait its "retry-after" header asked for, when it gave a plain number of seconds.
    static GoogleCalendarClientError httpFailure(qint64 statusCode, std::optional<QString> message,
                                                 std::optional<double> retryAfter = std::nullopt)
    {
        return GoogleCalendarClientError(Kind::httpFailure, statusCode, std::move(message), retryAfter);
    }
    static GoogleCalendarClientError invalidInterval() { return GoogleCalendarClientError(Kind::invalidInterval); }
    static GoogleCalendarClientError invalidURL() { return GoogleCalendarClientError(Kind::invalidURL); }
    static GoogleCalendarClientError invalidResponse() { return GoogleCalendarClientError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    // The payload of httpFailure; 0 and absent for the other kinds.
    qint64 statusCode() const { return m_statusCode; }
    const std::optional<QString>& providerMessage() const { return m_providerMessage; }
    // Carried for callers; the client itself never retries.
    std::optional<double> retryAfter() const { return m_retryAfter; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const GoogleCalendarClientError& other) const
    {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode
               && m_providerMessage == other.m_providerMessage && m_retryAfter == other.m_retryAfter;
    }

private:
    explicit GoogleCalendarClientError(Kind kind, qint64 statusCode = 0, std::optional<QString> message = std::nullopt,
                                       std::optional<double> retryAfter = std::nullopt)
        : m_kind(kind), m_statusCode(statusCode), m_providerMessage(std::move(message)), m_retryAfter(retryAfter)
    {
    }

    Kind m_kind;
    qint64 m_statusCode;
    std::optional<QString> m_providerMessage;
    std::optional<double> m_retryAfter;
};

} // namespace quorvane
