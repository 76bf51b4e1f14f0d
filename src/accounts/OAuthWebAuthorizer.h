#pragma once

#include "accounts/OAuthAuthorizing.h"
#include "platform/SecureRandomGenerating.h"
#include "platform/URLOpening.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace quorvane {

// The browser sign-in with PKCE: a loopback receiver of its own for each call, the provider's
// page in the default browser, and the redirect checked against the call's state. Runs on the
// main thread and waits for the browser without time limit; the caller ends the wait through
// the cancellation token.
class OAuthWebAuthorizer final : public OAuthAuthorizing {
public:
    OAuthWebAuthorizer(std::shared_ptr<URLOpening> browser, std::shared_ptr<SecureRandomGenerating> random);

    QCoro::Task<OAuthAuthorizationGrant> authorize(OAuthProviderConfiguration configuration,
                                                   CancellationToken cancellation) override;

    // The authorization endpoint with its query replaced by the sign-in's items in their fixed
    // order, then the configuration's extra items sorted by key. Nothing when the endpoint is
    // neither https nor http on 127.0.0.1, or no URL results.
    static std::optional<QUrl> authorizationURL(const OAuthProviderConfiguration& configuration,
                                                const QString& clientID, const QString& redirectURI,
                                                const QString& state, const QString& codeChallenge,
                                                const std::optional<QString>& nonce);

    // The grant a callback URL stands for, or the OAuthError it stands for.
    static OAuthAuthorizationGrant grantFromCallback(const QUrl& callbackURL, const QString& expectedState,
                                                     OAuthProviderConfiguration configuration, QString codeVerifier,
                                                     QString redirectURI);

private:
    std::shared_ptr<URLOpening> m_browser;
    std::shared_ptr<SecureRandomGenerating> m_random;
};

} // namespace quorvane
