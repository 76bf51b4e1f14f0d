#pragma once

#include "accounts/OAuthTokenRequesting.h"
#include "providers/RemoteHTTPTransport.h"
#include "records/Date.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Talks to the providers' OAuth 2.0 token endpoints with form-encoded POST requests over the
// program's one transport, and turns their answers into token sets and OAuthError values. It
// keeps nothing between calls, so calls may overlap. Transport failures pass through unchanged;
// nothing is retried.
class OAuthTokenClient final : public OAuthTokenRequesting {
public:
    using Clock = std::function<Date()>;

    static QUrl defaultRevocationEndpoint();

    // `now` is read once per successful token response.
    OAuthTokenClient(std::shared_ptr<RemoteHTTPTransport> transport, Clock now,
                     QUrl revocationEndpoint = defaultRevocationEndpoint());

    QCoro::Task<OAuthTokenSet> exchange(OAuthAuthorizationGrant grant) override;
    QCoro::Task<OAuthTokenSet> refresh(QString refreshToken, OAuthProviderConfiguration configuration) override;
    QCoro::Task<void> revoke(QString token) override;

    // Posts the form to the configuration's token endpoint and reads the answer.
    QCoro::Task<OAuthTokenSet> sendTokenRequest(QMap<QString, QString> parameters,
                                                OAuthProviderConfiguration configuration);

    // "key=value" pairs sorted by key and joined by "&", each side form-encoded.
    static QByteArray formEncodedBody(const QMap<QString, QString>& parameters);
    // Letters, digits and "-._~" stay; a blank becomes "+"; every other UTF-8 byte "%XX".
    static QByteArray formURLEncoded(const QString& component);

    // The Google client secret, trimmed, when the configuration is Google's and carries a
    // non-blank one. Microsoft requests never carry a secret.
    static std::optional<QString> usableClientSecret(const OAuthProviderConfiguration& configuration);
    static void addClientSecret(const OAuthProviderConfiguration& configuration, QMap<QString, QString>& parameters);

    // The token set of a 2xx answer, or the OAuthError any answer stands for.
    OAuthTokenSet tokenSet(const RemoteHTTPResponse& response, const OAuthProviderConfiguration& configuration) const;

private:
    RemoteHTTPRequest makeRequest(const QUrl& url, const QMap<QString, QString>& parameters, Seconds timeout) const;

    std::shared_ptr<RemoteHTTPTransport> m_transport;
    Clock m_now;
    QUrl m_revocationEndpoint;
};

} // namespace quorvane
