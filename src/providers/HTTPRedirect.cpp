/*
 * Decides what happens to one response: the transport delivers it, follows a redirect with a
 * rewritten request, or refuses it. plan resolves Location against the current URL and checks the
 * scheme and any downgrade from https. It then rewrites the method for 301, 302 and 303, and it
 * strips credentials, or gives up, when the target is another origin.
 */
#include "providers/HTTPRedirect.h"

namespace quorvane {

namespace {

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool isRedirectStatus(qint64 status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HTTPRedirect deliver()
{
    return {};
}

HTTPRedirect fail(URLSessionError::Kind kind)
{
    HTTPRedirect redirect;
    redirect.action = HTTPRedirect::Action::fail;
    redirect.failure = URLSessionError(kind);
    return redirect;
}

// Turns the follow-up into a GET without a body, dropping the headers that described the old body.
void dropBody(RemoteHTTPRequest& request)
{
    request.method = QStringLiteral("GET");
    request.body.clear();
    request.removeHeader(QStringLiteral("Content-Type"));
    request.removeHeader(QStringLiteral("Content-Length"));
}

} // namespace

bool HTTPRedirect::sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

HTTPRedirect HTTPRedirect::plan(const RemoteHTTPRequest& current, const RemoteHTTPResponse& response)
{
    if (!isRedirectStatus(response.statusCode))
        return deliver();
    const QString location = response.headers.value(QStringLiteral("location"));
    if (location.isEmpty())
        return deliver();
    const QUrl reference(location, QUrl::TolerantMode);
    // A Location that does not parse or does not resolve is returned as an ordinary response, not
    // as an error.
    if (!reference.isValid())
        return deliver();
    const QUrl target = current.url.resolved(reference);
    if (!target.isValid())
        return deliver();

    const QString targetScheme = target.scheme().toLower();
    if (targetScheme != QLatin1String("http") && targetScheme != QLatin1String("https"))
        return fail(URLSessionError::Kind::unsupportedURL);
    if (target.host().isEmpty())
        return deliver();
    if (current.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && targetScheme != QLatin1String("https"))
        return fail(URLSessionError::Kind::insecureRedirect);

    RemoteHTTPRequest next = current;
    next.url = target;
    const bool isHead = current.method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
    const bool isPost = current.method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    // As browsers do: 303 turns every method but HEAD into a GET, and 301 and 302 turn a POST
    // into one; 307 and 308 repeat the request as it was.
    if ((response.statusCode == 303 && !isHead)
        || ((response.statusCode == 301 || response.statusCode == 302) && isPost))
        dropBody(next);

    // A cross-origin redirect that still carries a body is not followed: for example, a POST under
    // 307 or 308, or a PUT under 301 or 302.
    if (!sameOrigin(current.url, target)) {
        if (!next.body.isEmpty())
            return deliver();
        next.removeHeader(QStringLiteral("Authorization"));
    }

    HTTPRedirect redirect;
    redirect.action = Action::follow;
    redirect.next = std::move(next);
    return redirect;
}

} // namespace quorvane
