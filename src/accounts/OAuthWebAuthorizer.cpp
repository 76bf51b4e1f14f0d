/*
 * Runs the browser half of an OAuth sign-in with PKCE. authorize checks the client ID, draws a
 * code verifier and a state from the random source, and starts a loopback receiver. It then builds
 * the sign-in URL through authorizationURL and asks the browser to open it; any exception on that
 * path stops the receiver before it is rethrown. After that it waits for the redirect and hands
 * the callback URL to grantFromCallback, which checks the state before it reads any error or code.
 * The two static helpers keep no state and can be called on their own.
 */
#include "accounts/OAuthWebAuthorizer.h"

#include "accounts/LoopbackOAuthReceiver.h"
#include "accounts/LoopbackOAuthRequest.h"
#include "accounts/OAuthError.h"
#include "accounts/OAuthPKCE.h"
#include "providers/PercentEncoding.h"
#include "records/Text.h"

namespace quorvane {

namespace {

// Sign-in pages are only ever asked for over TLS; plain http only on this machine's loopback
// address, where a test's own server stands in for the provider.
bool isAcceptableEndpoint(const QUrl& endpoint)
{
    // A relative or hostless URL is refused before its scheme is looked at.
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return false;
    const QString scheme = endpoint.scheme().toLower();
    // The scheme is compared without case, so "HTTPS" passes, but the host must be exactly the
    // IPv4 loopback text: http to "localhost" is refused.
    return scheme == QStringLiteral("https")
           || (scheme == QStringLiteral("http") && endpoint.host() == QStringLiteral("127.0.0.1"));
}

} // namespace

OAuthWebAuthorizer::OAuthWebAuthorizer(std::shared_ptr<URLOpening> browser,
                                       std::shared_ptr<SecureRandomGenerating> random)
    : m_browser(std::move(browser)), m_random(std::move(random))
{
}

std::optional<QUrl> OAuthWebAuthorizer::authorizationURL(const OAuthProviderConfiguration& configuration,
                                                         const QString& clientID, const QString& redirectURI,
                                                         const QString& state, const QString& codeChallenge,
                                                         const std::optional<QString>& nonce)
{
    // Checked first, so no query is built for an endpoint that would carry the sign-in over plain
    // http to another host.
    if (!isAcceptableEndpoint(configuration.authorizationEndpoint))
        return std::nullopt;
    // The query keeps this insertion order: client_id first, code_challenge_method last of the
    // fixed items, then the nonce when given. Scopes are joined by single spaces, so ["openid",
    // "email"] becomes "openid email" before encoding.
    QueryItems items{
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), configuration.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), OAuthPKCE::codeChallengeMethod()},
    };
    if (nonce)
        items.append({QStringLiteral("nonce"), *nonce});
    // QMap iterates in ascending key order.
    for (auto item = configuration.additionalAuthorizationParameters.cbegin();
         item != configuration.additionalAuthorizationParameters.cend(); ++item)
        items.append({item.key(), item.value()});
    // When the items cannot be encoded, no URL is returned at all rather than one with part of a
    // query.
    const auto query = percentEncodedQuery(items);
    if (!query)
        return std::nullopt;
    QUrl url = configuration.authorizationEndpoint;
    // Replaces any query the endpoint already had; the text is taken as already encoded, and
    // anything strict mode rejects leaves the URL invalid, which is caught just below.
    url.setQuery(*query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

OAuthAuthorizationGrant OAuthWebAuthorizer::grantFromCallback(const QUrl& callbackURL, const QString& expectedState,
                                                              OAuthProviderConfiguration configuration,
                                                              QString codeVerifier, QString redirectURI)
{
    if (!callbackURL.isValid())
        throw OAuthError::invalidCallback();
    // The first occurrence of a name counts; a name without a value reads as empty text.
    const auto item = [&](const QString& name) -> std::optional<QString> {
        const auto found = LoopbackOAuthRequest::firstQueryItem(callbackURL, name);
        if (!found)
            return std::nullopt;
        return found->value_or(QString());
    };
    // The state is checked before anything else, so a callback with a missing or foreign state
    // fails as stateMismatch even when it carries an error or a code.
    const auto state = item(QStringLiteral("state"));
    if (!state || *state != expectedState)
        throw OAuthError::stateMismatch();
    // An error item wins over a code in the same callback; access_denied gets its own case, and
    // any other error name passes through with the optional description.
    if (const auto error = item(QStringLiteral("error"))) {
        const auto description = item(QStringLiteral("error_description"));
        if (*error == QStringLiteral("access_denied"))
            throw OAuthError::accessDenied(description);
        throw OAuthError::providerError(*error, description);
    }
    const auto code = item(QStringLiteral("code"));
    // A code that is present but empty, as in "?state=s&code=", counts as missing.
    if (!code || code->isEmpty())
        throw OAuthError::missingAuthorizationCode();
    return {std::move(configuration), *code, std::move(codeVerifier), std::move(redirectURI)};
}

QCoro::Task<OAuthAuthorizationGrant> OAuthWebAuthorizer::authorize(OAuthProviderConfiguration configuration,
                                                                   CancellationToken cancellation)
{
    // A blank client ID fails before any random value is drawn or any listener is opened; the
    // trimmed ID is what goes into the URL.
    const auto clientID = text::trimmedNonEmpty(configuration.clientID);
    if (!clientID)
        throw OAuthError::invalidClientID();
    // Checked before the receiver starts, so a call cancelled this early never opens a listener.
    cancellation.throwIfCancelled();

    const QString verifier = OAuthPKCE::makeCodeVerifier(*m_random);
    const QString state = OAuthPKCE::makeState(*m_random);
    const auto receiver =
        LoopbackOAuthReceiver::start(state, configuration.callbackHost(), configuration.callbackPath());
    try {
        // From here on the receiver is listening, so cancellation and every other failure go
        // through the catch below, which stops it.
        cancellation.throwIfCancelled();
        // A fresh value the provider puts into its identity token; it is not checked here.
        const auto nonce = configuration.service == OAuthService::microsoft
                               ? std::optional(OAuthPKCE::randomBase64URLString(32, *m_random))
                               : std::nullopt;
        // The redirect URI comes from this call's receiver, so the provider sends the browser back
        // to the listener that is waiting.
        const auto url = authorizationURL(configuration, *clientID, receiver->redirectURI(), state,
                                          OAuthPKCE::codeChallenge(verifier), nonce);
        if (!url)
            throw OAuthError::invalidCallback();
        // A browser that cannot be opened ends the call with the receiver stopped by the catch.
        if (!co_await m_browser->openURL(*url))
            throw OAuthError::unableToOpenBrowser();
    } catch (...) {
        receiver->stop();
        throw;
    }

    // Ends with the redirect, or with OAuthError::cancelled once the token fires; the receiver
    // has closed its listener either way.
    const QUrl callbackURL = co_await receiver->waitForCallback(cancellation);
    // The verifier and redirect URI travel with the grant because the later code exchange has to
    // send them again.
    co_return grantFromCallback(callbackURL, state, std::move(configuration), verifier, receiver->redirectURI());
}

} // namespace quorvane
