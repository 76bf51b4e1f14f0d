#pragma once

#include "providers/MicrosoftGraphServiceError.h"
#include "records/Error.h"

#include <optional>

namespace quorvane {

// A Graph request that did not give what was asked for. Failures of the transport are not
// wrapped in this: they reach the caller unchanged.
class MicrosoftGraphCalendarClientError : public Error {
public:
    enum class Kind { service, invalidURL, invalidInterval, invalidResponse };

    static MicrosoftGraphCalendarClientError service(MicrosoftGraphServiceError error)
    {
        return MicrosoftGraphCalendarClientError(Kind::service, std::move(error));
    }
    static MicrosoftGraphCalendarClientError invalidURL()
    {
        return MicrosoftGraphCalendarClientError(Kind::invalidURL);
    }
    static MicrosoftGraphCalendarClientError invalidInterval()
    {
        return MicrosoftGraphCalendarClientError(Kind::invalidInterval);
    }
    static MicrosoftGraphCalendarClientError invalidResponse()
    {
        return MicrosoftGraphCalendarClientError(Kind::invalidResponse);
    }

    Kind kind() const { return m_kind; }
    // The payload of the service case.
    const std::optional<MicrosoftGraphServiceError>& serviceError() const { return m_serviceError; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const MicrosoftGraphCalendarClientError& other) const
    {
        return m_kind == other.m_kind && m_serviceError == other.m_serviceError;
    }

private:
    explicit MicrosoftGraphCalendarClientError(Kind kind, std::optional<MicrosoftGraphServiceError> serviceError = {})
        : m_kind(kind), m_serviceError(std::move(serviceError))
    {
    }

    Kind m_kind;
    std::optional<MicrosoftGraphServiceError> m_serviceError;
};

} // namespace quorvane
