// What a server sends is untrusted input: whatever the head, the body and the network layer's
// verdict, reading a response must end in a response within the limits or in a typed failure,
// and a redirect planned from it must never take the credentials to another origin.
#include "providers/HTTPRedirect.h"
#include "providers/HTTPResponseReader.h"
#include "providers/HTTPTransportLimits.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvane;

namespace {

// The network layer's verdicts worth telling apart, the statuses' own among them.
const QNetworkReply::NetworkError verdicts[] = {
    QNetworkReply::NoError,
    QNetworkReply::RemoteHostClosedError,
    QNetworkReply::ProtocolInvalidOperationError,
    QNetworkReply::ContentNotFoundError,
    QNetworkReply::AuthenticationRequiredError,
    QNetworkReply::UnknownContentError,
    QNetworkReply::InternalServerError,
    QNetworkReply::UnknownServerError,
    QNetworkReply::ProxyAuthenticationRequiredError,
    QNetworkReply::ProtocolFailure,
};

// Input: a status byte pair, a verdict byte (its high bit: the request was HEAD), then header
// lines ("name:value") up to an empty line, then the body, cut into pieces at each 0xFF byte as
// the network layer might hand it over.
struct Input {
    std::optional<qint64> status;
    QNetworkReply::NetworkError verdict = QNetworkReply::NoError;
    bool headRequest = false;
    HTTPResponseReader::HeaderFields fields;
    QList<QByteArray> pieces;
};

Input parse(const QByteArray& bytes)
{
    Input input;
    if (bytes.size() < 3)
        return input;
    const int code = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
    if (code != 0xFFFF)
        input.status = code % 1000;
    input.verdict = verdicts[static_cast<unsigned char>(bytes[2]) % std::size(verdicts)];
    input.headRequest = static_cast<unsigned char>(bytes[2]) >= 0x80;
    const qsizetype headEnd = bytes.indexOf("\n\n", 3);
    const QByteArray head = bytes.mid(3, headEnd < 0 ? -1 : headEnd - 3);
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0)
            input.fields.append({line.left(colon), line.mid(colon + 1)});
    }
    if (headEnd >= 0)
        input.pieces = bytes.mid(headEnd + 2).split('\xff');
    return input;
}

void checkRedirect(const RemoteHTTPResponse& response)
{
    RemoteHTTPRequest request(QUrl(QStringLiteral("https://calendar.test/v3/events?page=1")));
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"));
    const HTTPRedirect redirect = HTTPRedirect::plan(request, response);
    if (redirect.action != HTTPRedirect::Action::follow)
        return;
    if (!redirect.next.url.isValid() || redirect.next.url.scheme() != QLatin1String("https"))
        std::abort();
    if (!HTTPRedirect::sameOrigin(request.url, redirect.next.url)
        && redirect.next.header(QStringLiteral("Authorization")))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Input input = parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    HTTPResponseReader reader(true);
    try {
        if (input.status)
            reader.readHead(input.fields,
                            HTTPResponseReader::carriesBody(input.headRequest ? "HEAD" : "GET", *input.status));
        for (const QByteArray& piece : input.pieces)
            reader.readBody(piece);
        const RemoteHTTPResponse response = reader.finish(input.status, input.verdict, QString(), input.fields,
                                                          QUrl(QStringLiteral("https://calendar.test/")));
        if (response.data.size() > HTTPTransportLimits::maximumBodySize || !input.status
            || response.statusCode != *input.status)
            std::abort();
        for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
            if (it.key() != it.key().toLower())
                std::abort();
        }
        checkRedirect(response);
    } catch (const URLSessionError& error) {
        (void)error.message();
    } catch (const RemoteHTTPError& error) {
        if (input.status)
            std::abort();
    }
    if (reader.bodySize() > HTTPTransportLimits::maximumBodySize)
        std::abort();
    return 0;
}
