/*
 * Checks the fixed OAuth settings for Google and Microsoft and how each decides which required
 * permissions a granted scope set lacks. Also covers two small helpers: filling in a missing
 * refresh token, and converting service names. The providers match scopes differently. Google
 * compares scope strings exactly and lets broader calendar scopes cover narrower ones, while
 * Microsoft strips the Graph prefix and ignores letter case before comparing.
 */
#include "accounts/OAuthProviderConfiguration.h"
#include "accounts/OAuthTokenSet.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// These are the Google scope prefix and the Microsoft Graph resource prefix; google() appends a
// scope name to the former.
const QString googleScopes = QStringLiteral("https://www.googleapis.com/auth/");
const QString graph = QStringLiteral("https://graph.microsoft.com/");

QString google(const char* path)
{
    return googleScopes + QString::fromLatin1(path);
}

TEST(OAuthProviderConfiguration, GoogleAsksForOfflineReadOnlyCalendarAccess)
{
    const QString clientID = QString::fromUtf8(QByteArray("google-client"));
    // The secret is stored exactly as given, surrounding spaces included.
    const auto configuration = OAuthProviderConfiguration::google(clientID, QStringLiteral(" secret "));
    EXPECT_EQ(configuration.service, OAuthService::google);
    EXPECT_EQ(configuration.clientID, clientID);
    EXPECT_EQ(configuration.clientSecret, QStringLiteral(" secret "));
    EXPECT_EQ(configuration.authorizationEndpoint.toString(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(configuration.tokenEndpoint.toString(), "https://oauth2.googleapis.com/token");
    EXPECT_EQ(configuration.scopes, QStringList({"openid", "email", google("calendar.calendarlist.readonly"),
                                                 google("calendar.events.readonly")}));
    EXPECT_EQ(configuration.additionalAuthorizationParameters,
              (QMap<QString, QString>{{"access_type", "offline"}, {"prompt", "consent"}}));
    // Only the two calendar scopes are required; openid and email are requested but not checked.
    EXPECT_EQ(configuration.requiredScopes(),
              QSet<QString>({google("calendar.calendarlist.readonly"), google("calendar.events.readonly")}));
    // Google's callback uses the numeric loopback address, while Microsoft's uses localhost.
    EXPECT_EQ(configuration.callbackHost(), "127.0.0.1");
    EXPECT_EQ(configuration.callbackPath(), "/");
}

TEST(OAuthProviderConfiguration, MicrosoftHasNoSecretAndAsksForGraphReadPermissions)
{
    const auto configuration = OAuthProviderConfiguration::microsoft(QStringLiteral("ms-client"));
    EXPECT_EQ(configuration.service, OAuthService::microsoft);
    // Microsoft's configuration carries no client secret.
    EXPECT_FALSE(configuration.clientSecret.has_value());
    EXPECT_EQ(configuration.authorizationEndpoint.toString(),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    EXPECT_EQ(configuration.tokenEndpoint.toString(), "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(configuration.scopes, QStringList({"openid", "profile", "offline_access", graph + "User.Read",
                                                 graph + "Calendars.Read", graph + "Calendars.Read.Shared"}));
    EXPECT_EQ(configuration.additionalAuthorizationParameters, (QMap<QString, QString>{{"response_mode", "query"}}));
    // Microsoft's required scopes are the short names, without the Graph prefix.
    EXPECT_EQ(configuration.requiredScopes(), QSet<QString>({"User.Read", "Calendars.Read", "Calendars.Read.Shared"}));
    EXPECT_EQ(configuration.callbackHost(), "localhost");
    EXPECT_EQ(configuration.callbackPath(), "/");
}

TEST(OAuthProviderConfiguration, MissingRequiredScopes)
{
    const auto googleConfiguration = OAuthProviderConfiguration::google(QStringLiteral("id"), std::nullopt);
    const auto microsoftConfiguration = OAuthProviderConfiguration::microsoft(QStringLiteral("id"));
    struct Case {
        const char* situation;
        const OAuthProviderConfiguration& configuration;
        QSet<QString> granted;
        QStringList missing;
    };
    // An empty grant list counts as everything granted, so nothing is missing. For Google, full or
    // read-only calendar access covers both scopes and a read-write calendar list covers its
    // read-only form, but events access does not cover the list, and matching is case-sensitive.
    // For Microsoft, letter case and the Graph prefix are ignored, read-write does not stand in
    // for read, and the missing names come back sorted.
    const Case cases[] = {
        {"google: nothing listed counts as everything", googleConfiguration, {}, {}},
        {"microsoft: nothing listed counts as everything", microsoftConfiguration, {}, {}},
        {"google: exactly the requested scopes",
         googleConfiguration,
         {"openid", "email", google("calendar.calendarlist.readonly"), google("calendar.events.readonly")},
         {}},
        {"google: full calendar access covers both", googleConfiguration, {"openid", google("calendar")}, {}},
        {"google: calendar read-only covers both", googleConfiguration, {google("calendar.readonly")}, {}},
        {"google: events scope misses the calendar list",
         googleConfiguration,
         {"email", google("calendar.events")},
         {google("calendar.calendarlist.readonly")}},
        {"google: calendar list read-write and events read-only",
         googleConfiguration,
         {google("calendar.calendarlist"), google("calendar.events.readonly")},
         {}},
        {"google: scopes compare exactly",
         googleConfiguration,
         {google("CALENDAR")},
         {google("calendar.calendarlist.readonly"), google("calendar.events.readonly")}},
        {"microsoft: missing the shared calendars",
         microsoftConfiguration,
         {"openid", "profile", "offline_access", "User.Read", "Calendars.Read"},
         {"Calendars.Read.Shared"}},
        {"microsoft: other letter case and Graph URLs count the same",
         microsoftConfiguration,
         {"user.read", graph + "CALENDARS.READ", graph + "Calendars.Read.Shared"},
         {}},
        {"microsoft: read-write does not cover read",
         microsoftConfiguration,
         {"User.Read", "Calendars.ReadWrite", "Calendars.Read.Shared"},
         {"Calendars.Read"}},
        {"microsoft: none of the three, sorted",
         microsoftConfiguration,
         {"openid", "profile"},
         {"Calendars.Read", "Calendars.Read.Shared", "User.Read"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.configuration.missingRequiredScopes(c.granted), c.missing) << c.situation;
}

TEST(OAuthProviderConfiguration, NormalizedScope)
{
    const auto microsoft = OAuthProviderConfiguration::microsoft(QStringLiteral("id"));
    // Microsoft normalization lowercases and keeps the last non-empty path segment, so "a//B/"
    // gives "b". "/" has no such segment and comes back as is.
    EXPECT_EQ(microsoft.normalizedScope(graph + "User.Read"), "user.read");
    EXPECT_EQ(microsoft.normalizedScope("User.Read"), "user.read");
    EXPECT_EQ(microsoft.normalizedScope("/"), "/");
    EXPECT_EQ(microsoft.normalizedScope("a//B/"), "b");
    const auto googleConfiguration = OAuthProviderConfiguration::google(QStringLiteral("id"), std::nullopt);
    // Google scopes come back unchanged, letter case included.
    EXPECT_EQ(googleConfiguration.normalizedScope(google("Calendar")), google("Calendar"));
}

TEST(OAuthTokenSet, ReplacingMissingRefreshTokenKeepsAnOwnOne)
{
    OAuthTokenSet tokens{QStringLiteral("access"), std::nullopt, Date(100), {"openid"}, QStringLiteral("id")};
    // The given token fills the gap, and every other field is copied unchanged.
    const OAuthTokenSet filled = tokens.replacingMissingRefreshToken(QStringLiteral("old"));
    EXPECT_EQ(filled.refreshToken, QStringLiteral("old"));
    EXPECT_EQ(filled.accessToken, tokens.accessToken);
    EXPECT_EQ(filled.expirationDate, tokens.expirationDate);
    EXPECT_EQ(filled.grantedScopes, tokens.grantedScopes);
    EXPECT_EQ(filled.idToken, tokens.idToken);
    tokens.refreshToken = QStringLiteral("new");
    // A token set that has its own refresh token comes back equal, ignoring the argument.
    EXPECT_EQ(tokens.replacingMissingRefreshToken(QStringLiteral("old")), tokens);
}

TEST(OAuthService, RawValues)
{
    // Raw values are lower-case names and parsing is case-sensitive, so "Google" is rejected.
    EXPECT_EQ(rawValue(OAuthService::google), "google");
    EXPECT_EQ(rawValue(OAuthService::microsoft), "microsoft");
    EXPECT_EQ(oauthService(u"microsoft"), OAuthService::microsoft);
    EXPECT_FALSE(oauthService(u"Google").has_value());
    // allCases lists Google, then Microsoft, and the service converts to and from the calendar
    // provider kind in both directions.
    EXPECT_EQ(allCases<OAuthService>(), (std::array{OAuthService::google, OAuthService::microsoft}));
    EXPECT_EQ(oauthService(RemoteCalendarProviderKind::microsoft), OAuthService::microsoft);
    EXPECT_EQ(remoteCalendarProviderKind(OAuthService::google), RemoteCalendarProviderKind::google);
}

} // namespace
