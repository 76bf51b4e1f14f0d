#include "providers/URLSessionRemoteHTTPTransport.h"

#include "providers/HTTPContentDecoder.h"
#include "providers/HTTPRedirect.h"
#include "providers/HTTPResponseReader.h"
#include "providers/HTTPTransportLimits.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>
#include <optional>

namespace quorvane {

namespace {

// The wait for one reply. The awaitable may be copied by co_await, so everything it needs
// lives in this shared state. The waiting coroutine is resumed from the event loop, never
// inside the reply's own signal: what it does next (drop the reply, end the last use of the
// session) must not pull objects out from under Qt while Qt is still inside them.
struct ReplyWait {
    explicit ReplyWait(bool decodesContent) : reader(decodesContent) {}

    HTTPResponseReader reader;
    // The limit the response broke, if it broke one.
    std::optional<URLSessionError> refusal;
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
            QMetaObject::invokeMethod(
                application, [handle] { handle.resume(); }, Qt::QueuedConnection);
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

int timeoutMilliseconds(Seconds timeout)
{
    const double milliseconds = std::ceil(timeout.count() * 1000.0);
    if (milliseconds >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(milliseconds));
}

// Unless the caller chose the codings itself, the transport asks for those it decodes: the
// network layer's own decompression lets a body cut short or damaged pass as a response.
bool asksForCompressedBodies(const RemoteHTTPRequest& request)
{
    return !request.header(QStringLiteral("Accept-Encoding"));
}

QNetworkReply* start(QNetworkAccessManager& session, const RemoteHTTPRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    if (asksForCompressedBodies(request))
        networkRequest.setRawHeader("Accept-Encoding", HTTPContentDecoder::acceptedEncodings);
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

// Arms a single-shot timer on the reply that ends the exchange as timed out. The timer is a
// precise one: Qt's default coarse timer may fire up to 5% late, which for a deadline of five
// minutes is a quarter of a minute.
QTimer* armTimeOut(QNetworkReply* reply, const std::shared_ptr<ReplyWait>& wait, int milliseconds)
{
    auto* timer = new QTimer(reply);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, reply, [wait, guard = QPointer<QNetworkReply>(reply)] {
        // A reply that finished just before is no time-out, even if its waiter has not run yet.
        if (wait->done)
            return;
        wait->timedOut = true;
        if (guard)
            guard->abort();
    });
    timer->start();
    return timer;
}

// One exchange, without following redirects, ending by `deadline` at the latest.
QCoro::Task<RemoteHTTPResponse> exchange(std::shared_ptr<QNetworkAccessManager> session, RemoteHTTPRequest request,
                                         QDeadlineTimer deadline)
{
    if (deadline.hasExpired())
        throw URLSessionError::timedOut();
    ReplyHolder reply(start(*session, request));
    // Set before the event loop runs again, so it holds from the first byte.
    reply->setReadBufferSize(HTTPTransportLimits::readBufferSize);
    QPointer<QNetworkReply> guard(reply.get());
    auto wait = std::make_shared<ReplyWait>(asksForCompressedBodies(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, [wait] { wait->finish(); });
    QObject::connect(reply.get(), &QObject::destroyed, [wait] {
        wait->destroyed = true;
        wait->finish();
    });

    // The head and every piece of the body are held to the limits as they arrive, so a
    // response over a limit ends the transfer there and nothing past it is kept; the body is
    // taken as it arrives, so the network layer never holds more than its read buffer.
    const auto refuse = [wait, guard](const URLSessionError& error) {
        if (wait->refusal)
            return;
        wait->refusal = error;
        if (guard)
            guard->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                     [wait, guard, refuse, method = request.method.toLatin1()] {
                         if (!guard || wait->refusal)
                             return;
                         const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         if (!status.isValid())
                             return;
                         try {
                             wait->reader.readHead(guard->rawHeaderPairs(),
                                                   HTTPResponseReader::carriesBody(method, status.toLongLong()));
                         } catch (const URLSessionError& error) {
                             refuse(error);
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [wait, guard, refuse] {
        if (!guard || !guard->isOpen())
            return;
        const QByteArray piece = guard->readAll();
        if (wait->refusal)
            return;
        try {
            wait->reader.readBody(piece);
        } catch (const URLSessionError& error) {
            refuse(error);
        }
    });

    // The time-out counts from the last sign of progress, as an idle limit, and is measured
    // here: the network layer reports its own transfer time-out as a cancellation. The
    // deadline holds whatever the server sends.
    if (request.timeoutInterval > Seconds::zero()) {
        QTimer* idle = armTimeOut(reply.get(), wait, timeoutMilliseconds(request.timeoutInterval));
        const auto restart = [idle] { idle->start(); };
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, idle, restart);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, idle, restart);
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, idle, restart);
    }
    armTimeOut(reply.get(), wait, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));

    co_await ReplyFinished(wait);

    if (wait->refusal)
        throw *wait->refusal;
    if (wait->timedOut)
        throw URLSessionError::timedOut();
    if (wait->destroyed || !reply)
        throw URLSessionError::cancelled();

    wait->reader.readBody(reply->readAll());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return wait->reader.finish(status.isValid() ? std::optional<qint64>(status.toLongLong()) : std::nullopt,
                                  reply->error(), reply->errorString(), reply->rawHeaderPairs(), reply->url());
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
    // One deadline for the whole request, redirects included.
    const QDeadlineTimer deadline(HTTPTransportLimits::deadline(request.timeoutInterval), Qt::PreciseTimer);
    RemoteHTTPRequest current = std::move(request);
    int redirects = 0;
    for (;;) {
        RemoteHTTPResponse response = co_await exchange(session, current, deadline);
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

URLSessionRemoteHTTPTransport::URLSessionRemoteHTTPTransport(SessionMaker sessionMaker)
    : m_sessionMaker(std::move(sessionMaker))
{
}

const std::shared_ptr<QNetworkAccessManager>& URLSessionRemoteHTTPTransport::session()
{
    if (!m_session)
        m_session = m_sessionMaker();
    return m_session;
}

QCoro::Task<RemoteHTTPResponse> URLSessionRemoteHTTPTransport::send(RemoteHTTPRequest request)
{
    return perform(session(), std::move(request));
}

} // namespace quorvane
