/*
 * Checks that every OAuthError case renders its fixed user-facing text, with optional parts
 * included or dropped, and that equality compares both the case and its payload. Each table row
 * pairs a constructed error with the exact text its errorDescription must give, and message() must
 * return the same text.
 */
#include "accounts/OAuthError.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(OAuthError, EachCaseHasItsFixedMessage)
{
    struct Case {
        OAuthError error;
        const char* message;
    };
    // accessDenied falls back to a default text only when the description is absent; an empty
    // string yields an empty message. When an optional part is present, the text ends with ":
    // part", otherwise with a full stop. Scopes are listed in the order given, joined by commas.
    const Case cases[] = {
        {OAuthError::accessDenied(QStringLiteral("The user said no.")), "The user said no."},
        {OAuthError::accessDenied(std::nullopt), "Calendar access was not granted."},
        {OAuthError::accessDenied(QString()), ""},
        {OAuthError::providerError("server_error", QStringLiteral("Try later")),
         "Sign-in failed (server_error): Try later"},
        {OAuthError::providerError("server_error", std::nullopt), "Sign-in failed (server_error)."},
        {OAuthError::missingRequiredScopes({"Calendars.Read", "Calendars.Read.Shared", "User.Read"}),
         "The calendar provider did not grant the required read-only permissions (Calendars.Read, "
         "Calendars.Read.Shared, User.Read). Reconnect and approve every requested permission."},
        {OAuthError::tokenExchangeFailed(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad code")),
         "Token request failed with HTTP 400 (invalid_grant): Bad code"},
        {OAuthError::tokenExchangeFailed(400, std::nullopt, QStringLiteral("Bad code")),
         "Token request failed with HTTP 400: Bad code"},
        {OAuthError::tokenExchangeFailed(400, QStringLiteral("invalid_grant"), std::nullopt),
         "Token request failed with HTTP 400 (invalid_grant)."},
        {OAuthError::tokenExchangeFailed(503, std::nullopt, std::nullopt), "Token request failed with HTTP 503."},
        {OAuthError::tokenRevocationFailed(400, QStringLiteral("Bad token")),
         "Token revocation failed with HTTP 400: Bad token"},
        {OAuthError::tokenRevocationFailed(500, std::nullopt), "Token revocation failed with HTTP 500."},
        {OAuthError::keychain(-25300), "The system keyring operation failed (-25300)."},
        {OAuthError::invalidClientID(), "Enter a valid OAuth client ID before connecting this calendar provider."},
        {OAuthError::unableToListen(), "Quorvane could not start its temporary local sign-in callback."},
        {OAuthError::unableToOpenBrowser(), "Quorvane could not open the provider sign-in page."},
        {OAuthError::invalidCallback(), "The calendar provider returned an invalid sign-in callback."},
        {OAuthError::stateMismatch(), "The sign-in response could not be verified. Please try again."},
        {OAuthError::missingAuthorizationCode(), "The calendar provider did not return an authorization code."},
        {OAuthError::missingRefreshToken(),
         "The calendar provider did not grant offline access. Reconnect the account and approve every requested "
         "permission."},
        {OAuthError::missingGoogleClientSecret(),
         "This build is missing the credential for its configured Google Desktop OAuth client. Add the matching "
         "QuorvaneGoogleOAuthClientSecret app configuration and try again."},
        {OAuthError::invalidTokenResponse(), "The calendar provider returned an unreadable token response."},
        {OAuthError::cancelled(), "Sign-in was cancelled."},
    };
    for (const Case& c : cases) {
        // debugDescription only labels a failing row.
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.message)) << c.error.debugDescription().toStdString();
        // message() and errorDescription() must agree for every case.
        EXPECT_EQ(c.error.message(), c.error.errorDescription());
    }
}

TEST(OAuthError, ValuesAreEqualOnlyWithTheSameCaseAndPayload)
{
    EXPECT_EQ(OAuthError::cancelled(), OAuthError::cancelled());
    EXPECT_FALSE(OAuthError::cancelled() == OAuthError::stateMismatch());
    EXPECT_EQ(OAuthError::accessDenied(std::nullopt), OAuthError::accessDenied(std::nullopt));
    // An absent description and an empty one are different payloads, matching their different
    // messages.
    EXPECT_FALSE(OAuthError::accessDenied(std::nullopt) == OAuthError::accessDenied(QString()));
    // Only the HTTP status differs, and that alone makes the errors unequal.
    EXPECT_FALSE(OAuthError::tokenExchangeFailed(400, std::nullopt, std::nullopt)
                 == OAuthError::tokenExchangeFailed(401, std::nullopt, std::nullopt));
    EXPECT_FALSE(OAuthError::keychain(1) == OAuthError::keychain(2));
    EXPECT_FALSE(OAuthError::missingRequiredScopes({"a"}) == OAuthError::missingRequiredScopes({"b"}));
}

} // namespace
