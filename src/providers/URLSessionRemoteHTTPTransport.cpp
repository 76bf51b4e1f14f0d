#include "providers/URLSessionRemoteHTTPTransport.h"

#include "providers/HTTPRedirect.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUtf8StringView>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>

namespace quorvane {

namespace {

// The wait for one reply. The awaitable may be copied by co_await, so everything it needs
// lives in this shared state. The waiting coroutine is resumed from the event loop, never
// inside the reply's own signal: what it does next (drop the reply, end the last use of the
// session) must not pull objects out from under Qt while Qt is still inside them.
struct ReplyWait {
    bool done = false;
    bool timedOut = false;
    bool destroyed = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (done)
            return;
        done = true;
        auto handle = std::exchange(waiter, {});
        if (!handle)
            return;
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [handle] { handle.resume(); }, Qt::QueuedConnection);
        else
            handle.resume();
    }
};

class ReplyFinished {
public:
    explicit ReplyFinished(std::shared_ptr<ReplyWait> state) : m_state(std::move(state)) {}

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->waiter = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<ReplyWait> m_state;
};

// Owns a reply for one exchange; the reply may also go away on its own (its manager deleted).
class ReplyHolder {
public:
    explicit ReplyHolder(QNetworkReply* reply) : m_reply(reply) {}
    ReplyHolder(const ReplyHolder&) = delete;
    ReplyHolder& operator=(const ReplyHolder&) = delete;
    ~ReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }

    QNetworkReply* get() const { return m_reply.data(); }
    QNetworkReply* operator->() const { return m_reply.data(); }
    explicit operator bool() const { return !m_reply.isNull(); }

private:
    QPointer<QNetworkReply> m_reply;
};

bool isTokenCharacter(QChar c)
{
    if (c.unicode() > 0x7E || c.unicode() <= 0x20)
        return false;
    return !QStringView(u"\"(),/:;<=>?@[\\]{}").contains(c);
}

// A header that would split into two lines, or a name that is no HTTP token, could smuggle
// fields or a second request into the stream; such a request is refused before anything is sent.
bool isSendable(const QString& name, const QString& value)
{
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
        return false;
    return !std::any_of(value.begin(), value.end(),
                        [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0; });
}

QNetworkRequest::CacheLoadControl cacheLoadControl(RemoteHTTPCachePolicy policy)
{
    switch (policy) {
    case RemoteHTTPCachePolicy::useProtocolCachePolicy:
        return QNetworkRequest::PreferNetwork;
    case RemoteHTTPCachePolicy::reloadIgnoringLocalCacheData:
        return QNetworkRequest::AlwaysNetwork;
    case RemoteHTTPCachePolicy::returnCacheDataElseLoad:
        return QNetworkRequest::PreferCache;
    case RemoteHTTPCachePolicy::returnCacheDataDontLoad:
        return QNetworkRequest::AlwaysCache;
    }
    return QNetworkRequest::PreferNetwork;
}

// Errors of the connection itself (network and proxy layer) and of the protocol. A reply with
// one of them has no complete response, even when a status line had already arrived.
bool isSessionFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || (code >= 301 && code < 400);
}

URLSessionError sessionError(QNetworkReply::NetworkError error, const QString& detail)
{
    using K = URLSessionError::Kind;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionClosedError:
        return URLSessionError(K::cannotConnectToHost, detail);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return URLSessionError(K::networkConnectionLost, detail);
    case QNetworkReply::HostNotFoundError:
        return URLSessionError(K::cannotFindHost, detail);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return URLSessionError(K::timedOut, detail);
    case QNetworkReply::OperationCanceledError:
        return URLSessionError(K::cancelled, detail);
    case QNetworkReply::SslHandshakeFailedError:
        return URLSessionError(K::secureConnectionFailed, detail);
    case QNetworkReply::NetworkSessionFailedError:
        return URLSessionError(K::notConnectedToInternet, detail);
    case QNetworkReply::TooManyRedirectsError:
        return URLSessionError(K::httpTooManyRedirects, detail);
    case QNetworkReply::InsecureRedirectError:
        return URLSessionError(K::insecureRedirect, detail);
    case QNetworkReply::ProtocolUnknownError:
        return URLSessionError(K::unsupportedURL, detail);
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return URLSessionError(K::badServerResponse, detail);
    case QNetworkReply::ContentNotFoundError:
        return URLSessionError(K::resourceUnavailable, detail);
    default:
        return URLSessionError(K::unknown, detail);
    }
}

QString headerText(const QByteArray& bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

QMap<QString, QString> responseHeaders(const QNetworkReply& reply)
{
    QMap<QString, QString> headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        // A name that is not text cannot be looked up by anyone; it is left out.
        if (name.isEmpty() || !QUtf8StringView(name).isValidUtf8())
            continue;
        headers.insert(QString::fromUtf8(name).toLower(), headerText(value));
    }
    return headers;
}

int timeoutMilliseconds(double seconds)
{
    const double milliseconds = std::ceil(seconds * 1000.0);
    if (milliseconds >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(milliseconds));
}

QNetworkReply* start(QNetworkAccessManager& session, const RemoteHTTPRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, cacheLoadControl(request.cachePolicy));
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    const QByteArray method = request.method.toLatin1();
    if (method == "GET" && request.body.isEmpty())
        return session.get(networkRequest);
    if (method == "HEAD" && request.body.isEmpty())
        return session.head(networkRequest);
    return session.sendCustomRequest(networkRequest, method, request.body);
}

// One exchange, without following redirects.
QCoro::Task<RemoteHTTPResponse> exchange(std::shared_ptr<QNetworkAccessManager> session, RemoteHTTPRequest request)
{
    ReplyHolder reply(start(*session, request));
    QPointer<QNetworkReply> guard(reply.get());
    auto wait = std::make_shared<ReplyWait>();
    QObject::connect(reply.get(), &QNetworkReply::finished, [wait] { wait->finish(); });
    QObject::connect(reply.get(), &QObject::destroyed, [wait] {
        wait->destroyed = true;
        wait->finish();
    });

    // The time-out counts from the last sign of progress, as an idle limit, and is measured
    // here: the network layer reports its own transfer time-out as a cancellation.
    if (request.timeoutInterval > 0.0) {
        auto* timer = new QTimer(reply.get());
        timer->setSingleShot(true);
        timer->setInterval(timeoutMilliseconds(request.timeoutInterval));
        QObject::connect(timer, &QTimer::timeout, reply.get(), [wait, guard] {
            // A reply that finished just before is no time-out, even if its waiter has not run yet.
            if (wait->done)
                return;
            wait->timedOut = true;
            if (guard)
                guard->abort();
        });
        const auto restart = [timer] { timer->start(); };
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, timer, restart);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, timer, restart);
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, timer, restart);
        timer->start();
    }

    co_await ReplyFinished(wait);

    if (wait->timedOut)
        throw URLSessionError::timedOut();
    if (wait->destroyed || !reply)
        throw URLSessionError::cancelled();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports 4xx and 5xx statuses as reply errors; a reply that carries a status is a
    // response all the same.
    if (error != QNetworkReply::NoError && (isSessionFailure(error) || !status.isValid()))
        throw sessionError(error, reply->errorString());
    if (!status.isValid())
        throw RemoteHTTPError::nonHTTPResponse();

    co_return RemoteHTTPResponse(reply->readAll(), status.toLongLong(), responseHeaders(*reply.get()), reply->url());
}

bool isNetworkScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QCoro::Task<RemoteHTTPResponse> perform(std::shared_ptr<QNetworkAccessManager> session, RemoteHTTPRequest request)
{
    if (!request.url.isValid() || request.url.isRelative())
        throw URLSessionError(URLSessionError::Kind::badURL);
    const QString scheme = request.url.scheme().toLower();
    // Local files and inline data answer without HTTP; nothing is read from them.
    if (scheme == QLatin1String("file") || scheme == QLatin1String("data"))
        throw RemoteHTTPError::nonHTTPResponse();
    if (!isNetworkScheme(scheme))
        throw URLSessionError(URLSessionError::Kind::unsupportedURL);
    if (request.url.host().isEmpty())
        throw URLSessionError(URLSessionError::Kind::badURL);
    for (const auto& [name, value] : request.headers) {
        if (!isSendable(name, value))
            throw URLSessionError(URLSessionError::Kind::invalidHeaderField);
    }

    RemoteHTTPRequest current = std::move(request);
    int redirects = 0;
    for (;;) {
        RemoteHTTPResponse response = co_await exchange(session, current);
        HTTPRedirect redirect = HTTPRedirect::plan(current, response);
        switch (redirect.action) {
        case HTTPRedirect::Action::deliver:
            co_return response;
        case HTTPRedirect::Action::fail:
            throw *redirect.failure;
        case HTTPRedirect::Action::follow:
            if (++redirects > HTTPRedirect::maximumCount)
                throw URLSessionError(URLSessionError::Kind::httpTooManyRedirects);
            current = std::move(redirect.next);
            break;
        }
    }
}

} // namespace

std::shared_ptr<QNetworkAccessManager> URLSessionRemoteHTTPTransport::makeSession()
{
    auto session = std::make_shared<QNetworkAccessManager>();
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session->setCache(nullptr);
    return session;
}

URLSessionRemoteHTTPTransport::URLSessionRemoteHTTPTransport(std::shared_ptr<QNetworkAccessManager> session)
    : m_session(std::move(session))
{
}

QCoro::Task<RemoteHTTPResponse> URLSessionRemoteHTTPTransport::send(RemoteHTTPRequest request)
{
    return perform(m_session, std::move(request));
}

} // namespace quorvane
