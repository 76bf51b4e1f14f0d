#include "providers/HTTPResponseReader.h"

#include "providers/HTTPTransportLimits.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"

#include <QUtf8StringView>

#include <algorithm>

namespace quorvane {

namespace {

using NetworkError = QNetworkReply::NetworkError;

// The error the network layer gives a reply for its HTTP status alone.
NetworkError errorForStatus(qint64 status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

URLSessionError sessionError(NetworkError error, const QString& detail)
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

// Whether a Content-Length value announces more than `limit` bytes: a list of lengths (a field
// sent twice may arrive joined) does when any of them does. A value that is no number is the
// network layer's to refuse.
bool announcesMoreThan(const QByteArray& value, qsizetype limit)
{
    for (const QByteArray& item : value.split(',')) {
        QByteArrayView digits = QByteArrayView(item).trimmed();
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        while (digits.size() > 1 && digits.front() == '0')
            digits = digits.sliced(1);
        // Nineteen digits or more are far past the limit, whether a 64-bit number holds them or not.
        if (digits.size() > 18 || digits.toLongLong() > limit)
            return true;
    }
    return false;
}

QString headerText(const QByteArray& bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

void HTTPResponseReader::readHead(const HeaderFields& fields, bool carriesBody)
{
    if (m_headRead)
        return;
    m_headRead = true;
    if (fields.isEmpty())
        throw URLSessionError(
            URLSessionError::Kind::badServerResponse,
            QStringLiteral("The response has no header fields, or more than the network layer takes."));
    qsizetype size = 0;
    std::optional<QByteArray> contentEncoding;
    for (const auto& [name, value] : fields) {
        size += name.size() + value.size() + 4;
        if (size > HTTPTransportLimits::maximumHeaderBlockSize)
            throw URLSessionError(URLSessionError::Kind::badServerResponse,
                                  QStringLiteral("The response's header block is too large."));
        if (name.compare("content-encoding", Qt::CaseInsensitive) == 0)
            contentEncoding = value;
    }
    // A body announced past the limit is refused before the network layer reads any of it. The
    // limit is on the body as decoded; no provider's answer comes near it, coded or not.
    if (carriesBody) {
        for (const auto& [name, value] : fields) {
            if (name.compare("content-length", Qt::CaseInsensitive) == 0
                && announcesMoreThan(value, HTTPTransportLimits::maximumBodySize))
                throw URLSessionError(URLSessionError::Kind::dataLengthExceedsMaximum);
        }
    }
    if (m_decodesContent)
        m_decoder = std::make_unique<HTTPContentDecoder>(contentEncoding);
}

void HTTPResponseReader::readBody(QByteArrayView piece)
{
    if (m_decoder) {
        m_decoder->decode(piece, m_body, HTTPTransportLimits::maximumBodySize);
        return;
    }
    if (piece.size() > HTTPTransportLimits::maximumBodySize - m_body.size())
        throw URLSessionError(URLSessionError::Kind::dataLengthExceedsMaximum);
    m_body.append(piece);
}

RemoteHTTPResponse HTTPResponseReader::finish(std::optional<qint64> status, NetworkError error,
                                              const QString& errorString, const HeaderFields& fields,
                                              std::optional<QUrl> url)
{
    if (error != QNetworkReply::NoError && !(status && isStatusError(*status, error)))
        throw sessionError(error, errorString);
    if (!status)
        throw RemoteHTTPError::nonHTTPResponse();
    // A head first seen now: its body has arrived already, each piece held to the limit.
    readHead(fields, false);
    if (m_decoder)
        m_decoder->finish();
    return RemoteHTTPResponse(std::move(m_body), *status, headerMap(fields), std::move(url));
}

QMap<QString, QString> HTTPResponseReader::headerMap(const HeaderFields& fields)
{
    QMap<QString, QString> headers;
    for (const auto& [name, value] : fields) {
        // A name that is not text cannot be looked up by anyone; it is left out.
        if (name.isEmpty() || !QUtf8StringView(name).isValidUtf8())
            continue;
        headers.insert(QString::fromUtf8(name).toLower(), headerText(value));
    }
    return headers;
}

bool HTTPResponseReader::carriesBody(QByteArrayView method, qint64 status)
{
    if (method == "HEAD")
        return false;
    return !((status >= 100 && status < 200) || status == 204 || status == 304);
}

bool HTTPResponseReader::isStatusError(qint64 status, NetworkError error)
{
    return error == errorForStatus(status);
}

} // namespace quorvane
