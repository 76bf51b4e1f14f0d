// How long a request may take: its time-out while the server is silent, the overall deadline of
// five time-outs however the server trickles, and the precise timers both run on.

#include "providers/HTTPTransportLimits.h"
#include "providers/URLSessionError.h"
#include "providers/URLSessionRemoteHTTPTransport.h"

#include "providers/LocalHTTPServer.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>

using namespace quorvane;
using quorvane::testing::LocalHTTPServer;

TEST(URLSessionRemoteHTTPTransport, AStalledServerTimesOutAndIsNotACancellation)
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request = RemoteHTTPRequest(server.url(QStringLiteral("/stall")));
    request.timeoutInterval = std::chrono::milliseconds(200);

    try {
        quorvane::testing::runTask(transport.send(request));
        ADD_FAILURE() << "the request did not fail";
    } catch (const URLSessionError& failure) {
        EXPECT_EQ(failure.kind(), URLSessionError::Kind::timedOut);
        EXPECT_EQ(failure.message(), QStringLiteral("The request timed out."));
    }
}

namespace {

// One request to a server that answers a byte every 50 ms, never idle for the request's 0.2 s
// time-out, until the request ends: its outcome, when it ended since its start, and the longest
// pause between two bytes as the server sent them.
struct Trickle {
    std::exception_ptr error;
    qint64 endedAfter = 0;
    qint64 longestPause = 0;
};

Trickle trickleUntilTheEnd()
{
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request(server.url(QStringLiteral("/trickle")));
    request.timeoutInterval = std::chrono::milliseconds(200);

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    QElapsedTimer elapsed;
    elapsed.start();
    quorvane::testing::captureOutcome(transport.send(request), outcome);
    Trickle trickle;
    EXPECT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }, 30000));
    server.writeHeld("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
    QElapsedTimer sinceByte;
    sinceByte.start();
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        trickle.longestPause = std::max(trickle.longestPause, sinceByte.restart());
        server.writeHeld("x");
    });
    drip.start(50);
    EXPECT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }, 60000));
    trickle.error = outcome->error;
    trickle.endedAfter = elapsed.elapsed();
    return trickle;
}

} // namespace

// The overall deadline of five time-outs ends a request that is never idle for one. The bytes
// must come more often than the time-out: where the machine held the server back for that long,
// the request is made again.
TEST(URLSessionRemoteHTTPTransport, AServerThatTricklesMeetsTheOverallDeadline)
{
    constexpr qint64 pauseTooLong = 150;
    Trickle trickle;
    for (int attempt = 1;; ++attempt) {
        trickle = trickleUntilTheEnd();
        if (trickle.longestPause < pauseTooLong)
            break;
        ASSERT_LT(attempt, 5) << "the machine never let the server send a byte every 50 ms";
        std::cout << "made again: the server's bytes paused for " << trickle.longestPause << " ms\n";
    }
    ASSERT_TRUE(trickle.error);
    try {
        std::rethrow_exception(trickle.error);
    } catch (const URLSessionError& error) {
        EXPECT_EQ(error, URLSessionError::timedOut());
    } catch (...) {
        ADD_FAILURE() << "not a URLSessionError";
    }
    // Five time-outs after the start, not before.
    EXPECT_GE(trickle.endedAfter, 950);
}

TEST(URLSessionRemoteHTTPTransport, TheTimeOutAndTheDeadlineRunOnPreciseTimers)
{
    // A coarse timer may fire up to 5% late: a five-minute deadline would end 15 s after its
    // time. The timers of a request under way are looked at directly, so the check does not
    // depend on how late a timer happens to fire on this machine.
    LocalHTTPServer server([](const LocalHTTPServer::Request&) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionRemoteHTTPTransport transport;
    RemoteHTTPRequest request(server.url(QStringLiteral("/held")));
    request.timeoutInterval = std::chrono::seconds(10);

    auto outcome = std::make_shared<quorvane::testing::TaskOutcome<RemoteHTTPResponse>>();
    quorvane::testing::captureOutcome(transport.send(request), outcome);
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return server.heldCount() == 1; }));

    QList<QTimer*> limits;
    for (QNetworkReply* reply : transport.session()->findChildren<QNetworkReply*>()) {
        for (QTimer* timer : reply->findChildren<QTimer*>()) {
            if (timer->interval() >= 10000)
                limits.append(timer);
        }
    }
    // The idle time-out of 10 s and the overall deadline of 50 s.
    ASSERT_EQ(limits.size(), 2);
    for (const QTimer* timer : limits) {
        EXPECT_TRUE(timer->isActive()) << timer->interval();
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << timer->interval();
    }
    EXPECT_GT(std::max(limits[0]->interval(), limits[1]->interval()), 40000);

    server.writeHeld("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
}

TEST(HTTPTransportLimits, TheDeadlineIsFiveTimeOutsAndAtMostFiveMinutes)
{
    using std::chrono::milliseconds;
    struct Case {
        double timeoutInterval;
        milliseconds deadline;
    };
    const Case cases[] = {
        {0.2, milliseconds(1000)},
        {60.0, milliseconds(300000)},
        {30.0, milliseconds(150000)},
        {61.0, milliseconds(300000)},
        {0.0, milliseconds(300000)},
        {-1.0, milliseconds(300000)},
        {std::numeric_limits<double>::infinity(), milliseconds(300000)},
        {std::numeric_limits<double>::quiet_NaN(), milliseconds(300000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPTransportLimits::deadline(Seconds(c.timeoutInterval)), c.deadline) << c.timeoutInterval;
}
