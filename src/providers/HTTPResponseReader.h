#pragma once

#include "providers/HTTPContentDecoder.h"
#include "providers/RemoteHTTPResponse.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace quorvane {

// Reads one HTTP response as the network layer hands it over and holds it to the transport's
// limits (HTTPTransportLimits): the header block when the head arrives, the body with every
// piece (decoded as it arrives when the transport asked for compressed bodies), and at the end
// the network layer's verdict on the whole exchange. Every refusal is a URLSessionError, thrown
// at once, so the caller can stop the transfer there.
class HTTPResponseReader {
public:
    using HeaderFields = QList<std::pair<QByteArray, QByteArray>>;

    // `decodesContent`: the request asked for compressed bodies (HTTPContentDecoder), so the
    // body is decoded by its Content-Encoding; otherwise it is kept as it came.
    explicit HTTPResponseReader(bool decodesContent) : m_decodesContent(decodesContent) {}

    // The response's header fields, as soon as they have arrived. Fails with badServerResponse
    // for a block over the limit, and for a response without a single field: the network layer
    // drops a whole header block that breaks its own limits and shows nothing of it, and no
    // HTTP/1.1 server answers without fields. When the response `carriesBody` (carriesBody()),
    // fails with dataLengthExceedsMaximum if its Content-Length announces more than the body
    // limit, before any of it is read.
    void readHead(const HeaderFields& fields, bool carriesBody);
    // The next piece of the body. Fails with dataLengthExceedsMaximum once the body would pass
    // the limit, and with cannotDecodeContentData when it cannot be decoded; that piece and
    // everything after it are not kept.
    void readBody(QByteArrayView piece);

    // The response, once the exchange has ended with `error` (the network layer's verdict and
    // its text) and, where one arrived, an HTTP status. Every status is a response; a failure of
    // the connection, a compressed body cut short, or a head that was refused is not.
    // Fails with RemoteHTTPError::nonHTTPResponse when no status arrived and nothing failed.
    RemoteHTTPResponse finish(std::optional<qint64> status, QNetworkReply::NetworkError error,
                              const QString& errorString, const HeaderFields& fields, std::optional<QUrl> url);

    qsizetype bodySize() const { return m_body.size(); }

    // Whether a response of `status` to a request of `method` has a body: none to HEAD, and no
    // 1xx, 204 or 304 response has one, whatever its head says.
    static bool carriesBody(QByteArrayView method, qint64 status);

    // Header fields by lower-cased name; a name that is not text is left out, and of two names
    // that differ only in case the later value stays.
    static QMap<QString, QString> headerMap(const HeaderFields& fields);
    // Whether the network layer reports `error` for nothing but the HTTP status itself: it
    // turns 4xx and 5xx statuses into errors of its own, though such a reply is a response.
    static bool isStatusError(qint64 status, QNetworkReply::NetworkError error);

private:
    bool m_decodesContent;
    bool m_headRead = false;
    std::unique_ptr<HTTPContentDecoder> m_decoder;
    QByteArray m_body;
};

} // namespace quorvane
