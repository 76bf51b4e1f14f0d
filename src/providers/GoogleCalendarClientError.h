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

    // A status outside 200-299, with Google's own explanation when the body carried one.
    static GoogleCalendarClientError httpFailure(qint64 statusCode, std::optional<QString> message)
    {
        return GoogleCalendarClientError(Kind::httpFailure, statusCode, std::move(message));
    }
    static GoogleCalendarClientError invalidInterval() { return GoogleCalendarClientError(Kind::invalidInterval); }
    static GoogleCalendarClientError invalidURL() { return GoogleCalendarClientError(Kind::invalidURL); }
    static GoogleCalendarClientError invalidResponse() { return GoogleCalendarClientError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    // The payload of httpFailure; 0 and absent for the other kinds.
    qint64 statusCode() const { return m_statusCode; }
    const std::optional<QString>& providerMessage() const { return m_providerMessage; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const GoogleCalendarClientError& other) const
    {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode
               && m_providerMessage == other.m_providerMessage;
    }

private:
    explicit GoogleCalendarClientError(Kind kind, qint64 statusCode = 0, std::optional<QString> message = std::nullopt)
        : m_kind(kind), m_statusCode(statusCode), m_providerMessage(std::move(message)) {}

    Kind m_kind;
    qint64 m_statusCode;
    std::optional<QString> m_providerMessage;
};

} // namespace quorvane
