#pragma once

#include "accounts/OAuthService.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quorvane {

// One provider's client registration: where to sign in, where to get tokens, which scopes to ask
// for. The client identifier and the Google client secret come from the run-time configuration
// and the user's entry; none is ever part of the program.
struct OAuthProviderConfiguration {
    OAuthService service = OAuthService::google;
    QString clientID;
    // Google only, and only when the information file carries one.
    std::optional<QString> clientSecret;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    // Requested in this order.
    QStringList scopes;
    // Extra query items of the authorization URL; QMap keeps them sorted by key.
    QMap<QString, QString> additionalAuthorizationParameters;

    static OAuthProviderConfiguration google(QString clientID, std::optional<QString> clientSecret);
    static OAuthProviderConfiguration microsoft(QString clientID);

    // The read-only permissions the program cannot work without: for Google the two calendar
    // scope URLs exactly as requested, for Microsoft the bare Graph permission names.
    QSet<QString> requiredScopes() const;

    // The host written into the loopback redirect URI: Google's registration takes the address,
    // Microsoft's only the name "localhost". The listener binds 127.0.0.1 either way.
    QString callbackHost() const;
    QString callbackPath() const;

    // Microsoft scopes compare by their last path piece, lower-cased, so "…/User.Read" and
    // "User.Read" are one permission; Google scopes compare as they are.
    QString normalizedScope(const QString& scope) const;

    // The normalised granted scopes any one of which satisfies `requiredScope`. Google's broader
    // calendar scopes cover the read-only ones; a Microsoft permission is covered only by itself.
    QSet<QString> acceptableScopes(const QString& requiredScope) const;

    // The required scopes that the grant does not cover, sorted. A grant that lists no scope at
    // all counts as granting everything asked for.
    QStringList missingRequiredScopes(const QSet<QString>& grantedScopes) const;
};

} // namespace quorvane
