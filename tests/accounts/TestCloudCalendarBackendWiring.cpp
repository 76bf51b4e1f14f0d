/*
 * Checks that a CloudCalendarBackend built over the real OAuthTokenClient and
 * KeychainOAuthRefreshTokenStore, with only HTTP and the keychain faked, turns a stored refresh
 * token into an access token before calling the calendar API. The Wiring fixture seeds the fake
 * keychain and routes every fake request either to a scripted token-endpoint reply or to a
 * one-calendar list. One test follows a successful refresh that rotates the stored token. The
 * other follows an invalid_grant that must end in a reauthentication error while the stored token
 * stays as it was.
 */
#include "accounts/CloudCalendarBackend.h"
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthTokenClient.h"
#include "records/RemoteCalendarCoordinatorError.h"

#include "support/FakeHTTPTransport.h"
#include "support/FakeOAuthKeychain.h"
#include "support/HeapText.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The backend over the real token client and keyring store, with only the network and the
// keyring faked: the pieces the program puts together.
struct Wiring {
    // Both closures below capture this and return this value, so the token client and the backend
    // read the same fixed time.
    Date now = Date(794134800.0);
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    std::shared_ptr<FakeOAuthKeychain> keychain = std::make_shared<FakeOAuthKeychain>();
    std::shared_ptr<KeychainOAuthRefreshTokenStore> tokenStore =
        std::make_shared<KeychainOAuthRefreshTokenStore>(KeychainOAuthRefreshTokenStore::defaultService(), keychain);
    RemoteCalendarAccountMetadata account{QUuid::createUuid(),
                                          RemoteCalendarProviderKind::google,
                                          heapText("ann@example.com"),
                                          std::nullopt,
                                          std::nullopt,
                                          heapText("ann@example.com"),
                                          std::nullopt,
                                          Date(0)};
    OAuthProviderConfiguration configuration =
        OAuthProviderConfiguration::google(heapText("client"), heapText("secret"));
    // Members initialise in declaration order, so everything the backend takes must be declared
    // above it, as it is here.
    CloudCalendarBackend backend{account,
                                 configuration,
                                 tokenStore,
                                 std::make_shared<OAuthTokenClient>(transport, [this] { return now; }),
                                 transport,
                                 std::nullopt,
                                 [this] { return now; }};
    // The router reads these when a request arrives, so a test can set them after construction and
    // before running a task.
    QByteArray tokenAnswer;
    int tokenStatus = 200;
    QStringList refreshTokensSent;

    Wiring()
    {
        // Seeds the keychain entry for this account, so the backend starts with "1//stored" as its
        // refresh token.
        keychain->current.insert(
            KeychainOAuthRefreshTokenStore::defaultService() + u'|' + refreshTokenAccountKey(account), "1//stored");
        // A token-endpoint request records its form-decoded refresh_token and gets the scripted
        // status and body. Any other URL gets a 200 list holding the one calendar "primary".
        transport->setRouter([this](const RemoteHTTPRequest& request) -> std::optional<FakeHTTPTransport::Reply> {
            if (request.url == configuration.tokenEndpoint) {
                refreshTokensSent.append(
                    QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(u"refresh_token"_s, QUrl::FullyDecoded));
                return FakeHTTPTransport::Reply::with(tokenStatus, tokenAnswer,
                                                      {{u"content-type"_s, u"application/json"_s}});
            }
            return FakeHTTPTransport::Reply::with(
                200, R"({"items":[{"id":"primary","summary":"Ann","accessRole":"owner"}]})");
        });
    }

    QString bearerOfLastRequest() const
    {
        // Needs at least one recorded request. Header names are matched without regard to case,
        // and an empty string comes back when no Authorization header was sent.
        for (const auto& [name, value] : transport->requests().last().headers) {
            if (name.compare(u"Authorization"_s, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

TEST(CloudCalendarBackendWiring, ARefreshThroughTheTokenEndpointRotatesTheStoredToken)
{
    Wiring w;
    w.tokenAnswer = QJsonDocument(QJsonObject{{u"access_token"_s, u"ya29.access"_s},
                                              {u"expires_in"_s, 3599},
                                              {u"refresh_token"_s, u"1//rotated"_s},
                                              {u"scope"_s, w.configuration.scopes.join(u' ')},
                                              {u"token_type"_s, u"Bearer"_s}})
                        .toJson();
    // runTask drives the call to completion. The assertions below show that the refresh went
    // through the token endpoint before the calendar request.
    const QList<RemoteCalendarGroup> groups = runTask(w.backend.calendarGroups());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().calendars.first().identifier, u"primary"_s);
    // Exactly one refresh was made, and it sent the seeded token.
    EXPECT_EQ(w.refreshTokensSent, QStringList{u"1//stored"_s});
    EXPECT_EQ(w.bearerOfLastRequest(), u"Bearer ya29.access"_s);
    // The rotated token from the endpoint's answer has replaced the seeded one in the store.
    EXPECT_EQ(runTask(w.tokenStore->refreshToken(refreshTokenAccountKey(w.account))), u"1//rotated"_s);
}

TEST(CloudCalendarBackendWiring, AnInvalidGrantFromTheTokenEndpointAsksForReconnection)
{
    Wiring w;
    w.tokenStatus = 400;
    w.tokenAnswer = R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})";
    try {
        runTask(w.backend.calendarGroups());
        // This line is reached only if calendarGroups returned instead of throwing.
        FAIL() << "expected reauthenticationRequired";
    } catch (const RemoteCalendarCoordinatorError& error) {
        EXPECT_EQ(error, RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google));
    }
    // After the failure the backend keeps the reauthentication state and no longer reports usable
    // credentials.
    EXPECT_TRUE(w.backend.requiresReauthentication());
    EXPECT_FALSE(runTask(w.backend.hasUsableCredentials()));
    EXPECT_EQ(runTask(w.tokenStore->refreshToken(refreshTokenAccountKey(w.account))), u"1//stored"_s)
        << "the stored token is left alone";
}

} // namespace
