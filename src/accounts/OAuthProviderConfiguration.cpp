/*
 * Builds the Google and Microsoft configurations from fixed hosts in providerhosts and fixed
 * paths, and checks a grant's scopes against the ones the program needs. Scope URLs are built by
 * the same helper wherever they appear, so a Google scope requested, required and granted compares
 * equal as plain text. missingRequiredScopes first normalises every granted scope, then for each
 * required scope asks acceptableScopes whether any normalised alternative was granted.
 */
#include "accounts/OAuthProviderConfiguration.h"

#include "providers/ProviderHosts.h"

#include <algorithm>

namespace quorvane {

namespace {

// The validity check is an assertion, so it runs only in debug builds; release builds return the
// URL unchecked.
QUrl httpsURL(const char* host, const char* path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(host));
    url.setPath(QString::fromLatin1(path));
    Q_ASSERT(url.isValid());
    return url;
}

QString googleScope(const char* path)
{
    // Gives the full scope URL text; requiredScopes and acceptableScopes rebuild it the same way,
    // which is why exact string comparison works for Google.
    return httpsURL(providerhosts::googleAPI, path).toString();
}

QString graphScope(const char* path)
{
    return httpsURL(providerhosts::microsoftGraph, path).toString();
}

const char calendarListReadOnly[] = "/auth/calendar.calendarlist.readonly";
const char eventsReadOnly[] = "/auth/calendar.events.readonly";

} // namespace

OAuthProviderConfiguration OAuthProviderConfiguration::google(QString clientID, std::optional<QString> clientSecret)
{
    OAuthProviderConfiguration configuration;
    configuration.service = OAuthService::google;
    configuration.clientID = std::move(clientID);
    configuration.clientSecret = std::move(clientSecret);
    configuration.authorizationEndpoint = httpsURL(providerhosts::googleAccounts, "/o/oauth2/v2/auth");
    configuration.tokenEndpoint = httpsURL(providerhosts::googleOAuth, "/token");
    configuration.scopes = {QStringLiteral("openid"), QStringLiteral("email"), googleScope(calendarListReadOnly),
                            googleScope(eventsReadOnly)};
    // access_type=offline asks Google for a refresh token, and prompt=consent shows the consent
    // screen on every sign-in.
    configuration.additionalAuthorizationParameters = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                                                       {QStringLiteral("prompt"), QStringLiteral("consent")}};
    return configuration;
}

OAuthProviderConfiguration OAuthProviderConfiguration::microsoft(QString clientID)
{
    OAuthProviderConfiguration configuration;
    configuration.service = OAuthService::microsoft;
    configuration.clientID = std::move(clientID);
    configuration.authorizationEndpoint = httpsURL(providerhosts::microsoftIdentity, "/common/oauth2/v2.0/authorize");
    configuration.tokenEndpoint = httpsURL(providerhosts::microsoftIdentity, "/common/oauth2/v2.0/token");
    // Graph permissions are requested as full URLs while requiredScopes lists bare names;
    // normalizedScope reduces both to the same lower-case last piece. offline_access is what makes
    // Microsoft issue a refresh token.
    configuration.scopes = {QStringLiteral("openid"),         QStringLiteral("profile"),
                            QStringLiteral("offline_access"), graphScope("/User.Read"),
                            graphScope("/Calendars.Read"),    graphScope("/Calendars.Read.Shared")};
    // Puts the result in the redirect's query string, where the loopback listener reads it.
    configuration.additionalAuthorizationParameters = {{QStringLiteral("response_mode"), QStringLiteral("query")}};
    return configuration;
}

QSet<QString> OAuthProviderConfiguration::requiredScopes() const
{
    switch (service) {
    case OAuthService::google:
        return {googleScope(calendarListReadOnly), googleScope(eventsReadOnly)};
    case OAuthService::microsoft:
        // Mixed case is harmless: acceptableScopes passes these through normalizedScope before
        // comparing, while the original case is what a missing-scope report shows.
        return {QStringLiteral("User.Read"), QStringLiteral("Calendars.Read"), QStringLiteral("Calendars.Read.Shared")};
    }
    // Reached only for a service value outside the two enumerators, which then requires nothing.
    return {};
}

QString OAuthProviderConfiguration::callbackHost() const
{
    return service == OAuthService::microsoft ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
}

QString OAuthProviderConfiguration::callbackPath() const
{
    return QStringLiteral("/");
}

QString OAuthProviderConfiguration::normalizedScope(const QString& scope) const
{
    if (service == OAuthService::google)
        return scope;
    const QStringList pieces = scope.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "…/Calendars.Read" and "Calendars.Read" both become "calendars.read". A text made only of
    // slashes splits into nothing and is lower-cased whole.
    return (pieces.isEmpty() ? scope : pieces.last()).toLower();
}

QSet<QString> OAuthProviderConfiguration::acceptableScopes(const QString& requiredScope) const
{
    if (service == OAuthService::google) {
        // Each Google read-only scope is also satisfied by its read-write form, by
        // calendar.readonly and by full calendar access.
        if (requiredScope == googleScope(calendarListReadOnly))
            return {requiredScope, googleScope("/auth/calendar.calendarlist"), googleScope("/auth/calendar.readonly"),
                    googleScope("/auth/calendar")};
        if (requiredScope == googleScope(eventsReadOnly))
            return {requiredScope, googleScope("/auth/calendar.events"), googleScope("/auth/calendar.readonly"),
                    googleScope("/auth/calendar")};
    }
    // Microsoft scopes, and any Google scope not matched above, are satisfied only by themselves
    // after normalising.
    return {normalizedScope(requiredScope)};
}

QStringList OAuthProviderConfiguration::missingRequiredScopes(const QSet<QString>& grantedScopes) const
{
    // An empty set means nothing is missing; tokenSet produces one when the token reply has no
    // scope field or a blank one.
    if (grantedScopes.isEmpty())
        return {};
    QSet<QString> granted;
    for (const QString& scope : grantedScopes)
        granted.insert(normalizedScope(scope));
    QStringList missing;
    for (const QString& required : requiredScopes()) {
        if (!acceptableScopes(required).intersects(granted))
            missing.append(required);
    }
    // Sorted so the result does not depend on QSet order. A Microsoft grant of only "User.Read"
    // reports ["Calendars.Read", "Calendars.Read.Shared"].
    std::sort(missing.begin(), missing.end());
    return missing;
}

} // namespace quorvane
