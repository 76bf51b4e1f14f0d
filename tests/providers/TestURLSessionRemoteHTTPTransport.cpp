#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"
#include "providers/URLSessionRemoteHTTPTransport.h"

#include "providers/LocalHTTPServer.h"
#include "support/RunTask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::LocalHTTPServer;
using quorvane::testing::runTask;

namespace {

template<class E>
std::optional<E> failureOf(QCoro::Task<RemoteHTTPResponse> task)
{
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

RemoteHTTPRequest get(const QUrl& url)
{
    return RemoteHTTPRequest(url);
}

} // namespace

TEST(URLSessionRemoteHTTPTransport, ErrorStatusesAreResponsesNotFailures)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/empty")
            return LocalHTTPServer::response(500);
        if (request.target == "/unauthorized")
            return LocalHTTPServer::response(401, R"({"error":{"code":"InvalidAuthenticationToken"}})",
                                             {{"WWW-Authenticate", R"(Bearer realm="", error="invalid_token")"}});
        return LocalHTTPServer::response(404, R"({"error":"missing"})", {{"Content-Type", "application/json"}});
    });
    URLSessionRemoteHTTPTransport transport;

    const RemoteHTTPResponse empty = runTask(transport.send(get(server.url(QStringLiteral("/empty")))));
    EXPECT_EQ(empty.statusCode, 500);
    EXPECT_TRUE(empty.data.isEmpty());

    const RemoteHTTPResponse missing = runTask(transport.send(get(server.url(QStringLiteral("/missing")))));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.data, QByteArray(R"({"error":"missing"})"));
    EXPECT_EQ(missing.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(missing.finalURL, server.url(QStringLiteral("/missing")));

    // A challenge for credentials is handed back as it came: the status, the body and the
    // challenge, which tell the caller that its token is no longer accepted.
    const RemoteHTTPResponse unauthorized = runTask(transport.send(get(server.url(QStringLiteral("/unauthorized")))));
    EXPECT_EQ(unauthorized.statusCode, 401);
    EXPECT_EQ(unauthorized.data, QByteArray(R"({"error":{"code":"InvalidAuthenticationToken"}})"));
    EXPECT_TRUE(unauthorized.headers.contains(QStringLiteral("www-authenticate")));
    EXPECT_EQ(server.requests().size(), 3);
}

TEST(URLSessionRemoteHTTPTransport, HeaderNamesAreLowerCasedAndCollideIntoOneEntry)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "ok",
                                         {{"X-Mixed-Case", "Value With Case"},
                                          {"Retry-After", "120"},
                                          {"x-collide", "first"},
                                          {"X-COLLIDE", "second"}});
    });
    URLSessionRemoteHTTPTransport transport;

    const RemoteHTTPResponse response = runTask(transport.send(get(server.url(QStringLiteral("/")))));
    EXPECT_EQ(response.headers.value(QStringLiteral("x-mixed-case")), QStringLiteral("Value With Case"));
    EXPECT_EQ(response.headers.value(QStringLiteral("retry-after")), QStringLiteral("120"));
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
        EXPECT_EQ(it.key(), it.key().toLower());
    // The network layer joins repeated fields of one name, in any letter case, before the
    // transport sees them; what reaches the map is one entry under the lower-cased name.
    EXPECT_EQ(response.headers.count(QStringLiteral("x-collide")), 1);
    EXPECT_TRUE(response.headers.value(QStringLiteral("x-collide")).endsWith(QStringLiteral("second")))
        << response.headers.value(QStringLiteral("x-collide")).toStdString();
}

TEST(URLSessionRemoteHTTPTransport, FollowsARedirectToTheFinalResponse)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/start")
            return LocalHTTPServer::response(302, {}, {{"Location", "/final?page=2"}});
        return LocalHTTPServer::response(201, "final body", {{"X-Final", "yes"}});
    });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request = get(server.url(QStringLiteral("/start")));
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer same-origin"));

    const RemoteHTTPResponse response = runTask(transport.send(request));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.data, QByteArray("final body"));
    EXPECT_EQ(response.headers.value(QStringLiteral("x-final")), QStringLiteral("yes"));
    EXPECT_EQ(response.finalURL, server.url(QStringLiteral("/final?page=2")));
    ASSERT_EQ(server.requests().size(), 2);
    // Within one origin the credentials go along.
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer same-origin"));
}

TEST(URLSessionRemoteHTTPTransport, CredentialsNeverFollowARedirectToAnotherOrigin)
{
    LocalHTTPServer elsewhere([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "elsewhere");
    });
    const QByteArray target = elsewhere.url(QStringLiteral("/landing")).toEncoded();
    LocalHTTPServer origin([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/post")
            return LocalHTTPServer::response(307, {}, {{"Location", target}});
        return LocalHTTPServer::response(302, {}, {{"Location", target}});
    });
    URLSessionRemoteHTTPTransport transport;

    RemoteHTTPRequest request = get(origin.url(QStringLiteral("/get")));
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer secret-token"));
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const RemoteHTTPResponse response = runTask(transport.send(request));
    EXPECT_EQ(response.data, QByteArray("elsewhere"));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(elsewhere.requests()[0].header("Accept"), QByteArray("application/json"));

    // A body (a token request's secrets) is not re-sent to another origin either: the redirect
    // comes back unfollowed.
    RemoteHTTPRequest post(origin.url(QStringLiteral("/post")));
    post.method = QStringLiteral("POST");
    post.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    post.body = "refresh_token=secret";
    const RemoteHTTPResponse redirect = runTask(transport.send(post));
    EXPECT_EQ(redirect.statusCode, 307);
    EXPECT_EQ(elsewhere.requests().size(), 1);
}

TEST(URLSessionRemoteHTTPTransport, ARequestIsSentAsPrepared)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200);
    });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request(server.url(QStringLiteral("/token?x=1")));
    request.method = QStringLiteral("POST");
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QStringLiteral("X-Custom"), QStringLiteral("kept as is"));
    request.body = "grant_type=refresh_token&refresh_token=r%2Bt";

    runTask(transport.send(request));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& received = server.requests()[0];
    EXPECT_EQ(received.method, QByteArray("POST"));
    EXPECT_EQ(received.target, QByteArray("/token?x=1"));
    EXPECT_EQ(received.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(received.header("X-Custom"), QByteArray("kept as is"));
    EXPECT_EQ(received.body, request.body);
}

TEST(URLSessionRemoteHTTPTransport, AStalledServerTimesOutAndIsNotACancellation)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request = get(server.url(QStringLiteral("/stall")));
    request.timeoutInterval = 0.2;

    const auto failure = failureOf<URLSessionError>(transport.send(request));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), URLSessionError::Kind::timedOut);
    EXPECT_EQ(failure->message(), QStringLiteral("The request timed out."));
}

TEST(URLSessionRemoteHTTPTransport, ARequestOutlivesItsTransport)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    auto transport = std::make_unique<URLSessionRemoteHTTPTransport>();
    RemoteHTTPRequest request = get(server.url(QStringLiteral("/stall")));
    request.timeoutInterval = 0.1;

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport->send(request), outcome);
    transport.reset();
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), URLSessionError);
}

TEST(URLSessionRemoteHTTPTransport, AnAbortedRequestIsACancellation)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport.send(get(server.url(QStringLiteral("/held")))), outcome);
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }));
    for (QNetworkReply* reply : transport.session()->findChildren<QNetworkReply*>())
        reply->abort();
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    try {
        std::rethrow_exception(outcome->error);
    } catch (const URLSessionError& error) {
        EXPECT_EQ(error, URLSessionError::cancelled());
        EXPECT_NE(error, URLSessionError::timedOut());
    } catch (...) {
        ADD_FAILURE() << "not a session error";
    }
}

TEST(URLSessionRemoteHTTPTransport, OverlappingRequestsAreNotQueued)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/slow")
            return std::nullopt;
        return LocalHTTPServer::response(200, "fast");
    });
    URLSessionRemoteHTTPTransport transport;

    auto slow = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport.send(get(server.url(QStringLiteral("/slow")))), slow);
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }));

    // The second request completes while the first still waits for its answer.
    const RemoteHTTPResponse fast = runTask(transport.send(get(server.url(QStringLiteral("/fast")))));
    EXPECT_EQ(fast.data, QByteArray("fast"));
    EXPECT_FALSE(slow->done);

    server.answerHeld(LocalHTTPServer::response(200, "slow"));
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return slow->done; }));
    ASSERT_FALSE(slow->error);
    EXPECT_EQ(slow->value->data, QByteArray("slow"));
}

TEST(URLSessionRemoteHTTPTransport, KeepsNoCookiesAndNoCachedResponses)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "cacheable",
                                         {{"Set-Cookie", "session=abc; Path=/"}, {"Cache-Control", "max-age=3600"}});
    });
    URLSessionRemoteHTTPTransport transport;

    runTask(transport.send(get(server.url(QStringLiteral("/resource")))));
    runTask(transport.send(get(server.url(QStringLiteral("/resource")))));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Cookie"), std::nullopt);
}

TEST(URLSessionRemoteHTTPTransport, ARequestThatMayOnlyUseStoredResponsesFindsNone)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "from the network");
    });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request = get(server.url(QStringLiteral("/")));
    request.cachePolicy = RemoteHTTPCachePolicy::returnCacheDataDontLoad;
    const auto failure = failureOf<URLSessionError>(transport.send(request));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), URLSessionError::Kind::resourceUnavailable) << failure->debugDescription().toStdString();
    EXPECT_TRUE(server.requests().isEmpty());

    request.cachePolicy = RemoteHTTPCachePolicy::reloadIgnoringLocalCacheData;
    EXPECT_EQ(runTask(transport.send(request)).data, QByteArray("from the network"));
}

TEST(URLSessionRemoteHTTPTransport, LocalFilesAndInlineDataAreNotHTTP)
{
    URLSessionRemoteHTTPTransport transport;
    for (const char* address : {"file:///etc/hostname", "file:///does/not/exist", "data:text/plain,hello"}) {
        const auto failure = failureOf<RemoteHTTPError>(transport.send(get(QUrl(QString::fromLatin1(address)))));
        ASSERT_TRUE(failure.has_value()) << address;
        EXPECT_EQ(*failure, RemoteHTTPError::nonHTTPResponse());
        EXPECT_EQ(failure->message(), QStringLiteral("The calendar service returned a non-HTTP response."));
    }
}

TEST(URLSessionRemoteHTTPTransport, SessionFailuresAreTyped)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    URLSessionRemoteHTTPTransport transport;

    struct Case {
        QUrl url;
        URLSessionError::Kind kind;
    };
    const Case cases[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), URLSessionError::Kind::cannotConnectToHost},
        {QUrl(QStringLiteral("ftp://127.0.0.1/file")), URLSessionError::Kind::unsupportedURL},
        {QUrl(QStringLiteral("/relative/only")), URLSessionError::Kind::badURL},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf<URLSessionError>(transport.send(get(c.url)));
        ASSERT_TRUE(failure.has_value()) << c.url.toString().toStdString();
        EXPECT_EQ(failure->kind(), c.kind) << failure->debugDescription().toStdString();
    }
}

TEST(URLSessionRemoteHTTPTransport, AHeaderThatWouldSplitTheRequestIsNeverSent)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200);
    });
    URLSessionRemoteHTTPTransport transport;
    for (const auto& [name, value] : QList<std::pair<QString, QString>>{
             {QStringLiteral("Authorization"), QStringLiteral("Bearer a\r\nX-Injected: 1")},
             {QStringLiteral("Authorization"), QStringLiteral("Bearer a\nb")},
             {QStringLiteral("Bad Name"), QStringLiteral("value")},
             {QStringLiteral("X-Nul"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}}) {
        RemoteHTTPRequest request = get(server.url(QStringLiteral("/")));
        request.setHeader(name, value);
        const auto failure = failureOf<URLSessionError>(transport.send(request));
        ASSERT_TRUE(failure.has_value()) << name.toStdString();
        EXPECT_EQ(failure->kind(), URLSessionError::Kind::invalidHeaderField);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}
