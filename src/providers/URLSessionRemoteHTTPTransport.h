#pragma once

#include "providers/RemoteHTTPTransport.h"

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace quorvane {

// The production transport, over one QNetworkAccessManager (the "URL session") on the main
// thread's event loop. Requests run asynchronously and overlap freely; none waits for another.
// It keeps no cookies and no cached responses, follows redirects itself so that credentials
// never travel to another origin (see HTTPRedirect), and measures each request's time-out
// itself, so that a time-out is reported as timedOut and never as a cancellation. Whatever a
// server sends, a request stays within HTTPTransportLimits: its body and header block are
// capped, it ends by an overall deadline, and a body that cannot be decompressed is a failure.
class URLSessionRemoteHTTPTransport final : public RemoteHTTPTransport {
public:
    using SessionMaker = std::function<std::shared_ptr<QNetworkAccessManager>()>;

    // A session as the program uses it: no cookie jar, no cache, no automatic redirects.
    static std::shared_ptr<QNetworkAccessManager> makeSession();

    // The session is made by `sessionMaker` at the first request, never before: a program with
    // no connected account then never builds the network stack, a good part of what an idle
    // program would otherwise keep in memory.
    explicit URLSessionRemoteHTTPTransport(SessionMaker sessionMaker = &URLSessionRemoteHTTPTransport::makeSession);

    QCoro::Task<RemoteHTTPResponse> send(RemoteHTTPRequest request) override;

    // The session, made now when no request has made it yet.
    const std::shared_ptr<QNetworkAccessManager>& session();

private:
    SessionMaker m_sessionMaker;
    std::shared_ptr<QNetworkAccessManager> m_session;
};

} // namespace quorvane
