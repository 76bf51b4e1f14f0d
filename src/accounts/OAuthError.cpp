/*
 * Builds OAuthError values through named constructors that each fill only the fields their case
 * uses, and turns every kind into a fixed English sentence. errorDescription switches on the kind
 * and splices in the code, description, status or scope list where the case carries them;
 * debugDescription prefixes that sentence with the case name. Fields a constructor leaves alone
 * keep their defaults (no code, no description, status 0, empty scope list), and operator==
 * compares those defaults too, so two errors of one kind built with the same arguments are equal.
 */
#include "accounts/OAuthError.h"

namespace quorvane {

OAuthError OAuthError::accessDenied(std::optional<QString> description)
{
    OAuthError error(Kind::accessDenied);
    error.m_description = std::move(description);
    return error;
}

OAuthError OAuthError::providerError(QString code, std::optional<QString> description)
{
    OAuthError error(Kind::providerError);
    error.m_code = std::move(code);
    error.m_description = std::move(description);
    return error;
}

OAuthError OAuthError::missingRequiredScopes(QStringList scopes)
{
    OAuthError error(Kind::missingRequiredScopes);
    error.m_scopes = std::move(scopes);
    return error;
}

OAuthError OAuthError::tokenExchangeFailed(qint64 status, std::optional<QString> code,
                                           std::optional<QString> description)
{
    OAuthError error(Kind::tokenExchangeFailed);
    error.m_status = status;
    error.m_code = std::move(code);
    error.m_description = std::move(description);
    return error;
}

// The revocation message goes into the description field, so description() returns it and
// errorDescription prints it after the status.
OAuthError OAuthError::tokenRevocationFailed(qint64 status, std::optional<QString> message)
{
    OAuthError error(Kind::tokenRevocationFailed);
    error.m_status = status;
    error.m_description = std::move(message);
    return error;
}

// The 32-bit keyring or random-source status is widened into the same 64-bit field that token
// cases use for HTTP statuses.
OAuthError OAuthError::keychain(qint32 status)
{
    OAuthError error(Kind::keychain);
    error.m_status = status;
    return error;
}

QString OAuthError::errorDescription() const
{
    // Formatted once for every kind, though only the token and keychain cases put it into their
    // text.
    const QString status = QString::number(m_status);
    switch (m_kind) {
    case Kind::accessDenied:
        // The provider's own description, when present, replaces the fixed sentence entirely.
        return m_description ? *m_description : QStringLiteral("Calendar access was not granted.");
    case Kind::providerError:
        // Code "invalid_scope" with description "Bad scope" gives "Sign-in failed (invalid_scope):
        // Bad scope"; without a description, "Sign-in failed (invalid_scope)." An absent code
        // leaves the parentheses empty.
        if (m_description)
            return QStringLiteral("Sign-in failed (") + m_code.value_or(QString()) + QStringLiteral("): ")
                   + *m_description;
        return QStringLiteral("Sign-in failed (") + m_code.value_or(QString()) + QStringLiteral(").");
    case Kind::missingRequiredScopes:
        // Scopes appear in the order the list holds them, joined by ", ".
        return QStringLiteral("The calendar provider did not grant the required read-only permissions (")
               + m_scopes.join(QStringLiteral(", "))
               + QStringLiteral("). Reconnect and approve every requested permission.");
    case Kind::tokenExchangeFailed: {
        // Status 400, code "invalid_grant", no description gives "Token request failed with HTTP
        // 400 (invalid_grant)."; with description "expired" it gives "... (invalid_grant):
        // expired" with no final period.
        QString text = QStringLiteral("Token request failed with HTTP ") + status;
        if (m_code)
            text += QStringLiteral(" (") + *m_code + QLatin1Char(')');
        if (m_description)
            return text + QStringLiteral(": ") + *m_description;
        return text + QLatin1Char('.');
    }
    case Kind::tokenRevocationFailed:
        if (m_description)
            return QStringLiteral("Token revocation failed with HTTP ") + status + QStringLiteral(": ")
                   + *m_description;
        return QStringLiteral("Token revocation failed with HTTP ") + status + QLatin1Char('.');
    case Kind::keychain:
        return QStringLiteral("The system keyring operation failed (") + status + QStringLiteral(").");
    case Kind::invalidClientID:
        return QStringLiteral("Enter a valid OAuth client ID before connecting this calendar provider.");
    case Kind::unableToListen:
        return QStringLiteral("Quorvane could not start its temporary local sign-in callback.");
    case Kind::unableToOpenBrowser:
        return QStringLiteral("Quorvane could not open the provider sign-in page.");
    case Kind::invalidCallback:
        return QStringLiteral("The calendar provider returned an invalid sign-in callback.");
    case Kind::stateMismatch:
        return QStringLiteral("The sign-in response could not be verified. Please try again.");
    case Kind::missingAuthorizationCode:
        return QStringLiteral("The calendar provider did not return an authorization code.");
    case Kind::missingRefreshToken:
        return QStringLiteral("The calendar provider did not grant offline access. Reconnect the account and approve "
                              "every requested permission.");
    case Kind::missingGoogleClientSecret:
        return QStringLiteral("This build is missing the credential for its configured Google Desktop OAuth client. "
                              "Add the matching QuorvaneGoogleOAuthClientSecret app configuration and try again.");
    case Kind::invalidTokenResponse:
        return QStringLiteral("The calendar provider returned an unreadable token response.");
    case Kind::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    }
    // Reached only when the kind holds a value outside the listed enumerators; the message is then
    // empty.
    return {};
}

QString OAuthError::debugDescription() const
{
    // Indexed by the kind's underlying integer, so the names must stay in exactly the declaration
    // order of Kind; a new kind needs its name at the matching position or every later name
    // shifts.
    static constexpr const char* names[] = {"accessDenied",          "providerError",
                                            "missingRequiredScopes", "tokenExchangeFailed",
                                            "tokenRevocationFailed", "keychain",
                                            "invalidClientID",       "unableToListen",
                                            "unableToOpenBrowser",   "invalidCallback",
                                            "stateMismatch",         "missingAuthorizationCode",
                                            "missingRefreshToken",   "missingGoogleClientSecret",
                                            "invalidTokenResponse",  "cancelled"};
    // For example "OAuthError.cancelled: Sign-in was cancelled."
    return QStringLiteral("OAuthError.") + QLatin1String(names[static_cast<int>(m_kind)]) + QStringLiteral(": ")
           + errorDescription();
}

} // namespace quorvane
