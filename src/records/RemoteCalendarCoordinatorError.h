#pragma once

#include "records/Error.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QString>

#include <optional>

namespace quorvane {

// The provider's name as the user knows it: "Google Calendar" or "Outlook Calendar".
QString providerDisplayName(RemoteCalendarProviderKind provider);

// The errors of the connected calendar accounts. A backend fails with reauthenticationRequired
// whenever its account has to be signed in again; the calendar sources recognise that case and
// mark the account as needing reconnection.
class RemoteCalendarCoordinatorError : public Error {
public:
    enum class Kind { missingClientID, reauthenticationRequired, missingRefreshToken, accountNotFound };

    static RemoteCalendarCoordinatorError missingClientID(RemoteCalendarProviderKind provider)
    {
        return {Kind::missingClientID, provider};
    }
    static RemoteCalendarCoordinatorError reauthenticationRequired(RemoteCalendarProviderKind provider)
    {
        return {Kind::reauthenticationRequired, provider};
    }
    static RemoteCalendarCoordinatorError missingRefreshToken() { return {Kind::missingRefreshToken, std::nullopt}; }
    static RemoteCalendarCoordinatorError accountNotFound() { return {Kind::accountNotFound, std::nullopt}; }

    Kind kind() const { return m_kind; }
    // The provider of missingClientID and reauthenticationRequired; nothing for the other cases.
    std::optional<RemoteCalendarProviderKind> provider() const { return m_provider; }

    // The fixed English message of the case, shown to the user as it stands; never empty.
    QString errorDescription() const;
    QString message() const override { return errorDescription(); }
    QString debugDescription() const override;

    bool operator==(const RemoteCalendarCoordinatorError&) const = default;

private:
    RemoteCalendarCoordinatorError(Kind kind, std::optional<RemoteCalendarProviderKind> provider)
        : m_kind(kind), m_provider(provider)
    {
    }

    Kind m_kind;
    std::optional<RemoteCalendarProviderKind> m_provider;
};

} // namespace quorvane
