/*
 * Tests OAuthTokenClient against a FakeHTTPTransport. Each case queues a canned status and body on
 * the transport, then runs the client's exchange, refresh or revoke coroutine to the end with
 * runTask. It then checks the returned token set or thrown OAuthError, and the request the client
 * recorded on the transport. All tests in the fixture share one transport and one client, whose
 * clock returns the fixed now, so expected expiry dates are exact. Each loop iteration enqueues
 * one answer before its call and reads requests().last() afterwards, so the cases do not
 * interfere.
 */
#include "accounts/OAuthError.h"
#include "accounts/OAuthTokenClient.h"
#include "support/FakeHTTPTransport.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvane;
using quorvane::testing::FakeHTTPTransport;
using quorvane::testing::runTask;

namespace {

// Every fixture client reads this instant, so an expected expiry is now plus expires_in; for
// example, a 3600-second answer expires at 800'000'000 + 3600.
const Date now(800'000'000);

// Texts built at run time, so a lifetime fault in a coroutine cannot hide behind a literal.
QString heap(const char* text)
{
    return QString::fromUtf8(QByteArray(text));
}

// Member order matters: transport is built before client, which takes a shared owner of it.
struct TokenClientTest : ::testing::Test {
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    OAuthTokenClient client{transport, [] { return now; }};

    // The code and redirect URI hold a space, '/' and ':', so the encoding shows in the body:
    // 'auth code/1' becomes 'auth+code%2F1' in common.
    OAuthAuthorizationGrant grant(OAuthProviderConfiguration configuration) const
    {
        return {std::move(configuration), heap("auth code/1"), heap("verifier-abc"), heap("http://127.0.0.1:49152/")};
    }

    // Runs the task, expecting an OAuthError, and returns that error so cases can compare it with
    // EXPECT_EQ; any other exception type propagates and fails the test.
    template<class T>
    OAuthError failure(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const OAuthError& error) {
            return error;
        }
        ADD_FAILURE() << "no OAuthError";
        // Reached only when the task finished without throwing; the failure is already recorded,
        // and the return gives the function its value.
        return OAuthError::cancelled();
    }
};

// Unreserved ASCII passes through unchanged, a space becomes '+', and every other byte becomes an
// uppercase %XX. Each byte of a multibyte UTF-8 sequence is escaped on its own, so C3 A9 gives
// %C3%A9 and '*' gives %2A.
TEST(OAuthTokenClientEncoding, FormComponents)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a+b"},
        {"http://127.0.0.1:8080/", "http%3A%2F%2F127.0.0.1%3A8080%2F"},
        {"a+b&c=d%e", "a%2Bb%26c%3Dd%25e"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE2\x82\xAC*", "%E2%82%AC%2A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OAuthTokenClient::formURLEncoded(QString::fromUtf8(c.text)), QByteArray(c.encoded)) << c.text;
}

// Exchange bodies list keys in sorted order: client_id, then client_secret when one is sent, then
// the grant fields held in common.
TEST_F(TokenClientTest, ExchangeBodies)
{
    struct Case {
        const char* situation;
        OAuthProviderConfiguration configuration;
        const char* body;
    };
    // The suffix every exchange shares, built from grant(); only the client part in front of it
    // varies per case.
    const QByteArray common = "code=auth+code%2F1&code_verifier=verifier-abc&grant_type=authorization_code&"
                              "redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2F";
    // A Google secret is trimmed of surrounding whitespace. A blank or absent secret leaves
    // client_secret out entirely.
    const Case cases[] = {
        {"google with a secret among blanks", OAuthProviderConfiguration::google(heap("gid"), heap(" s3cret\n")),
         "client_id=gid&client_secret=s3cret&"},
        {"google with a blank secret", OAuthProviderConfiguration::google(heap("gid"), heap(" \t")), "client_id=gid&"},
        {"google without a secret", OAuthProviderConfiguration::google(heap("gid"), std::nullopt), "client_id=gid&"},
        {"microsoft, even with a secret set",
         [] {
             auto configuration = OAuthProviderConfiguration::microsoft(heap("mid"));
             // Microsoft's body omits client_secret even when the configuration carries one, as
             // the expected body shows.
             configuration.clientSecret = heap("never");
             return configuration;
         }(),
         "client_id=mid&"},
    };
    for (const Case& c : cases) {
        // A minimal valid answer, so exchange succeeds and the test can look only at the request.
        transport->enqueue(200, R"({"access_token":"a","expires_in":3600})");
        runTask(client.exchange(grant(c.configuration)));
        const RemoteHTTPRequest& request = transport->requests().last();
        EXPECT_EQ(request.body, QByteArray(c.body) + common) << c.situation;
        EXPECT_EQ(request.url, c.configuration.tokenEndpoint) << c.situation;
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers,
                  (QList<std::pair<QString, QString>>{{"Content-Type", "application/x-www-form-urlencoded"}}));
        // The exchange request always carries a 60-second timeout and the protocol cache policy.
        EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(60));
        EXPECT_EQ(request.cachePolicy, RemoteHTTPCachePolicy::useProtocolCachePolicy);
    }
}

// Microsoft refreshes send the scope list joined by '+' and no secret. Google refreshes send the
// secret and no scope.
TEST_F(TokenClientTest, RefreshBodiesAndTheKeptRefreshToken)
{
    transport->enqueue(200, R"({"access_token":"new-access","expires_in":3600})");
    const OAuthTokenSet microsoft =
        runTask(client.refresh(heap("old refresh"), OAuthProviderConfiguration::microsoft(heap("mid"))));
    EXPECT_EQ(transport->requests().last().body,
              "client_id=mid&grant_type=refresh_token&refresh_token=old+refresh&scope=openid+profile+offline_access+"
              "https%3A%2F%2Fgraph.microsoft.com%2FUser.Read+https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read+"
              "https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read.Shared");
    // The answer held no refresh_token, so the set keeps the one that was sent.
    EXPECT_EQ(microsoft.refreshToken, "old refresh");

    transport->enqueue(200, R"({"access_token":"new-access","expires_in":3600,"refresh_token":"rotated"})");
    const OAuthTokenSet google =
        runTask(client.refresh(heap("old"), OAuthProviderConfiguration::google(heap("gid"), heap("sec"))));
    EXPECT_EQ(transport->requests().last().body,
              "client_id=gid&client_secret=sec&grant_type=refresh_token&refresh_token=old");
    // Here the answer carried a new refresh_token, which replaces the old one.
    EXPECT_EQ(google.refreshToken, "rotated");
}

TEST_F(TokenClientTest, SuccessfulAnswers)
{
    struct Case {
        const char* situation;
        const char* body;
        // The fields in order: access token, refresh token, expiration date, granted scopes, ID
        // token.
        OAuthTokenSet tokens;
    };
    // expires_in may be fractional. The scope is split on whitespace, with the empty pieces from
    // extra blanks dropped. Unknown keys are ignored, even ones with odd types, and null optional
    // keys count as absent.
    const Case cases[] = {
        {"minimal",
         R"({"access_token":"at","expires_in":3600})",
         {"at", std::nullopt, now.addingTimeInterval(3600), {}, std::nullopt}},
        {"everything, other keys ignored",
         R"({"access_token":"at","expires_in":59.5,"refresh_token":"rt","scope":" openid  Calendars.Read ",
             "id_token":"jwt","token_type":"Bearer","ext_expires_in":"x"})",
         {"at", "rt", now.addingTimeInterval(59.5), {"openid", "Calendars.Read"}, "jwt"}},
        {"null optional keys",
         R"({"access_token":"at","expires_in":1,"refresh_token":null,"scope":null})",
         {"at", std::nullopt, now.addingTimeInterval(1), {}, std::nullopt}},
    };
    for (const Case& c : cases) {
        transport->enqueue(200, c.body);
        EXPECT_EQ(runTask(client.exchange(grant(OAuthProviderConfiguration::microsoft(heap("mid"))))), c.tokens)
            << c.situation;
    }
}

// A 2xx answer with a bad or missing field gives invalidTokenResponse, as the 201 case shows.
// Other statuses give tokenExchangeFailed with the status and the error fields, or nullopt fields
// when the body is not JSON or error is not text.
TEST_F(TokenClientTest, FailedAnswers)
{
    const auto googleWithoutSecret = OAuthProviderConfiguration::google(heap("gid"), std::nullopt);
    const auto googleWithSecret = OAuthProviderConfiguration::google(heap("gid"), heap("sec"));
    const auto microsoft = OAuthProviderConfiguration::microsoft(heap("mid"));
    const QByteArray secretMissing = R"({"error":"invalid_request","error_description":"client_secret is missing."})";
    struct Case {
        const char* situation;
        // A reference to one of the locals above, which outlive the cases array.
        const OAuthProviderConfiguration& configuration;
        qint64 status;
        QByteArray body;
        OAuthError error;
    };
    const Case cases[] = {
        {"expires_in 0", microsoft, 200, R"({"access_token":"at","expires_in":0})", OAuthError::invalidTokenResponse()},
        {"expires_in -1", microsoft, 200, R"({"access_token":"at","expires_in":-1})",
         OAuthError::invalidTokenResponse()},
        {"expires_in as text", microsoft, 200, R"({"access_token":"at","expires_in":"3600"})",
         OAuthError::invalidTokenResponse()},
        {"expires_in missing", microsoft, 200, R"({"access_token":"at"})", OAuthError::invalidTokenResponse()},
        {"empty access token", microsoft, 200, R"({"access_token":"","expires_in":3600})",
         OAuthError::invalidTokenResponse()},
        {"access token not text", microsoft, 200, R"({"access_token":5,"expires_in":3600})",
         OAuthError::invalidTokenResponse()},
        {"scope not text", microsoft, 200, R"({"access_token":"a","expires_in":3600,"scope":[]})",
         OAuthError::invalidTokenResponse()},
        {"not JSON", microsoft, 201, "<html>", OAuthError::invalidTokenResponse()},
        {"invalid_grant", microsoft, 400, R"({"error":"invalid_grant","error_description":"Code expired."})",
         OAuthError::tokenExchangeFailed(400, "invalid_grant", "Code expired.")},
        {"secret missing, google without one", googleWithoutSecret, 400, secretMissing,
         OAuthError::missingGoogleClientSecret()},
        {"secret missing, in other letter case", googleWithoutSecret, 400,
         R"({"error":"invalid_request","error_description":"Missing CLIENT_SECRET"})",
         OAuthError::missingGoogleClientSecret()},
        {"secret missing, but one was sent", googleWithSecret, 400, secretMissing,
         OAuthError::tokenExchangeFailed(400, "invalid_request", "client_secret is missing.")},
        {"secret missing, microsoft", microsoft, 400, secretMissing,
         OAuthError::tokenExchangeFailed(400, "invalid_request", "client_secret is missing.")},
        {"another invalid_request for google", googleWithoutSecret, 400,
         R"({"error":"invalid_request","error_description":"Bad redirect."})",
         OAuthError::tokenExchangeFailed(400, "invalid_request", "Bad redirect.")},
        {"503 with an HTML body", microsoft, 503, "<html><body>Unavailable</body></html>",
         OAuthError::tokenExchangeFailed(503, std::nullopt, std::nullopt)},
        {"error of the wrong type", microsoft, 401, R"({"error":7,"error_description":"x"})",
         OAuthError::tokenExchangeFailed(401, std::nullopt, std::nullopt)},
    };
    for (const Case& c : cases) {
        transport->enqueue(c.status, c.body);
        EXPECT_EQ(failure(client.exchange(grant(c.configuration))), c.error) << c.situation;
    }
}

// A transport error escapes unchanged as URLSessionError; the client does not turn it into an
// OAuthError.
TEST_F(TokenClientTest, TransportFailuresPassThrough)
{
    transport->enqueueFailure(URLSessionError(URLSessionError::Kind::timedOut, heap("timed out")));
    EXPECT_THROW(runTask(client.refresh(heap("rt"), OAuthProviderConfiguration::microsoft(heap("mid")))),
                 URLSessionError);
}

// Every revoke posts the form-encoded token to the Google revoke endpoint with a 10-second
// timeout.
TEST_F(TokenClientTest, Revocation)
{
    struct Case {
        const char* situation;
        qint64 status;
        QByteArray body;
        std::optional<OAuthError> error;
    };
    // A 200 counts as success, and so does a 400 with invalid_token, the token already being
    // unusable. invalid_token with any other status fails. A failure reports error_description, or
    // the error code when no description is given, or nullopt when the body cannot be read.
    const Case cases[] = {
        {"revoked", 200, "", std::nullopt},
        {"already invalid", 400, R"({"error":"invalid_token"})", std::nullopt},
        {"invalid_request with a description", 400, R"({"error":"invalid_request","error_description":"Bad request."})",
         OAuthError::tokenRevocationFailed(400, "Bad request.")},
        {"error without description", 400, R"({"error":"unsupported_token_type"})",
         OAuthError::tokenRevocationFailed(400, "unsupported_token_type")},
        {"invalid_token with another status", 401, R"({"error":"invalid_token"})",
         OAuthError::tokenRevocationFailed(401, "invalid_token")},
        {"500 without a readable body", 500, "oops", OAuthError::tokenRevocationFailed(500, std::nullopt)},
    };
    for (const Case& c : cases) {
        transport->enqueue(c.status, c.body);
        // Cases with an expected error are compared through failure(); the others must finish
        // without any exception.
        if (c.error)
            EXPECT_EQ(failure(client.revoke(heap("tok en"))), *c.error) << c.situation;
        else
            EXPECT_NO_THROW(runTask(client.revoke(heap("tok en")))) << c.situation;
        const RemoteHTTPRequest& request = transport->requests().last();
        EXPECT_EQ(request.url.toString(), "https://oauth2.googleapis.com/revoke");
        EXPECT_EQ(request.body, "token=tok+en");
        EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(10));
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

} // namespace
