/*
 * Turns each error case into an English message for the user and a short debug name. The
 * provider's display name goes into the two cases that are built with one.
 */
#include "records/RemoteCalendarCoordinatorError.h"

namespace quorvane {

QString providerDisplayName(RemoteCalendarProviderKind provider)
{
    // A value that matches neither case falls through to the empty string after the switch.
    switch (provider) {
    case RemoteCalendarProviderKind::google:
        return QStringLiteral("Google Calendar");
    case RemoteCalendarProviderKind::microsoft:
        return QStringLiteral("Outlook Calendar");
    }
    return {};
}

QString RemoteCalendarCoordinatorError::errorDescription() const
{
    // Empty when no provider is held. Only missingClientID and reauthenticationRequired are built
    // with one, so only their messages use it.
    const QString provider = m_provider ? providerDisplayName(*m_provider) : QString();
    switch (m_kind) {
    case Kind::missingClientID:
        return QStringLiteral("A ") + provider + QStringLiteral(" OAuth client ID is required before connecting.");
    case Kind::reauthenticationRequired:
        return provider + QStringLiteral(" access expired. Reconnect the account.");
    case Kind::missingRefreshToken:
        return QStringLiteral(
            "The provider did not grant offline access. Reconnect and approve all requested permissions.");
    case Kind::accountNotFound:
        return QStringLiteral("That calendar account is no longer connected.");
    }
    return {};
}

QString RemoteCalendarCoordinatorError::debugDescription() const
{
    // Indexed by the enumerator's value, so the names must stay in the order Kind declares them.
    // For example, accountNotFound has value 3 and picks the fourth name.
    static constexpr const char* names[] = {"missingClientID", "reauthenticationRequired", "missingRefreshToken",
                                            "accountNotFound"};
    QString text = QStringLiteral("RemoteCalendarCoordinatorError.") + QLatin1String(names[static_cast<int>(m_kind)]);
    // Cases that hold a provider get its raw value appended in parentheses after the case name.
    if (m_provider)
        text += QLatin1Char('(') + rawValue(*m_provider) + QLatin1Char(')');
    return text;
}

} // namespace quorvane
