/*
 * Sends the form-encoded POSTs of the code exchange, token refresh and revocation through the
 * shared RemoteHTTPTransport, and turns the replies into OAuthTokenSet values or thrown OAuthError
 * values. exchange and refresh build a parameter map, add a client secret for Google when a usable
 * one is set, and hand it to sendTokenRequest, which posts to the configuration's token endpoint
 * and lets tokenSet read the reply. revoke posts to the endpoint chosen at construction instead.
 * Bad JSON is signalled with the internal UnreadableBody exception, which never leaves this file:
 * it becomes invalidTokenResponse or absent error fields. Expiry times come from the injected
 * clock.
 */
#include "accounts/OAuthTokenClient.h"

#include "accounts/OAuthError.h"
#include "providers/ProviderHosts.h"
#include "records/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace quorvane {

namespace {

constexpr std::chrono::seconds tokenRequestTimeout{60};
constexpr std::chrono::seconds revocationTimeout{10};

// Any 2xx counts as success; everything else goes down the error path.
bool isSuccess(qint64 status)
{
    return status >= 200 && status <= 299;
}

// A key that is absent or null reads as absent; one of another type than text makes the whole
// body unreadable.
struct UnreadableBody {};

// {"scope": null} and a missing "scope" both give nothing; {"scope": 5} rejects the whole body.
std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw UnreadableBody{};
    return value.toString();
}

QJsonObject bodyObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Text that is not JSON, or JSON whose top level is an array, is unreadable.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UnreadableBody{};
    return document.object();
}

struct OAuthTokenResponse {
    QString accessToken;
    double expiresIn = 0;
    std::optional<QString> refreshToken;
    std::optional<QString> scope;
    std::optional<QString> idToken;

    static OAuthTokenResponse decode(const QByteArray& body)
    {
        const QJsonObject object = bodyObject(body);
        OAuthTokenResponse response;
        const std::optional<QString> accessToken = optionalText(object, "access_token");
        // A number, not a text holding one.
        const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
        // A missing or non-text access_token rejects the body as well as a non-numeric expiry.
        if (!accessToken || !expiresIn.isDouble())
            throw UnreadableBody{};
        response.accessToken = *accessToken;
        response.expiresIn = expiresIn.toDouble();
        // The optional fields may be absent, but a wrong type in any of them still rejects the
        // entire reply.
        response.refreshToken = optionalText(object, "refresh_token");
        response.scope = optionalText(object, "scope");
        response.idToken = optionalText(object, "id_token");
        return response;
    }
};

struct OAuthProviderErrorResponse {
    std::optional<QString> error;
    std::optional<QString> errorDescription;

    // An unreadable body leaves both fields absent.
    static OAuthProviderErrorResponse decode(const QByteArray& body)
    {
        // Any unreadable error body, including one whose "error" is not text, leaves both fields
        // absent, so callers fall back to the status alone.
        try {
            const QJsonObject object = bodyObject(body);
            OAuthProviderErrorResponse response;
            response.error = optionalText(object, "error");
            response.errorDescription = optionalText(object, "error_description");
            return response;
        } catch (const UnreadableBody&) {
            return {};
        }
    }
};

} // namespace

// The revocation endpoint is Google's OAuth host with /revoke unless the constructor is given
// another one.
QUrl OAuthTokenClient::defaultRevocationEndpoint()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(providerhosts::googleOAuth));
    url.setPath(QStringLiteral("/revoke"));
    return url;
}

OAuthTokenClient::OAuthTokenClient(std::shared_ptr<RemoteHTTPTransport> transport, Clock now, QUrl revocationEndpoint)
    : m_transport(std::move(transport)), m_now(std::move(now)), m_revocationEndpoint(std::move(revocationEndpoint))
{
}

QCoro::Task<OAuthTokenSet> OAuthTokenClient::exchange(OAuthAuthorizationGrant grant)
{
    // Being a QMap, the body goes out in key order: client_id, code, code_verifier, grant_type,
    // redirect_uri, with any client_secret inserted after client_id.
    QMap<QString, QString> parameters{
        {QStringLiteral("client_id"), grant.configuration.clientID},
        {QStringLiteral("code"), grant.code},
        {QStringLiteral("code_verifier"), grant.codeVerifier},
        {QStringLiteral("redirect_uri"), grant.redirectURI},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
    };
    addClientSecret(grant.configuration, parameters);
    // The grant was taken by value, so its configuration can be moved into the request.
    co_return co_await sendTokenRequest(std::move(parameters), std::move(grant.configuration));
}

QCoro::Task<OAuthTokenSet> OAuthTokenClient::refresh(QString refreshToken, OAuthProviderConfiguration configuration)
{
    QMap<QString, QString> parameters{
        {QStringLiteral("client_id"), configuration.clientID},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
    };
    // Only Microsoft refreshes repeat the space-joined requested scopes; Google refreshes carry
    // none.
    if (configuration.service == OAuthService::microsoft)
        parameters.insert(QStringLiteral("scope"), configuration.scopes.join(QLatin1Char(' ')));
    addClientSecret(configuration, parameters);
    const OAuthTokenSet tokens = co_await sendTokenRequest(std::move(parameters), std::move(configuration));
    // The refresh token that was sent is handed on together with the reply's token set.
    co_return tokens.replacingMissingRefreshToken(refreshToken);
}

QCoro::Task<void> OAuthTokenClient::revoke(QString token)
{
    // Revocation sends only the token, with no client identifier or secret.
    const RemoteHTTPRequest request =
        makeRequest(m_revocationEndpoint, {{QStringLiteral("token"), token}}, revocationTimeout);
    const RemoteHTTPResponse response = co_await m_transport->send(request);
    if (isSuccess(response.statusCode))
        co_return;
    const auto body = OAuthProviderErrorResponse::decode(response.data);
    // A token that is no longer valid needs no revoking.
    if (response.statusCode == 400 && body.error == QStringLiteral("invalid_token"))
        co_return;
    // The message prefers the description and falls back to the error code; with neither the text
    // is just "Token revocation failed with HTTP 503."
    throw OAuthError::tokenRevocationFailed(response.statusCode,
                                            body.errorDescription ? body.errorDescription : body.error);
}

QCoro::Task<OAuthTokenSet> OAuthTokenClient::sendTokenRequest(QMap<QString, QString> parameters,
                                                              OAuthProviderConfiguration configuration)
{
    const RemoteHTTPRequest request = makeRequest(configuration.tokenEndpoint, parameters, tokenRequestTimeout);
    const RemoteHTTPResponse response = co_await m_transport->send(request);
    co_return tokenSet(response, configuration);
}

OAuthTokenSet OAuthTokenClient::tokenSet(const RemoteHTTPResponse& response,
                                         const OAuthProviderConfiguration& configuration) const
{
    if (isSuccess(response.statusCode)) {
        OAuthTokenResponse body;
        try {
            body = OAuthTokenResponse::decode(response.data);
        } catch (const UnreadableBody&) {
            throw OAuthError::invalidTokenResponse();
        }
        // A zero or negative lifetime is rejected the same way as an empty access token.
        if (body.accessToken.isEmpty() || !(body.expiresIn > 0))
            throw OAuthError::invalidTokenResponse();
        OAuthTokenSet tokens;
        tokens.accessToken = body.accessToken;
        tokens.refreshToken = body.refreshToken;
        // The clock is read after the reply arrives, so expires_in 3600 gives an expiry one hour
        // after receipt, not after sending.
        tokens.expirationDate = m_now().addingTimeInterval(body.expiresIn);
        // "a b  c" gives {a, b, c}; a missing scope gives an empty set, which
        // missingRequiredScopes treats as a full grant.
        const QStringList scopes = body.scope.value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        tokens.grantedScopes = QSet<QString>(scopes.begin(), scopes.end());
        tokens.idToken = body.idToken;
        return tokens;
    }
    const auto body = OAuthProviderErrorResponse::decode(response.data);
    // Google's desktop clients need their secret; say so plainly rather than pass on the raw
    // "invalid_request".
    if (configuration.service == OAuthService::google && !usableClientSecret(configuration)
        && body.error == QStringLiteral("invalid_request") && body.errorDescription
        && body.errorDescription->contains(QStringLiteral("client_secret"), Qt::CaseInsensitive))
        throw OAuthError::missingGoogleClientSecret();
    // Everything else keeps the raw status, code and description, for example 400 with
    // "invalid_grant".
    throw OAuthError::tokenExchangeFailed(response.statusCode, body.error, body.errorDescription);
}

std::optional<QString> OAuthTokenClient::usableClientSecret(const OAuthProviderConfiguration& configuration)
{
    if (configuration.service != OAuthService::google)
        return std::nullopt;
    // Microsoft never sends a secret, even when one is set; Google's is used only when
    // text::trimmedNonEmpty yields a value.
    return text::trimmedNonEmpty(configuration.clientSecret);
}

void OAuthTokenClient::addClientSecret(const OAuthProviderConfiguration& configuration,
                                       QMap<QString, QString>& parameters)
{
    if (const auto secret = usableClientSecret(configuration))
        parameters.insert(QStringLiteral("client_secret"), *secret);
}

QByteArray OAuthTokenClient::formURLEncoded(const QString& component)
{
    // Upper-case hex digits, as in "%2F" rather than "%2f".
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char character : component.toUtf8()) {
        const auto byte = static_cast<unsigned char>(character);
        // Only letters, digits and "-._~" pass unchanged; a space becomes "+" and every other
        // UTF-8 byte becomes %XX, so "a b/é" encodes to "a+b%2F%C3%A9".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~') {
            encoded.append(character);
        } else if (byte == ' ') {
            encoded.append('+');
        } else {
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

QByteArray OAuthTokenClient::formEncodedBody(const QMap<QString, QString>& parameters)
{
    // QMap iterates in ascending key order.
    QByteArray body;
    for (auto pair = parameters.cbegin(); pair != parameters.cend(); ++pair) {
        // Pairs are joined by "&", with none before the first; {"a":"1","b":"x y"} gives
        // "a=1&b=x+y" and an empty map an empty body.
        if (!body.isEmpty())
            body.append('&');
        body.append(formURLEncoded(pair.key()));
        body.append('=');
        body.append(formURLEncoded(pair.value()));
    }
    return body;
}

RemoteHTTPRequest OAuthTokenClient::makeRequest(const QUrl& url, const QMap<QString, QString>& parameters,
                                                Seconds timeout) const
{
    // Every request is a POST with a form content type and its own timeout: 60 seconds for tokens,
    // 10 for revocation.
    RemoteHTTPRequest request(url);
    request.method = QStringLiteral("POST");
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.body = formEncodedBody(parameters);
    request.timeoutInterval = timeout;
    return request;
}

} // namespace quorvane
