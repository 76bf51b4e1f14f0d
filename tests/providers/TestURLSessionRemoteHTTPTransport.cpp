/*
 * Exercises URLSessionRemoteHTTPTransport end to end against in-process LocalHTTPServer instances
 * and, for multi-gigabyte streams, a separate StreamingServerProcess. Each test builds a request,
 * awaits transport.send through runTask or captureOutcome, and then checks either the returned
 * RemoteHTTPResponse or the typed URLSessionError or RemoteHTTPError it threw. The server's record
 * of received requests shows what actually went over the wire. Tests that keep a request open make
 * the server hold it (a handler returning nullopt), wait for heldCount, and then answer, write to,
 * or stream to the held connection. Together they cover statuses, headers, redirects, caching,
 * header validation, body-size and header-size caps, decompression and memory growth.
 */
#include "providers/HTTPTransportLimits.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"
#include "providers/URLSessionRemoteHTTPTransport.h"

#include "providers/LocalHTTPServer.h"
#include "providers/StreamingServerProcess.h"
#include "support/ResidentMemory.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <limits>

using namespace quorvane;
using quorvane::testing::LocalHTTPServer;
using quorvane::testing::runTask;

namespace {

// Runs the task to completion and returns the first exception of type E it throws. A successful
// response gives nullopt, and an exception of any other type propagates to the test, so a wrong
// error kind fails loudly instead of reading as "no failure".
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

// Shorthand for a request built from the URL alone, with every other field left at its default.
RemoteHTTPRequest get(const QUrl& url)
{
    return RemoteHTTPRequest(url);
}

} // namespace

// A non-2xx status must come back as an ordinary response with its status, body and headers, never
// as a thrown error.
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

    // An empty 500 shows that a missing body gives empty data rather than a failure.
    const RemoteHTTPResponse empty = runTask(transport.send(get(server.url(QStringLiteral("/empty")))));
    EXPECT_EQ(empty.statusCode, 500);
    EXPECT_TRUE(empty.data.isEmpty());

    const RemoteHTTPResponse missing = runTask(transport.send(get(server.url(QStringLiteral("/missing")))));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.data, QByteArray(R"({"error":"missing"})"));
    // The server sent "Content-Type", and the lookup uses the lower-cased name that the transport
    // stores.
    EXPECT_EQ(missing.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(missing.finalURL, server.url(QStringLiteral("/missing")));

    // A challenge for credentials is handed back as it came: the status, the body and the
    // challenge, which tell the caller that its token is no longer accepted.
    const RemoteHTTPResponse unauthorized = runTask(transport.send(get(server.url(QStringLiteral("/unauthorized")))));
    EXPECT_EQ(unauthorized.statusCode, 401);
    EXPECT_EQ(unauthorized.data, QByteArray(R"({"error":{"code":"InvalidAuthenticationToken"}})"));
    EXPECT_TRUE(unauthorized.headers.contains(QStringLiteral("www-authenticate")));
    // Three sends and three recorded requests: nothing was retried or served twice.
    EXPECT_EQ(server.requests().size(), 3);
}

// Response header names are normalised to lower case, and fields differing only in case end up as
// one map entry.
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
    // Every stored key must already equal its lower-cased form, which catches any header that
    // slipped through unnormalised.
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
        EXPECT_EQ(it.key(), it.key().toLower());
    // The network layer joins repeated fields of one name, in any letter case, before the
    // transport sees them; what reaches the map is one entry under the lower-cased name.
    EXPECT_EQ(response.headers.count(QStringLiteral("x-collide")), 1);
    // The check accepts any joined form as long as the later value comes last, for example "first,
    // second".
    EXPECT_TRUE(response.headers.value(QStringLiteral("x-collide")).endsWith(QStringLiteral("second")))
        << response.headers.value(QStringLiteral("x-collide")).toStdString();
}

// A 302 with a relative Location is followed. The response reflects the final hop, and finalURL is
// the resolved absolute URL including its query.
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
    // Exactly two requests prove a single redirect hop and no repeated first request.
    ASSERT_EQ(server.requests().size(), 2);
    // Within one origin the credentials go along.
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer same-origin"));
}

// The two servers listen on different ports and so count as different origins, even though both
// are on the local host.
TEST(URLSessionRemoteHTTPTransport, CredentialsNeverFollowARedirectToAnotherOrigin)
{
    LocalHTTPServer elsewhere([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "elsewhere");
    });
    // toEncoded yields an absolute URL, so the Location header points at the other server rather
    // than at a path on the origin.
    const QByteArray target = elsewhere.url(QStringLiteral("/landing")).toEncoded();
    LocalHTTPServer origin([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        // /post answers 307, which would keep the method and body; every other path answers 302.
        if (request.target == "/post")
            return LocalHTTPServer::response(307, {}, {{"Location", target}});
        return LocalHTTPServer::response(302, {}, {{"Location", target}});
    });
    URLSessionRemoteHTTPTransport transport;

    RemoteHTTPRequest request = get(origin.url(QStringLiteral("/get")));
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer secret-token"));
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const RemoteHTTPResponse response = runTask(transport.send(request));
    // The GET was followed across origins: the body came from the other server.
    EXPECT_EQ(response.data, QByteArray("elsewhere"));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    // Authorization is dropped on the cross-origin hop, while an ordinary header such as Accept
    // still goes along.
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(elsewhere.requests()[0].header("Accept"), QByteArray("application/json"));

    // A body (a token request's secrets) is not re-sent to another origin either: the redirect
    // comes back unfollowed.
    RemoteHTTPRequest post(origin.url(QStringLiteral("/post")));
    post.method = QStringLiteral("POST");
    post.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    post.body = "refresh_token=secret";
    const RemoteHTTPResponse redirect = runTask(transport.send(post));
    // The 307 status is returned as the response, and the other server's request count stays at 1
    // from the GET above, so the form body never reached it.
    EXPECT_EQ(redirect.statusCode, 307);
    EXPECT_EQ(elsewhere.requests().size(), 1);
}

// Method, path with query, custom headers and body reach the server byte for byte, with nothing
// re-encoded.
TEST(URLSessionRemoteHTTPTransport, ARequestIsSentAsPrepared)
{
    LocalHTTPServer server(
        [](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return LocalHTTPServer::response(200); });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request(server.url(QStringLiteral("/token?x=1")));
    request.method = QStringLiteral("POST");
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QStringLiteral("X-Custom"), QStringLiteral("kept as is"));
    // The already percent-encoded "%2B" must arrive unchanged, not decoded to "+" or encoded
    // again.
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

// The session factory is stored and called lazily. Constructing the transport makes no session,
// the first send makes one, and later sends reuse it.
TEST(URLSessionRemoteHTTPTransport, TheSessionIsMadeAtTheFirstRequestAndServesTheNextOnes)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "ok");
    });
    int sessionsMade = 0;
    URLSessionRemoteHTTPTransport transport([&sessionsMade] {
        ++sessionsMade;
        return URLSessionRemoteHTTPTransport::makeSession();
    });
    // Zero here shows that construction alone did not call the factory.
    EXPECT_EQ(sessionsMade, 0);

    EXPECT_EQ(runTask(transport.send(get(server.url(QStringLiteral("/first"))))).data, QByteArray("ok"));
    EXPECT_EQ(runTask(transport.send(get(server.url(QStringLiteral("/second"))))).data, QByteArray("ok"));
    EXPECT_EQ(sessionsMade, 1);
    EXPECT_EQ(server.requests().size(), 2);
}

// The stalled server never answers, so only the request's own 100 ms time-out can end it.
TEST(URLSessionRemoteHTTPTransport, ARequestOutlivesItsTransport)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    auto transport = std::make_unique<URLSessionRemoteHTTPTransport>();
    RemoteHTTPRequest request = get(server.url(QStringLiteral("/stall")));
    request.timeoutInterval = std::chrono::milliseconds(100);

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport->send(request), outcome);
    // The transport is destroyed while the request is in flight. The pending task must still
    // finish and report a URLSessionError rather than hang or touch freed state.
    transport.reset();
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), URLSessionError);
}

// An abort from outside the transport has to be reported as cancelled, and it must compare unequal
// to a time-out.
TEST(URLSessionRemoteHTTPTransport, AnAbortedRequestIsACancellation)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport.send(get(server.url(QStringLiteral("/held")))), outcome);
    // Waits until the server actually holds the request, so the abort below hits a reply that is
    // really in flight.
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }));
    // The replies are reached as children of the session object, which is how the test gets at
    // them without any transport API for aborting.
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

// Two requests on one transport run concurrently; a held request does not block one sent after it.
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
    // The fast request finished while the slow one is still pending, which is what shows there is
    // no queueing.
    EXPECT_FALSE(slow->done);

    // Releasing the held request afterwards shows that the slow one was merely waiting, not lost.
    server.answerHeld(LocalHTTPServer::response(200, "slow"));
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return slow->done; }));
    ASSERT_FALSE(slow->error);
    EXPECT_EQ(slow->value->data, QByteArray("slow"));
}

// The first response sets a cookie and allows an hour of caching. Even so, the second request
// reaches the server and carries no Cookie header.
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

// With a policy that forbids loading, the transport has nothing stored to offer, so it fails with
// resourceUnavailable and makes no network request at all.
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

    // The same request with a policy that ignores local data goes to the network normally.
    request.cachePolicy = RemoteHTTPCachePolicy::reloadIgnoringLocalCacheData;
    EXPECT_EQ(runTask(transport.send(request)).data, QByteArray("from the network"));
}

// file: and data: URLs, whether the file exists or not, are refused with
// RemoteHTTPError::nonHTTPResponse instead of being read locally.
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
    // Listening on port 0 lets the system pick a free port. Closing it right away leaves a local
    // port on which nothing listens, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    URLSessionRemoteHTTPTransport transport;

    struct Case {
        QUrl url;
        URLSessionError::Kind kind;
    };
    // Three failure classes: refused connection, a scheme other than HTTP, and a URL with no
    // scheme or host at all.
    const Case cases[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), URLSessionError::Kind::cannotConnectToHost},
        {QUrl(QStringLiteral("ftp://127.0.0.1/file")), URLSessionError::Kind::unsupportedURL},
        {QUrl(QStringLiteral("/relative/only")), URLSessionError::Kind::badURL},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf<URLSessionError>(transport.send(get(c.url)));
        ASSERT_TRUE(failure.has_value()) << c.url.toString().toStdString();
        // debugDescription is streamed only when the kind is wrong, to show what came back
        // instead.
        EXPECT_EQ(failure->kind(), c.kind) << failure->debugDescription().toStdString();
    }
}

// A header that could break the request framing is rejected before anything is sent, with
// invalidHeaderField.
TEST(URLSessionRemoteHTTPTransport, AHeaderThatWouldSplitTheRequestIsNeverSent)
{
    LocalHTTPServer server(
        [](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return LocalHTTPServer::response(200); });
    URLSessionRemoteHTTPTransport transport;
    // The cases are CRLF inside a value, a bare LF, a space inside a name, and an embedded NUL
    // character.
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
    // No case reached the server, so validation happens before a connection is used.
    EXPECT_TRUE(server.requests().isEmpty());
}

namespace {

// A gzip body of {"ok":true}.
QByteArray gzipOK()
{
    // Fixed bytes that the tests below cut, extend or serve as a valid gzip body.
    return QByteArray::fromHex("1f8b0800000000000203ab56cacf56b22a292a4dad0500905fd4a70b000000");
}

// A body in HTTP's deflate coding (a zlib stream).
QByteArray deflated(const QByteArray& bytes)
{
    // qCompress prefixes its output with a 4-byte uncompressed length. Dropping those bytes leaves
    // the plain zlib stream that HTTP's deflate coding uses.
    return qCompress(bytes, 9).mid(4);
}

// Collapses a task's outcome to its error kind. Kind::unknown stands in for success, so an
// unexpected success fails any comparison against an expected kind.
URLSessionError::Kind failureKind(QCoro::Task<RemoteHTTPResponse> task)
{
    const auto failure = failureOf<URLSessionError>(std::move(task));
    return failure ? failure->kind() : URLSessionError::Kind::unknown;
}

} // namespace

// Statuses are encoded in the path; each one must return its status and JSON body without
// throwing.
TEST(URLSessionRemoteHTTPTransport, EveryStatusIsAResponseWithItsBody)
{
    // The network layer turns these statuses into errors of its own; each is still a response.
    const int statuses[] = {400, 401, 402, 403, 404, 405, 407, 409, 410, 418, 422, 429, 500, 501, 502, 503, 504, 599};
    LocalHTTPServer server([](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        // "/429" becomes "429" after dropping the slash, and then the integer 429.
        const int status = request.target.mid(1).toInt();
        return LocalHTTPServer::response(status, R"({"error":"invalid_grant"})");
    });
    URLSessionRemoteHTTPTransport transport;
    for (const int status : statuses) {
        RemoteHTTPResponse response;
        ASSERT_NO_THROW(response = runTask(transport.send(get(server.url(QStringLiteral("/%1").arg(status))))))
            << status;
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.data, QByteArray(R"({"error":"invalid_grant"})")) << status;
    }
}

// A body of exactly maximumBodySize bytes is accepted, and one byte more fails with
// dataLengthExceedsMaximum.
TEST(URLSessionRemoteHTTPTransport, ABodyPastTheLimitFailsWithoutBeingKept)
{
    constexpr qsizetype limit = HTTPTransportLimits::maximumBodySize;
    LocalHTTPServer server([](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/at-limit")
            return LocalHTTPServer::response(200, QByteArray(limit, 'a'));
        if (request.target == "/past-limit")
            return LocalHTTPServer::response(200, QByteArray(limit + 1, 'a'));
        // Any other path, here /endless, is held so the test can stream to it by hand.
        return std::nullopt;
    });
    URLSessionRemoteHTTPTransport transport;

    EXPECT_EQ(runTask(transport.send(get(server.url(QStringLiteral("/at-limit"))))).data.size(), limit);
    EXPECT_EQ(failureKind(transport.send(get(server.url(QStringLiteral("/past-limit"))))),
              URLSessionError::Kind::dataLengthExceedsMaximum);

    // A body without end: the transfer stops at the limit, long before any time-out.
    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport.send(get(server.url(QStringLiteral("/endless")))), outcome);
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }));
    // The head carries no Content-Length and no chunking, only Connection: close, so the body's
    // end is the connection's close. Only counting bytes as they arrive can stop it.
    server.streamToHeld("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
                        QByteArray(256 * 1024, 'x'));
    // The 30 s wait is far longer than needed and just bounds the test; the failure must come from
    // the size cap.
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }, 30000));
    ASSERT_TRUE(outcome->error);
    try {
        std::rethrow_exception(outcome->error);
    } catch (const URLSessionError& error) {
        EXPECT_EQ(error.kind(), URLSessionError::Kind::dataLengthExceedsMaximum)
            << error.debugDescription().toStdString();
        EXPECT_EQ(error.message(), QStringLiteral("The server's response is larger than Quorvane accepts."));
    }
}

// A Content-Length above the limit must be refused as soon as the head arrives, whatever the
// status.
TEST(URLSessionRemoteHTTPTransport, ABodyAnnouncedPastTheLimitIsRefusedAtTheHead)
{
    // The announced length is one byte past the limit, written as decimal digits.
    const QByteArray past = QByteArray::number(HTTPTransportLimits::maximumBodySize + 1);
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;
    struct Case {
        const char* name;
        QByteArray head;
    };
    // The server announces the length and sends a little of the body, then nothing more: only a
    // refusal at the head ends the request before its time-out.
    const Case cases[] = {
        {"a success", "HTTP/1.1 200 OK\r\nContent-Length: " + past + "\r\n\r\n"},
        {"an error status", "HTTP/1.1 404 Not Found\r\nContent-Length: " + past + "\r\n\r\n"},
        {"far more digits than any length",
         "HTTP/1.1 200 OK\r\nContent-Length: 000" + QByteArray(40, '9') + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        RemoteHTTPRequest request = get(server.url(QStringLiteral("/announced")));
        // A 60 s time-out cannot fire within the 30 s wait below, so an error there can only be
        // the refusal at the head.
        request.timeoutInterval = std::chrono::seconds(60);
        auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
        quorvane::testing::captureOutcome(transport.send(request), outcome);
        ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; })) << c.name;
        server.writeHeld(c.head + "{\"items\":[");
        ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }, 30000)) << c.name;
        // Ends the held connection, so the next case starts with a single held request again.
        server.answerHeld({});
        ASSERT_TRUE(outcome->error) << c.name;
        try {
            std::rethrow_exception(outcome->error);
        } catch (const URLSessionError& error) {
            EXPECT_EQ(error.kind(), URLSessionError::Kind::dataLengthExceedsMaximum) << c.name;
        }
    }

    // Responses that carry no body whatever their head announces are no refusal.
    LocalHTTPServer bodiless([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        const QByteArray status = request.target == "/not-modified" ? "304 Not Modified"
                                  : request.target == "/no-content" ? "204 No Content"
                                                                    : "200 OK";
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + past + "\r\nConnection: close\r\n\r\n";
    });
    RemoteHTTPRequest head = get(bodiless.url(QStringLiteral("/head")));
    head.method = QStringLiteral("HEAD");
    const std::pair<RemoteHTTPRequest, qint64> bodilessCases[] = {
        {head, 200},
        {get(bodiless.url(QStringLiteral("/not-modified"))), 304},
        {get(bodiless.url(QStringLiteral("/no-content"))), 204},
    };
    for (const auto& [request, status] : bodilessCases) {
        RemoteHTTPResponse response;
        ASSERT_NO_THROW(response = runTask(transport.send(request))) << status;
        EXPECT_EQ(response.statusCode, status);
        EXPECT_TRUE(response.data.isEmpty());
        // The announced length is still reported unchanged in the headers, even though no body was
        // read.
        EXPECT_EQ(response.headers.value(QStringLiteral("content-length")), QString::fromLatin1(past));
    }
}

// What the process holds in memory, from the kernel's own account of it.
struct ResidentMemory {
    // Reads a "Name:  value kB" line from /proc/self/status and returns bytes. For "VmRSS:   51200
    // kB" it strips the name, trims, takes "51200" and gives 52,428,800. The result is -1 if the
    // file cannot be read or the field is absent.
    static qint64 field(const char* name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
    // VmRSS is the current resident size and VmHWM the highest it has been.
    static qint64 current() { return field("VmRSS:"); }
    static qint64 peak() { return field("VmHWM:"); }
    // Starts the peak afresh from what is resident now.
    static bool resetPeak()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing "5" to clear_refs resets the VmHWM peak to the current resident size.
        // The result says whether that write was accepted.
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }
};

// The bound is 64 MiB of growth while a server sends up to 1,000 MB, once chunked and once with a
// declared length.
TEST(URLSessionRemoteHTTPTransport, AHugeBodyTakesNoMoreMemoryThanTheLimitNeeds)
{
    // The network layer reads on while a refused body is still being handed over; only what it
    // is allowed to buffer bounds the memory a hostile server can make the process take.
    constexpr qint64 thousandMegabytes = 1000LL * 1000 * 1000;
    constexpr qint64 allowedGrowth = 64LL * 1024 * 1024;
    const QByteArray piece(256 * 1024, 'x');
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray piece;
    };
    // The chunked case sends each piece wrapped as a chunk; the other sends the raw pieces after a
    // 1,000 MB Content-Length.
    const Case cases[] = {
        {"a chunked body of 1,000 MB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
         quorvane::testing::StreamingServerProcess::chunk(piece)},
        {"1,000 MB announced and sent",
         "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(thousandMegabytes)
             + "\r\nConnection: close\r\n\r\n",
         piece},
    };
    URLSessionRemoteHTTPTransport transport;
    // The network stack is set up before the level is taken: its own few megabytes are no body's.
    LocalHTTPServer warmUp([](const LocalHTTPServer::Request&) { return LocalHTTPServer::response(200, "{}"); });
    // One completed request first, so the transport's one-time allocations fall before the
    // baseline.
    runTask(transport.send(get(warmUp.url(QStringLiteral("/")))));
    for (const Case& c : cases) {
        quorvane::testing::StreamingServerProcess server(c.head, c.piece, thousandMegabytes);
        ASSERT_TRUE(server.isRunning()) << c.name;
        const qint64 before = ResidentMemory::current();
        // When the peak can be reset, VmHWM also catches spikes between the 1 ms samples.
        // Otherwise only the sampled maximum is used.
        const bool peakWasReset = ResidentMemory::resetPeak();
        qint64 highest = before;
        QTimer sample;
        // The sampling timer fires only while the event loop runs, that is, during the send below.
        QObject::connect(&sample, &QTimer::timeout, [&] { highest = std::max(highest, ResidentMemory::current()); });
        sample.start(1);
        EXPECT_EQ(failureKind(transport.send(get(server.url(QStringLiteral("/events"))))),
                  URLSessionError::Kind::dataLengthExceedsMaximum)
            << c.name;
        if (peakWasReset)
            highest = std::max(highest, ResidentMemory::peak());
        // Growth is the highest resident size seen minus the level before the send.
        const qint64 growth = highest - before;
        std::cout << c.name << ": resident memory grew by " << growth / (1024 * 1024) << " MiB ("
                  << (peakWasReset ? "peak" : "sampled") << ")\n";
        // The sanitizers' own bookkeeping holds freed memory back; the bound is the plain build's.
        if (!underAddressSanitizer)
            EXPECT_LT(growth, allowedGrowth) << c.name;
    }
}

// Gzip and deflate bodies are decoded before the caller sees them, and the size cap applies to the
// decoded bytes, checked while decoding.
TEST(URLSessionRemoteHTTPTransport, CompressedBodiesAreDecodedAndCappedAsTheyExpand)
{
    const QByteArray gzip = gzipOK();
    // Zeros compress to a small fraction of their size, so these bodies are tiny on the wire but
    // expand to the limit and to one byte past it.
    const QByteArray bomb = deflated(QByteArray(HTTPTransportLimits::maximumBodySize + 1, '\0'));
    const QByteArray exactly = deflated(QByteArray(HTTPTransportLimits::maximumBodySize, '\0'));
    LocalHTTPServer server([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/gzip")
            return LocalHTTPServer::response(200, gzip, {{"Content-Encoding", "gzip"}});
        if (request.target == "/deflate")
            return LocalHTTPServer::response(404, deflated(R"({"error":"gone"})"), {{"Content-Encoding", "deflate"}});
        if (request.target == "/exactly")
            return LocalHTTPServer::response(200, exactly, {{"Content-Encoding", "deflate"}});
        return LocalHTTPServer::response(200, bomb, {{"Content-Encoding", "deflate"}});
    });
    URLSessionRemoteHTTPTransport transport;

    const RemoteHTTPResponse decoded = runTask(transport.send(get(server.url(QStringLiteral("/gzip")))));
    EXPECT_EQ(decoded.data, QByteArray(R"({"ok":true})"));
    // The Content-Encoding header is still reported even though data holds the decoded bytes.
    EXPECT_EQ(decoded.headers.value(QStringLiteral("content-encoding")), QStringLiteral("gzip"));
    ASSERT_EQ(server.requests().size(), 1);
    // The transport itself asks for exactly these two codings.
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), QByteArray("gzip, deflate"));

    const RemoteHTTPResponse notFound = runTask(transport.send(get(server.url(QStringLiteral("/deflate")))));
    EXPECT_EQ(notFound.statusCode, 404);
    // Decoding applies to error statuses too: the 404 body comes back as plain JSON.
    EXPECT_EQ(notFound.data, QByteArray(R"({"error":"gone"})"));

    EXPECT_EQ(runTask(transport.send(get(server.url(QStringLiteral("/exactly"))))).data.size(),
              HTTPTransportLimits::maximumBodySize);
    // A few kilobytes that expand past the limit stop there.
    EXPECT_EQ(failureKind(transport.send(get(server.url(QStringLiteral("/bomb"))))),
              URLSessionError::Kind::dataLengthExceedsMaximum);
}

// Any body whose declared coding cannot be decoded fails with cannotDecodeContentData, whatever
// its status. No partial or raw data is returned.
TEST(URLSessionRemoteHTTPTransport, ABodyThatCannotBeDecompressedIsAFailureNeverAResponse)
{
    const QByteArray gzip = gzipOK();
    struct Case {
        const char* name;
        int status;
        QByteArray encoding;
        QByteArray body;
    };
    const Case cases[] = {
        {"not gzip at all", 200, "gzip", "not gzip at all"},
        {"not gzip, with an error status", 404, "gzip", "not gzip at all"},
        {"not gzip, with a status the network layer files with it", 429, "gzip", "not gzip at all"},
        {"gzip cut in the middle", 200, "gzip", gzip.left(15)},
        {"gzip without its trailer", 200, "gzip", gzip.left(gzip.size() - 4)},
        {"bytes after the gzip stream", 200, "gzip", gzip + "trailing"},
        {"not deflate", 200, "deflate", "zzzzzzzzzzzz"},
        {"raw deflate without its wrapper", 200, "deflate", deflated("{}").mid(2)},
        {"a coding never asked for", 200, "br", "zzzz"},
        {"two codings", 200, "gzip, gzip", gzip},
    };
    LocalHTTPServer server([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        // The path selects the case by its index, "/3" giving cases[3].
        const Case& c = cases[request.target.mid(1).toInt()];
        return LocalHTTPServer::response(c.status, c.body, {{"Content-Encoding", c.encoding}});
    });
    URLSessionRemoteHTTPTransport transport;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto failure = failureOf<URLSessionError>(transport.send(get(server.url(QStringLiteral("/%1").arg(i)))));
        ASSERT_TRUE(failure.has_value()) << cases[i].name;
        EXPECT_EQ(failure->kind(), URLSessionError::Kind::cannotDecodeContentData) << cases[i].name;
        EXPECT_EQ(failure->message(), QStringLiteral("The server's response could not be decompressed."));
    }
}

// Response header blocks are limited both by the size of a single line and by total size and field
// count; a block past a limit fails with badServerResponse.
TEST(URLSessionRemoteHTTPTransport, AnOversizedHeaderBlockIsRefused)
{
    using Fields = QList<std::pair<QByteArray, QByteArray>>;
    const auto fields = [](int count, qsizetype valueSize) {
        Fields result;
        for (int i = 0; i < count; ++i)
            result.append({"X-Field-" + QByteArray::number(i), QByteArray(valueSize, 'v')});
        return result;
    };
    struct Case {
        const char* name;
        Fields fields;
        bool refused;
    };
    const Case cases[] = {
        {"one line of 1 MB", {{"X-Big", QByteArray(1024 * 1024, 'a')}}, true},
        {"one line of 200 KB", {{"X-Big", QByteArray(200 * 1024, 'a')}}, true},
        {"more fields than the network layer takes", fields(120, 10), true},
        {"many fields together past the limit", fields(60, 1200), true},
        {"a block just within the limit", fields(50, 1200), false},
    };
    LocalHTTPServer server([&](const LocalHTTPServer::Request& request) -> std::optional<QByteArray> {
        return LocalHTTPServer::response(200, "body", cases[request.target.mid(1).toInt()].fields);
    });
    URLSessionRemoteHTTPTransport transport;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QUrl url = server.url(QStringLiteral("/%1").arg(i));
        if (cases[i].refused) {
            EXPECT_EQ(failureKind(transport.send(get(url))), URLSessionError::Kind::badServerResponse) << cases[i].name;
        } else {
            const RemoteHTTPResponse response = runTask(transport.send(get(url)));
            // 52 is the 50 added fields plus two other entries the test expects in the same
            // response.
            EXPECT_EQ(response.headers.size(), 52) << cases[i].name;
            EXPECT_EQ(response.data, QByteArray("body"));
        }
    }
}
