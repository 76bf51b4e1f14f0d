// The loopback sign-in listener reads whatever any local program sends it: judging a request
// must never crash, must accept only a GET of "/" with the expected state, and must always
// produce a reply whose Content-Length matches its page.
#include "accounts/LoopbackOAuthRequest.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(LoopbackOAuthRequest::maximumRequestSize))
        return 0;
    const QByteArray request(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString state = QStringLiteral("expected-state");
    const auto judgement =
        LoopbackOAuthRequest::judge(request, QStringLiteral("127.0.0.1"), QStringLiteral("/"), state);

    if (judgement.acceptedURL) {
        if (!request.trimmed().startsWith("GET ") || judgement.status != QStringLiteral("200 OK"))
            std::abort();
        const auto first = LoopbackOAuthRequest::firstQueryItem(*judgement.acceptedURL, QStringLiteral("state"));
        if (!first || !*first || **first != state || judgement.acceptedURL->path() != QStringLiteral("/"))
            std::abort();
    } else if (judgement.status == QStringLiteral("200 OK")) {
        std::abort();
    }

    const QByteArray reply = LoopbackOAuthRequest::response(judgement.status, judgement.message);
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    const QByteArray lengthField = "Content-Length: " + QByteArray::number(reply.size() - headEnd - 4) + "\r\n";
    if (headEnd < 0 || !reply.left(headEnd + 2).contains(lengthField))
        std::abort();
    return 0;
}
