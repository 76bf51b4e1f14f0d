/*
 * Turns the raw bytes of a loopback callback request into a Judgement made of a status line, a
 * page message, and the callback URL when the request is accepted. judge decodes UTF-8, checks the
 * request line, rebuilds a URL from the callback host and the request target, and accepts it only
 * when the path and the state match. response wraps the escaped message in a small HTML page with
 * HTTP headers. queryItems and firstQueryItem parse the query, keeping a bare name apart from a
 * name with an empty value.
 */
#include "accounts/LoopbackOAuthRequest.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace quorvane {

namespace {

// Every page text is translated under the "LoopbackOAuthReceiver" context.
QString text(const char* source)
{
    return QCoreApplication::translate("LoopbackOAuthReceiver", source);
}

QString badRequest()
{
    return QStringLiteral("400 Bad Request");
}

QString notVerified()
{
    return text("This sign-in response could not be verified.");
}

QString htmlEscaped(QString message)
{
    // '&' must be replaced first; otherwise the '&' of an already inserted "&lt;" would turn into
    // "&amp;lt;".
    message.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    message.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    message.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return message;
}

} // namespace

LoopbackOAuthRequest::Judgement LoopbackOAuthRequest::judge(const QByteArray& buffer, const QString& callbackHost,
                                                            const QString& callbackPath, const QString& expectedState)
{
    // A byte-order mark is kept, so that it spoils the method rather than vanishing.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString request = decoder(buffer);
    if (decoder.hasError())
        return {badRequest(), text("Invalid sign-in callback."), std::nullopt};

    // A head that was cut short without any CRLF is taken whole as the request line.
    const qsizetype lineEnd = request.indexOf(QStringLiteral("\r\n"));
    const QString requestLine = lineEnd < 0 ? request : request.left(lineEnd);
    // SkipEmptyParts lets "GET  /cb HTTP/1.1" with a double space still yield the target at index
    // 1; the HTTP version is never checked.
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.first() != QStringLiteral("GET"))
        return {badRequest(), notVerified(), std::nullopt};

    const QUrl url(QStringLiteral("http://") + callbackHost + pieces.at(1), QUrl::StrictMode);
    if (!url.isValid() || url.path() != callbackPath)
        return {badRequest(), notVerified(), std::nullopt};
    const auto state = firstQueryItem(url, QStringLiteral("state"));
    // Rejected when the state item is absent, when it is a bare "state" without '=', or when its
    // value differs.
    if (!state || !*state || **state != expectedState)
        return {badRequest(), notVerified(), std::nullopt};

    // The provider sent the browser back with its answer. Whether that answer completes the
    // sign-in decides only the wording of the page.
    const auto code = firstQueryItem(url, QStringLiteral("code"));
    // Any error item, even a bare one, means the sign-in did not complete, and so does "code="
    // with an empty value. Such a request is still answered with 200 and its URL returned.
    const bool completed = !firstQueryItem(url, QStringLiteral("error")) && code && *code && !(*code)->isEmpty();
    return {QStringLiteral("200 OK"),
            completed ? text("Sign-in complete. You can close this tab and return to Quorvane.")
                      : text("Sign-in did not complete. You can close this tab and return to Quorvane."),
            url};
}

LoopbackOAuthRequest::Judgement LoopbackOAuthRequest::tooLarge()
{
    return {QStringLiteral("413 Content Too Large"), text("The sign-in callback was too large."), std::nullopt};
}

QByteArray LoopbackOAuthRequest::response(const QString& status, const QString& message)
{
    // The desktop's own interface font where the browser knows it, a common sans-serif face
    // where it does not. Single quotes: the list sits inside the double-quoted attribute.
    const QByteArray body =
        QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><title>Quorvane</title>\n"
                          "<body style=\"font-family: system-ui, Cantarell, 'Noto Sans', 'DejaVu Sans', sans-serif; "
                          "max-width: 38rem; margin: 5rem auto; "
                          "padding: 1rem\">\n<h1>Quorvane</h1><p>")
        + htmlEscaped(message).toUtf8() + QByteArrayLiteral("</p></body>");
    // Content-Length counts the bytes of the UTF-8 body, not the characters of the message.
    return QByteArrayLiteral("HTTP/1.1 ") + status.toUtf8()
           + QByteArrayLiteral("\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
           + QByteArray::number(body.size())
           + QByteArrayLiteral("\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n") + body;
}

QList<std::pair<QString, std::optional<QString>>> LoopbackOAuthRequest::queryItems(const QUrl& url)
{
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!url.hasQuery())
        return items;
    // Splitting the fully encoded form means an encoded "%26" or "%3D" inside a value is not
    // treated as a separator; each piece is decoded only after the split. A '+' stays a '+' and
    // does not become a space.
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& piece : query.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            // A piece without '=' gets no value, which sets it apart from "name=", whose value is
            // an empty string.
            items.append({QUrl::fromPercentEncoding(piece), std::nullopt});
        } else {
            items.append(
                {QUrl::fromPercentEncoding(piece.left(equals)), QUrl::fromPercentEncoding(piece.mid(equals + 1))});
        }
    }
    return items;
}

// The outer nullopt means the name is absent and the inner one means it appears without '='. The
// first occurrence wins, so "state=a&state=b" yields "a".
std::optional<std::optional<QString>> LoopbackOAuthRequest::firstQueryItem(const QUrl& url, const QString& name)
{
    for (const auto& [itemName, value] : queryItems(url)) {
        if (itemName == name)
            return value;
    }
    return std::nullopt;
}

} // namespace quorvane
