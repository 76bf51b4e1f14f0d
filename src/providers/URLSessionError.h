#pragma once

#include "records/Error.h"

#include <QString>

namespace quorvane {

// A request that got no HTTP response: the session's own failure, which the transport and the
// provider clients pass on unchanged. Each kind is told apart so that callers can, for example,
// treat a cancellation differently from a time-out. `detail` is the network layer's own
// wording, kept for diagnosis only; it takes no part in equality.
class URLSessionError : public Error {
public:
    enum class Kind {
        timedOut,
        cancelled,
        badURL,
        unsupportedURL,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        notConnectedToInternet,
        secureConnectionFailed,
        badServerResponse,
        httpTooManyRedirects,
        insecureRedirect,
        resourceUnavailable,
        invalidHeaderField,
        dataLengthExceedsMaximum,
        cannotDecodeContentData,
        unknown,
    };

    explicit URLSessionError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}

    static URLSessionError timedOut() { return URLSessionError(Kind::timedOut); }
    static URLSessionError cancelled() { return URLSessionError(Kind::cancelled); }

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const URLSessionError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace quorvane
