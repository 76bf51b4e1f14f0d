#include "accounts/LoopbackOAuthReceiver.h"
#include "accounts/RawHTTPClient.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <sys/socket.h>

using namespace quorvane;
using quorvane::testing::captureOutcome;
using quorvane::testing::processEventsUntil;
using quorvane::testing::RawHTTPClient;
using quorvane::testing::TaskOutcome;

namespace {

// The smallest accepted redirect: a GET on the callback path with a code and the expected state.
// The accepted URL is rebuilt from the receiver's host and this target, without the port.
const QByteArray valid = "GET /?code=c0de&state=expected-state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct ReceiverTest : ::testing::Test {
    // Each test starts with a fresh listening receiver; tests that need other limits replace it
    // before calling wait().
    std::shared_ptr<LoopbackOAuthReceiver> receiver = LoopbackOAuthReceiver::start(
        QString::fromUtf8(QByteArray("expected-state")), QStringLiteral("127.0.0.1"), QStringLiteral("/"));
    std::shared_ptr<TaskOutcome<QUrl>> outcome = std::make_shared<TaskOutcome<QUrl>>();

    // Only registers the wait; the outcome fills in later, once events have been processed.
    void wait(CancellationToken cancellation = {})
    {
        captureOutcome(receiver->waitForCallback(std::move(cancellation)), outcome);
    }

    // Each call opens a new connection, so one request's handling cannot affect the next on a
    // shared socket.
    QByteArray roundTrip(const QByteArray& request)
    {
        RawHTTPClient client(receiver->port());
        EXPECT_TRUE(client.isConnected());
        client.send(request);
        return client.reply();
    }

    // Pumps events until the wait ends, then rethrows its stored exception to get the OAuthError
    // out. A wait that succeeded records a test failure and returns invalidCallback only so there
    // is a value to return. An exception of another type is not caught here.
    OAuthError failure()
    {
        EXPECT_TRUE(processEventsUntil([&] { return outcome->done; }));
        try {
            if (outcome->error)
                std::rethrow_exception(outcome->error);
        } catch (const OAuthError& error) {
            return error;
        }
        ADD_FAILURE() << "the wait did not fail with an OAuthError";
        return OAuthError::invalidCallback();
    }
};

// The URI carries the bound port. A second receiver on "localhost" gets its own port, so two can
// listen at once.
TEST_F(ReceiverTest, RedirectURINamesTheHostPortAndPath)
{
    EXPECT_EQ(receiver->redirectURI(), "http://127.0.0.1:" + QString::number(receiver->port()) + "/");
    const auto microsoft =
        LoopbackOAuthReceiver::start(QStringLiteral("s"), QStringLiteral("localhost"), QStringLiteral("/"));
    EXPECT_EQ(microsoft->redirectURI(), "http://localhost:" + QString::number(microsoft->port()) + "/");
    EXPECT_NE(microsoft->port(), receiver->port());
}

// The reply's Content-Length must equal the body's byte count, and after the match the receiver
// stops listening.
TEST_F(ReceiverTest, AValidRedirectIsAnsweredAndDelivered)
{
    wait();
    const QByteArray reply = roundTrip(valid);
    EXPECT_EQ(RawHTTPClient::status(reply), "200 OK");
    EXPECT_TRUE(reply.contains("Sign-in complete."));
    EXPECT_TRUE(
        reply.contains("\r\nContent-Length: " + QByteArray::number(RawHTTPClient::body(reply).size()) + "\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
    EXPECT_FALSE(receiver->isListening());
}

// A wrong path, a non-GET or lower-case method, and a repeated state whose first value is wrong
// are each refused with 400 without ending the wait. The valid request afterwards still succeeds.
TEST_F(ReceiverTest, RefusedRequestsLeaveTheReceiverWaiting)
{
    wait();
    const QByteArray refused[] = {
        "GET /favicon.ico HTTP/1.1\r\n\r\n",
        "POST /?code=c0de&state=expected-state HTTP/1.1\r\n\r\n",
        "get /?code=c0de&state=expected-state HTTP/1.1\r\n\r\n",
        "GET /?state=other&state=expected-state&code=c HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray& request : refused)
        EXPECT_EQ(RawHTTPClient::status(roundTrip(request)), "400 Bad Request") << request.constData();
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(receiver->isListening());
    EXPECT_EQ(RawHTTPClient::status(roundTrip(valid)), "200 OK");
    EXPECT_TRUE(processEventsUntil([&] { return outcome->done; }));
}

// An error redirect with the right state still ends the wait with its URL; only the page differs,
// telling the user sign-in did not finish.
TEST_F(ReceiverTest, AnErrorRedirectIsAcceptedWithTheDidNotCompletePage)
{
    wait();
    const QByteArray reply = roundTrip("GET /?error=access_denied&state=expected-state HTTP/1.1\r\n\r\n");
    EXPECT_EQ(RawHTTPClient::status(reply), "200 OK");
    EXPECT_TRUE(reply.contains("Sign-in did not complete. You can close this tab and return to Quorvane."));
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?error=access_denied&state=expected-state"));
}

// The head arrives in five pieces 20 ms apart. Until the final "\n" completes the blank line, the
// connection stays open and nothing is delivered.
TEST_F(ReceiverTest, AHeadSplitOverSegmentsIsGathered)
{
    wait();
    RawHTTPClient client(receiver->port());
    const QList<QByteArray> parts{"GE", "T /?code=c0de&st", "ate=expected-state HTTP/1.1\r\n", "Host: x\r\n\r", "\n"};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        client.send(parts[i]);
        if (i + 1 == parts.size())
            break;
        QTest::qWait(20);
        EXPECT_FALSE(client.isClosed()) << i;
        EXPECT_FALSE(outcome->done) << i;
    }
    EXPECT_EQ(RawHTTPClient::status(client.reply()), "200 OK");
    EXPECT_TRUE(processEventsUntil([&] { return outcome->done; }));
}

TEST_F(ReceiverTest, SizeLimit)
{
    wait();
    // Builds a request of exactly size bytes: the prefix, then size minus the prefix length minus
    // 4 bytes of padding, then the 4 bytes of "\r\n\r\n". At 65'537 bytes the reply is 413 and at
    // 65'536 it is 200, so 65'536 is the largest head accepted.
    const auto requestOfSize = [](qsizetype size) {
        QByteArray request = "GET /?code=c0de&state=expected-state HTTP/1.1\r\nX-Padding: ";
        request += QByteArray(size - request.size() - 4, 'a');
        return request + "\r\n\r\n";
    };
    const QByteArray oneTooMany = roundTrip(requestOfSize(65'537));
    EXPECT_EQ(RawHTTPClient::status(oneTooMany), "413 Content Too Large");
    EXPECT_TRUE(oneTooMany.contains("The sign-in callback was too large."));
    // The oversized request is answered, but it neither ends nor disturbs the wait.
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(RawHTTPClient::status(roundTrip(requestOfSize(65'536))), "200 OK");
    EXPECT_TRUE(processEventsUntil([&] { return outcome->done; }));
}

// A connection accepted before the match can still send a matching request afterwards. It is
// answered 200, yet the wait keeps the first URL.
TEST_F(ReceiverTest, ALaterMatchingRequestIsAnsweredAndIgnored)
{
    wait();
    RawHTTPClient early(receiver->port());
    EXPECT_EQ(RawHTTPClient::status(roundTrip(valid)), "200 OK");
    // Accepted before the end, read after it.
    early.send("GET /?code=second&state=expected-state HTTP/1.1\r\n\r\n");
    EXPECT_EQ(RawHTTPClient::status(early.reply()), "200 OK");
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
    // The listener is closed: nobody new gets in.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, receiver->port());
    EXPECT_FALSE(late.waitForConnected(1000));
}

// A fragment of a request line, followed by the peer closing its sending side, is judged as sent:
// it is refused, the connection is closed, and the wait is untouched.
TEST_F(ReceiverTest, APeerThatStopsEarlyIsJudgedOnWhatItSent)
{
    wait();
    RawHTTPClient halfLine(receiver->port());
    halfLine.send("GET /?code=c0");
    halfLine.closeWriting();
    halfLine.reply();
    EXPECT_TRUE(halfLine.isClosed());
    EXPECT_FALSE(outcome->done);
    // A complete request without the blank line, sent before the peer ends its side, counts.
    RawHTTPClient noBlankLine(receiver->port());
    noBlankLine.send("GET /?code=c0de&state=expected-state HTTP/1.1\r\n");
    noBlankLine.closeWriting();
    noBlankLine.reply();
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
}

TEST_F(ReceiverTest, AClientThatEndsItsSendingSideStillGetsItsPage)
{
    wait();
    struct Case {
        QByteArray request;
        QByteArray status;
        QByteArray page;
    };
    // Browsers and tools may shut their sending side once the request is out; the page still
    // reaches them, whether the head was complete or not.
    const Case cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request", "could not be verified."},
        {"GET /?code=c0", "400 Bad Request", "could not be verified."},
        {"", "400 Bad Request", "could not be verified."},
        {"GET /?code=c0de&state=expected-state HTTP/1.1\r\nHost: 127.0.0.1\r\n", "200 OK", "Sign-in complete."},
    };
    // The cases share one receiver, so each refusal must leave it waiting for the final, complete
    // request.
    for (const Case& c : cases) {
        RawHTTPClient client(receiver->port());
        ASSERT_TRUE(client.isConnected());
        client.send(c.request);
        client.closeWriting();
        const QByteArray reply = client.reply();
        EXPECT_EQ(RawHTTPClient::status(reply), c.status) << c.request.constData();
        EXPECT_TRUE(reply.contains(c.page)) << c.request.constData();
    }
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
}

// Judged by order rather than by the clock: the redirect is answered and the wait ends while the
// silent connection is still held open for the rest of its head, which it is for far longer than
// any machine takes to answer.
TEST_F(ReceiverTest, ASilentConnectionDelaysNothing)
{
    // A ten-minute head timeout keeps the silent connection from timing out during the test, so
    // only the order of events is measured.
    receiver = LoopbackOAuthReceiver::start(QStringLiteral("expected-state"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("/"), {.headTimeout = std::chrono::minutes(10)});
    wait();
    RawHTTPClient silent(receiver->port());
    silent.send("GET /?code=c0de&state=expected-st");
    EXPECT_EQ(RawHTTPClient::status(roundTrip(valid)), "200 OK");
    EXPECT_TRUE(processEventsUntil([&] { return outcome->done; }, 60000));
    // The silent connection is still open after the wait ended, which shows the match was handled
    // while that connection was pending.
    EXPECT_FALSE(silent.isClosed());
}

TEST_F(ReceiverTest, AFloodOfConnectionsStarvesNeitherAConnectionOpenedAheadNorANewOne)
{
    // Far more connections than the receiver holds, as a local process might open: silent
    // ones, and ones that send the start of a head and stop.
    constexpr int flood = 400;
    // The default connection limit, read from a default-constructed Limits, bounds how many flood
    // connections may stay open.
    const int maximum = LoopbackOAuthReceiver::Limits().maximumConnections;
    // Two passes: flood connections that send nothing, and ones that send a partial request line.
    // Each pass starts a new receiver and a new outcome so the passes share no state.
    for (const QByteArray& opening : {QByteArray(), QByteArray("GET /?code=")}) {
        receiver = LoopbackOAuthReceiver::start(QStringLiteral("expected-state"), QStringLiteral("127.0.0.1"),
                                                QStringLiteral("/"));
        outcome = std::make_shared<TaskOutcome<QUrl>>();
        wait();
        // A browser's connection, opened ahead of the redirect and silent until it comes.
        RawHTTPClient ahead(receiver->port());
        ASSERT_TRUE(ahead.isConnected());
        // Gives the receiver time to accept this connection before the flood starts.
        QTest::qWait(20);
        std::vector<std::unique_ptr<RawHTTPClient>> clients;
        for (int i = 0; i < flood; ++i) {
            clients.push_back(std::make_unique<RawHTTPClient>(receiver->port()));
            ASSERT_TRUE(clients.back()->isConnected()) << i;
            if (!opening.isEmpty())
                clients.back()->send(opening);
            // Every 16 connections the event loop is drained, so the receiver handles the flood as
            // it grows rather than all at once afterwards.
            if (i % 16 == 0)
                quorvane::testing::drainEvents();
        }
        // The receiver holds its places and no more: the connection opened ahead and the rest
        // from the flood.
        const auto stillOpen = [&] {
            return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->isClosed(); });
        };
        // The connection opened ahead holds one of the places, so at most maximum - 1 flood
        // connections may stay open; if the maximum were 8, no more than 7 of the 400 could.
        EXPECT_TRUE(processEventsUntil([&] { return stillOpen() <= maximum - 1; }, 30000))
            << opening.constData() << ": " << stillOpen() << " of the flood still open";
        EXPECT_FALSE(ahead.isClosed()) << opening.constData();

        // A connection made while the flood holds its places is answered ...
        EXPECT_EQ(RawHTTPClient::status(roundTrip("GET /favicon.ico HTTP/1.1\r\n\r\n")), "400 Bad Request");
        // ... and so is the redirect on the connection opened ahead.
        ahead.send(valid);
        EXPECT_EQ(RawHTTPClient::status(ahead.reply()), "200 OK") << opening.constData();
        ASSERT_TRUE(processEventsUntil([&] { return outcome->done; })) << opening.constData();
        EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
    }
}

TEST_F(ReceiverTest, AConnectionOutOfTimeIsJudgedOnWhatItSent)
{
    // A 300 ms head timeout. The elapsed-time check below allows 250 ms, leaving room for timer
    // imprecision.
    receiver = LoopbackOAuthReceiver::start(QStringLiteral("expected-state"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("/"), {.headTimeout = std::chrono::milliseconds(300)});
    wait();
    QElapsedTimer clock;
    clock.start();
    RawHTTPClient silent(receiver->port());
    RawHTTPClient stalled(receiver->port());
    // The request line, but never the blank line after the head.
    stalled.send("GET /?code=c0de&state=expected-state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // The connection that sent nothing gets the not-verified page only once the timeout passes,
    // measured from before it connected.
    const QByteArray silentReply = silent.reply();
    EXPECT_EQ(RawHTTPClient::status(silentReply), "400 Bad Request");
    EXPECT_TRUE(silentReply.contains("This sign-in response could not be verified."));
    EXPECT_GE(clock.elapsed(), 250);
    // The stalled connection had sent a complete request line, so at timeout it is judged on that
    // and accepted.
    EXPECT_EQ(RawHTTPClient::status(stalled.reply()), "200 OK");
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
}

// Stopping before any wait makes the later wait fail with cancelled instead of hanging.
TEST_F(ReceiverTest, StopBeforeTheWaitFailsTheWait)
{
    receiver->stop();
    EXPECT_FALSE(receiver->isListening());
    wait();
    EXPECT_EQ(failure(), OAuthError::cancelled());
}

// A match that arrives before wait() is called is kept, and stop() does not discard it; the first
// wait receives it.
TEST_F(ReceiverTest, AMatchBeforeTheWaitIsDeliveredToIt)
{
    EXPECT_EQ(RawHTTPClient::status(roundTrip(valid)), "200 OK");
    receiver->stop();
    wait();
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QUrl("http://127.0.0.1/?code=c0de&state=expected-state"));
    // Delivered once: a second wait finds the receiver finished.
    outcome = std::make_shared<TaskOutcome<QUrl>>();
    wait();
    EXPECT_EQ(failure(), OAuthError::cancelled());
}

TEST_F(ReceiverTest, CancellingTheWaitEndsTheReceiver)
{
    // The token is shared with the wait, so cancelling it here reaches the receiver.
    const CancellationToken cancellation;
    wait(cancellation);
    quorvane::testing::drainEvents();
    EXPECT_FALSE(outcome->done);
    cancellation.cancel();
    // Delivered from the event loop, not inside cancel().
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(failure(), OAuthError::cancelled());
    EXPECT_FALSE(receiver->isListening());
}

// Draining events lets the wait start before stop() ends it.
TEST_F(ReceiverTest, StopWhileWaitingFailsTheWait)
{
    wait();
    quorvane::testing::drainEvents();
    receiver->stop();
    EXPECT_EQ(failure(), OAuthError::cancelled());
    // A valid request that comes after stop() finds no listener.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, receiver->port());
    EXPECT_FALSE(late.waitForConnected(1000));
}

} // namespace
