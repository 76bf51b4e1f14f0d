#pragma once

#include "records/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// Every failure of sign-in, token requests and keyring access, each with a fixed English message
// that the application shows as it stands. No message ever carries a client identifier, a
// client secret or a token.
class OAuthError : public Error {
public:
    enum class Kind {
        accessDenied,
        providerError,
        missingRequiredScopes,
        tokenExchangeFailed,
        tokenRevocationFailed,
        keychain,
        invalidClientID,
        unableToListen,
        unableToOpenBrowser,
        invalidCallback,
        stateMismatch,
        missingAuthorizationCode,
        missingRefreshToken,
        missingGoogleClientSecret,
        invalidTokenResponse,
        cancelled,
    };

    // The provider sent the browser back with "access_denied"; its description if any.
    static OAuthError accessDenied(std::optional<QString> description);
    // The provider sent the browser back with another error code.
    static OAuthError providerError(QString code, std::optional<QString> description);
    static OAuthError missingRequiredScopes(QStringList scopes);
    static OAuthError tokenExchangeFailed(qint64 status, std::optional<QString> code,
                                          std::optional<QString> description);
    static OAuthError tokenRevocationFailed(qint64 status, std::optional<QString> message);
    // A keyring call, or the secure random source, failed with this status.
    static OAuthError keychain(qint32 status);
    static OAuthError invalidClientID() { return OAuthError(Kind::invalidClientID); }
    static OAuthError unableToListen() { return OAuthError(Kind::unableToListen); }
    static OAuthError unableToOpenBrowser() { return OAuthError(Kind::unableToOpenBrowser); }
    static OAuthError invalidCallback() { return OAuthError(Kind::invalidCallback); }
    static OAuthError stateMismatch() { return OAuthError(Kind::stateMismatch); }
    static OAuthError missingAuthorizationCode() { return OAuthError(Kind::missingAuthorizationCode); }
    static OAuthError missingRefreshToken() { return OAuthError(Kind::missingRefreshToken); }
    static OAuthError missingGoogleClientSecret() { return OAuthError(Kind::missingGoogleClientSecret); }
    static OAuthError invalidTokenResponse() { return OAuthError(Kind::invalidTokenResponse); }
    static OAuthError cancelled() { return OAuthError(Kind::cancelled); }

    Kind kind() const { return m_kind; }
    // The provider's or endpoint's error code (providerError, tokenExchangeFailed).
    const std::optional<QString>& code() const { return m_code; }
    // The description or message (accessDenied, providerError, tokenExchangeFailed,
    // tokenRevocationFailed).
    const std::optional<QString>& description() const { return m_description; }
    // The HTTP status (token cases) or the keyring status (keychain).
    qint64 status() const { return m_status; }
    const QStringList& scopes() const { return m_scopes; }

    // The user-facing message of the case.
    QString errorDescription() const;
    QString message() const override { return errorDescription(); }
    QString debugDescription() const override;

    bool operator==(const OAuthError& other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code && m_description == other.m_description
               && m_status == other.m_status && m_scopes == other.m_scopes;
    }

private:
    explicit OAuthError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<QString> m_code;
    std::optional<QString> m_description;
    qint64 m_status = 0;
    QStringList m_scopes;
};

} // namespace quorvane
