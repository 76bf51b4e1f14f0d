#pragma once

#include "providers/RemoteHTTPTransport.h"
#include "providers/URLSessionError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotimer.h>

namespace quorvane::testing {

// A scripted HTTP transport for the clients' tests. Each request is logged as it was handed
// over (method, URL, headers, body bytes) and answered by the next scripted reply, or, when the
// queue is empty, by the router. A reply is a response or a failure, optionally after a delay
// on the event loop. A request nothing answers fails the test.
class FakeHTTPTransport final : public RemoteHTTPTransport {
public:
    struct Reply {
        std::optional<RemoteHTTPResponse> response;
        std::exception_ptr failure;
        std::chrono::milliseconds delay{0};

        static Reply with(qint64 statusCode, QByteArray body = {}, QMap<QString, QString> headers = {})
        {
            Reply reply;
            reply.response = RemoteHTTPResponse(std::move(body), statusCode, std::move(headers), std::nullopt);
            return reply;
        }

        template<class E>
        static Reply failing(E error)
        {
            Reply reply;
            reply.failure = std::make_exception_ptr(std::move(error));
            return reply;
        }

        Reply after(std::chrono::milliseconds wait) &&
        {
            delay = wait;
            return std::move(*this);
        }
    };

    using Router = std::function<std::optional<Reply>(const RemoteHTTPRequest&)>;

    // Answers the next request in line.
    void enqueue(Reply reply) { m_queue.push_back(std::move(reply)); }
    void enqueue(qint64 statusCode, QByteArray body = {}, QMap<QString, QString> headers = {})
    {
        enqueue(Reply::with(statusCode, std::move(body), std::move(headers)));
    }
    template<class E>
    void enqueueFailure(E error)
    {
        enqueue(Reply::failing(std::move(error)));
    }

    // Answers requests once the queue is empty, for as long as it is set.
    void setRouter(Router router) { m_router = std::move(router); }

    const QList<RemoteHTTPRequest>& requests() const { return m_requests; }
    qsizetype unansweredScriptCount() const { return static_cast<qsizetype>(m_queue.size()); }
    int inFlight() const { return m_inFlight; }
    int maximumInFlight() const { return m_maximumInFlight; }

    // Picks its reply at once, so replies are matched to requests in the order they were sent.
    QCoro::Task<RemoteHTTPResponse> send(RemoteHTTPRequest request) override
    {
        m_requests.append(request);
        std::optional<Reply> reply;
        if (!m_queue.empty()) {
            reply = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (m_router) {
            reply = m_router(request);
        }
        if (!reply) {
            ADD_FAILURE() << "unscripted request: " << request.method.toStdString() << ' '
                          << request.url.toString().toStdString();
            throw URLSessionError(URLSessionError::Kind::unknown, QStringLiteral("unscripted request"));
        }
        ++m_inFlight;
        m_maximumInFlight = std::max(m_maximumInFlight, m_inFlight);
        if (reply->delay.count() > 0)
            co_await QCoro::sleepFor(reply->delay);
        --m_inFlight;
        if (reply->failure)
            std::rethrow_exception(reply->failure);
        RemoteHTTPResponse response = std::move(*reply->response);
        if (!response.finalURL)
            response.finalURL = request.url;
        co_return response;
    }

private:
    std::deque<Reply> m_queue;
    Router m_router;
    QList<RemoteHTTPRequest> m_requests;
    int m_inFlight = 0;
    int m_maximumInFlight = 0;
};

} // namespace quorvane::testing
