/*
 * Tests the browser sign-in pieces: the PKCE random strings and challenge, the authorization URL
 * and callback parsing of OAuthWebAuthorizer, and a full sign-in. The pure functions use tables
 * and a FakeSecureRandom whose scripted bytes make outputs exact. SignInTest runs a
 * LocalHTTPServer as both the authorization and the token server. Once useBrowser is called, a
 * fake URL opener fetches each opened URL with QNetworkAccessManager and follows the 302 back to
 * the authorizer's loopback receiver. The grant that yields is then exchanged over a
 * URLSessionRemoteHTTPTransport against the same server.
 */
#include "accounts/OAuthError.h"
#include "accounts/OAuthPKCE.h"
#include "accounts/OAuthTokenClient.h"
#include "accounts/OAuthWebAuthorizer.h"
#include "providers/LocalHTTPServer.h"
#include "providers/URLSessionRemoteHTTPTransport.h"
#include "support/FakeSecureRandom.h"
#include "support/FakeURLOpener.h"
#include "support/HeapText.h"
#include "support/RunTask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The 32 scripted bytes become the verifier through randomBase64URLString, and the challenge is
// derived from that verifier; both expected strings are fixed by those bytes.
TEST(OAuthPKCE, ChallengeOfTheKnownVector)
{
    FakeSecureRandom random;
    random.scripted.push_back(QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b5805585384"
                                                  "8d79"));
    const QString verifier = OAuthPKCE::randomBase64URLString(32, random);
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(OAuthPKCE::codeChallenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The first fill goes to the verifier and the second to the state. Unpadded base64url turns 48
// bytes into 64 characters and 32 bytes into 43. The challenge is also 43 characters.
TEST(OAuthPKCE, LengthsAndAlphabet)
{
    FakeSecureRandom random;
    random.scripted.push_back(QByteArray(48, '\xFB'));
    random.scripted.push_back(QByteArray(32, '\xFF'));
    const QString verifier = OAuthPKCE::makeCodeVerifier(random);
    const QString state = OAuthPKCE::makeState(random);
    const QString challenge = OAuthPKCE::codeChallenge(verifier);
    EXPECT_EQ(verifier.size(), 64);
    EXPECT_EQ(state.size(), 43);
    EXPECT_EQ(challenge.size(), 43);
    for (const QString& text : {verifier, state, challenge}) {
        EXPECT_FALSE(text.contains('+') || text.contains('/') || text.contains('=')) << text.toStdString();
    }
    EXPECT_TRUE(verifier.contains('-') && state.contains('_'));
}

// The fake fails its first fill with status 38, and makeState must report that status as
// OAuthError::keychain.
TEST(OAuthPKCE, AFailingSourceIsAKeychainError)
{
    FakeSecureRandom random;
    random.failingFill = 1;
    random.failureStatus = 38;
    try {
        OAuthPKCE::makeState(random);
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& error) {
        EXPECT_EQ(error, OAuthError::keychain(38));
    }
}

// Parameters come in a fixed order, with the provider's extras at the end: Google adds offline
// access and consent, Microsoft adds the nonce and response_mode=query. Reserved characters in the
// client ID, such as '&', '=', '+' and spaces, are percent-encoded, while the redirect URI keeps
// its ':' and '/'.
TEST(OAuthWebAuthorizerURL, ExactAuthorizationURLs)
{
    const auto google = OAuthProviderConfiguration::google(heapText("client id&x=1"), heapText("secret"));
    EXPECT_EQ(OAuthWebAuthorizer::authorizationURL(google, heapText("client id&x=1"), "http://127.0.0.1:5000/",
                                                   "st-ate_1", "chal_lenge-2", std::nullopt)
                  ->toString(QUrl::FullyEncoded),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=client%20id%26x%3D1"
              "&redirect_uri=http://127.0.0.1:5000/&response_type=code"
              "&scope=openid%20email%20https://www.googleapis.com/auth/calendar.calendarlist.readonly"
              "%20https://www.googleapis.com/auth/calendar.events.readonly"
              "&state=st-ate_1&code_challenge=chal_lenge-2&code_challenge_method=S256"
              "&access_type=offline&prompt=consent");
    const auto microsoft = OAuthProviderConfiguration::microsoft(heapText("ms+id"));
    EXPECT_EQ(OAuthWebAuthorizer::authorizationURL(microsoft, heapText("ms+id"), "http://localhost:5001/", "s", "c",
                                                   QStringLiteral("n0nce"))
                  ->toString(QUrl::FullyEncoded),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=ms%2Bid"
              "&redirect_uri=http://localhost:5001/&response_type=code"
              "&scope=openid%20profile%20offline_access%20https://graph.microsoft.com/User.Read"
              "%20https://graph.microsoft.com/Calendars.Read%20https://graph.microsoft.com/Calendars.Read.Shared"
              "&state=s&code_challenge=c&code_challenge_method=S256&nonce=n0nce&response_mode=query");
}

TEST(OAuthWebAuthorizerURL, OnlyTLSEndpointsOrThisMachinesLoopback)
{
    auto configuration = OAuthProviderConfiguration::google(heapText("id"), std::nullopt);
    const auto urlFor = [&](const char* endpoint) {
        configuration.authorizationEndpoint = QUrl(QString::fromLatin1(endpoint));
        return OAuthWebAuthorizer::authorizationURL(configuration, "id", "r", "s", "c", std::nullopt);
    };
    EXPECT_TRUE(urlFor("http://127.0.0.1:4000/authorize?old=1").has_value());
    // The endpoint's own query 'old=1' does not come before the generated parameters.
    EXPECT_EQ(urlFor("http://127.0.0.1:4000/authorize?old=1")->query().startsWith("client_id=id&"), true);
    EXPECT_FALSE(urlFor("http://accounts.example.com/authorize").has_value());
    EXPECT_FALSE(urlFor("http://localhost:4000/authorize").has_value());
    EXPECT_FALSE(urlFor("file:///tmp/authorize").has_value());
    EXPECT_FALSE(urlFor("").has_value());
}

// Only the first state value is compared with the expected "S", and a state mismatch wins over a
// code. A provider error wins over a code that is present. An empty code counts as missing, and
// the code is percent-decoded, so 4%2F0Ab gives 4/0Ab.
TEST(OAuthWebAuthorizerCallback, Table)
{
    const auto configuration = OAuthProviderConfiguration::google(heapText("id"), std::nullopt);
    struct Case {
        const char* situation;
        const char* callback;
        std::optional<OAuthError> error;
        // Left null for error cases, which never reach the code check.
        const char* code = nullptr;
    };
    const Case cases[] = {
        {"a code", "http://127.0.0.1/?code=4%2F0Ab&state=S", std::nullopt, "4/0Ab"},
        {"state missing", "http://127.0.0.1/?code=c", OAuthError::stateMismatch()},
        {"another state", "http://127.0.0.1/?code=c&state=T", OAuthError::stateMismatch()},
        {"state twice, first wrong", "http://127.0.0.1/?state=T&state=S&code=c", OAuthError::stateMismatch()},
        {"state twice, first right", "http://127.0.0.1/?state=S&state=T&code=c", std::nullopt, "c"},
        {"access_denied", "http://127.0.0.1/?error=access_denied&state=S", OAuthError::accessDenied(std::nullopt)},
        {"access_denied with description", "http://127.0.0.1/?error=access_denied&error_description=No%20way&state=S",
         OAuthError::accessDenied(QStringLiteral("No way"))},
        {"another error with description", "http://127.0.0.1/?state=S&error=server_error&error_description=Down&code=c",
         OAuthError::providerError("server_error", QStringLiteral("Down"))},
        {"an error without value", "http://127.0.0.1/?state=S&error&code=c",
         OAuthError::providerError("", std::nullopt)},
        {"an empty code", "http://127.0.0.1/?code=&state=S", OAuthError::missingAuthorizationCode()},
        {"no code", "http://127.0.0.1/?state=S", OAuthError::missingAuthorizationCode()},
    };
    for (const Case& c : cases) {
        try {
            const auto grant = OAuthWebAuthorizer::grantFromCallback(QUrl(QString::fromLatin1(c.callback)), "S",
                                                                     configuration, "verifier", "redirect");
            EXPECT_FALSE(c.error.has_value()) << c.situation;
            EXPECT_EQ(grant.code, QString::fromLatin1(c.code)) << c.situation;
            EXPECT_EQ(grant.codeVerifier, "verifier");
            EXPECT_EQ(grant.redirectURI, "redirect");
        } catch (const OAuthError& error) {
            // Wrapping the error lets it be compared with the optional expectation, so a case
            // expected to succeed fails here if it threw.
            EXPECT_EQ(std::optional(error), c.error) << c.situation << ": " << error.debugDescription().toStdString();
        }
    }
}

// A browser sign-in against a fake authorization server on this machine: the fake browser
// fetches the authorization page, which redirects it to the loopback receiver.
struct SignInTest : ::testing::Test {
    std::shared_ptr<FakeURLOpener> opener = std::make_shared<FakeURLOpener>();
    std::shared_ptr<FakeSecureRandom> random = std::make_shared<FakeSecureRandom>();
    OAuthWebAuthorizer authorizer{opener, random};
    // What the authorization server sends the browser back with, besides the state.
    QByteArray redirectQuery = "code=4%2Fauth-code";
    // /authorize answers with a 302 to the decoded redirect_uri, carrying redirectQuery and the
    // echoed state, so the authorizer's state check passes. /token returns a fixed token JSON, and
    // anything else gets a 404.
    LocalHTTPServer server{[this](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        const QUrl target(QString::fromLatin1(request.target));
        if (target.path() == "/authorize") {
            const QUrlQuery query(target);
            const QString location = query.queryItemValue("redirect_uri", QUrl::FullyDecoded) + "?"
                                     + QString::fromLatin1(redirectQuery) + "&state=" + query.queryItemValue("state");
            return LocalHTTPServer::response(302, {}, {{"Location", location.toUtf8()}});
        }
        if (target.path() == "/token")
            return LocalHTTPServer::response(
                200,
                R"({"access_token":"ya29.token","expires_in":3599,"refresh_token":"1//refresh",)"
                R"("scope":"openid https://www.googleapis.com/auth/calendar.readonly"})",
                {{"Content-Type", "application/json"}});
        return LocalHTTPServer::response(404);
    }};
    // Declared after server, so server.url() already works here. The padded client ID checks that
    // the URL sends it trimmed while the grant keeps it as given.
    OAuthProviderConfiguration configuration = [this] {
        auto google = OAuthProviderConfiguration::google(heapText(" client.apps \n"), heapText("secret"));
        google.authorizationEndpoint = server.url("/authorize");
        google.tokenEndpoint = server.url("/token");
        return google;
    }();
    // The browser's session and the page it finally receives, filled in asynchronously by
    // useBrowser's reply handler.
    QNetworkAccessManager browserSession;
    QByteArray browserPage;
    bool browserDone = false;

    // Until this is called, the opener only records URLs, and no callback ever reaches the
    // receiver.
    void useBrowser()
    {
        opener->browser = [this](const QUrl& url) {
            QNetworkRequest request(url);
            // NoLessSafeRedirectPolicy follows the server's http 302 to the http loopback
            // receiver.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply* reply = browserSession.get(request);
            // The reply is the context object, so the handler cannot outlive it; it is deleted
            // only after its body is read.
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                browserPage = reply->readAll();
                browserDone = true;
                reply->deleteLater();
            });
        };
    }

    // Returns the caught error of type E. Other exception types propagate, and a task that
    // succeeds records a failure and gives nullopt.
    template<class E>
    std::optional<E> failure(QCoro::Task<OAuthAuthorizationGrant> task)
    {
        try {
            runTask(std::move(task));
        } catch (const E& error) {
            return error;
        }
        ADD_FAILURE() << "no such error";
        return std::nullopt;
    }
};

TEST_F(SignInTest, AGrantThatExchangesSuccessfully)
{
    useBrowser();
    const CancellationToken cancellation;
    const OAuthAuthorizationGrant grant = runTask(authorizer.authorize(configuration, cancellation));
    ASSERT_EQ(opener->opened.size(), 1);
    const QUrlQuery sent(opener->opened.first());
    EXPECT_EQ(sent.queryItemValue("client_id"), "client.apps");
    EXPECT_EQ(grant.configuration.clientID, " client.apps \n");
    EXPECT_EQ(grant.code, "4/auth-code");
    EXPECT_EQ(sent.queryItemValue("redirect_uri", QUrl::FullyDecoded), grant.redirectURI);
    EXPECT_TRUE(grant.redirectURI.startsWith("http://127.0.0.1:") && grant.redirectURI.endsWith("/"));
    EXPECT_EQ(sent.queryItemValue("code_challenge"), OAuthPKCE::codeChallenge(grant.codeVerifier));
    EXPECT_EQ(grant.codeVerifier.size(), 64);
    // The browser's fetch of the receiver's page finishes after the grant is returned, so events
    // are pumped until it arrives.
    ASSERT_TRUE(processEventsUntil([&] { return browserDone; }));
    EXPECT_TRUE(browserPage.contains("Sign-in complete. You can close this tab and return to Quorvane."));

    // A real transport, so the exchange travels over the loopback server's /token.
    auto transport = std::make_shared<URLSessionRemoteHTTPTransport>();
    OAuthTokenClient tokens(transport, [] { return Date(1000); });
    const OAuthTokenSet set = runTask(tokens.exchange(grant));
    EXPECT_EQ(set.accessToken, "ya29.token");
    EXPECT_EQ(set.refreshToken, "1//refresh");
    // The clock returns 1000 and the server says expires_in 3599, so the expiry is 4599.
    EXPECT_EQ(set.expirationDate, Date(1000 + 3599));
    EXPECT_TRUE(configuration.missingRequiredScopes(set.grantedScopes).isEmpty());
    // The form body writes spaces as '+', which QUrlQuery does not decode, so they are replaced
    // first.
    const QUrlQuery exchanged(QString::fromUtf8(server.requests().last().body).replace('+', ' '));
    EXPECT_EQ(exchanged.queryItemValue("redirect_uri", QUrl::FullyDecoded), grant.redirectURI);
    EXPECT_EQ(exchanged.queryItemValue("code_verifier"), grant.codeVerifier);
    EXPECT_EQ(exchanged.queryItemValue("client_secret"), "secret");
}

TEST_F(SignInTest, AnAccessDeniedRedirectGivesTheErrorAndTheErrorPage)
{
    useBrowser();
    redirectQuery = "error=access_denied";
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(configuration, {})), OAuthError::accessDenied(std::nullopt));
    ASSERT_TRUE(processEventsUntil([&] { return browserDone; }));
    EXPECT_TRUE(browserPage.contains("Sign-in did not complete. You can close this tab and return to Quorvane."));
}

// useBrowser is not called, so the URL is only recorded and the wait can end only by cancellation.
TEST_F(SignInTest, CancellingWhileWaitingStopsTheListener)
{
    const CancellationToken cancellation;
    auto outcome = std::make_shared<TaskOutcome<OAuthAuthorizationGrant>>();
    captureOutcome(authorizer.authorize(configuration, cancellation), outcome);
    ASSERT_EQ(opener->opened.size(), 1);
    const QUrl redirect(QUrlQuery(opener->opened.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // After pending events run, the sign-in must still be waiting.
    drainEvents();
    EXPECT_FALSE(outcome->done);
    cancellation.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const OAuthError& error) {
        EXPECT_EQ(error, OAuthError::cancelled());
    }
    // Once cancellation has completed, the receiver's port must refuse connections within one
    // second.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
    EXPECT_FALSE(late.waitForConnected(1000));
}

// A blank client ID and an already-cancelled token both fail before any random value is drawn.
TEST_F(SignInTest, FailuresBeforeTheWait)
{
    configuration.clientID = heapText(" \t\n");
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(configuration, {})), OAuthError::invalidClientID());
    EXPECT_EQ(random->fills, 0);

    configuration.clientID = heapText("id");
    const CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(failure<CancellationError>(authorizer.authorize(configuration, cancelled)).has_value());
    EXPECT_EQ(random->fills, 0);

    // The second fill of this attempt fails. keychain(5) is the status the fake reports when
    // failureStatus is left unset.
    random->failingFill = random->fills + 2;
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(configuration, {})), OAuthError::keychain(5));

    // A refused browser open gives unableToOpenBrowser, and the receiver it had opened must be
    // closed afterwards.
    opener->answer = false;
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(configuration, {})), OAuthError::unableToOpenBrowser());
    const QUrl refusedRedirect(QUrlQuery(opener->opened.last()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(refusedRedirect.port()));
    EXPECT_FALSE(late.waitForConnected(1000));

    opener->answer = true;
    const auto openedBefore = opener->opened.size();
    // A plain-http remote endpoint yields no authorization URL, so sign-in fails with
    // invalidCallback before the browser is opened.
    configuration.authorizationEndpoint = QUrl("http://sign-in.example.com/authorize");
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(configuration, {})), OAuthError::invalidCallback());
    EXPECT_EQ(opener->opened.size(), openedBefore);

    // Microsoft's nonce is the third random value of a sign-in.
    auto microsoft = OAuthProviderConfiguration::microsoft(heapText("id"));
    // With three fills from now, the third one fails, and the unchanged opened count shows the
    // failure comes before the browser opens.
    random->failingFill = random->fills + 3;
    EXPECT_EQ(failure<OAuthError>(authorizer.authorize(microsoft, {})), OAuthError::keychain(5));
    EXPECT_EQ(opener->opened.size(), openedBefore);
}

} // namespace
