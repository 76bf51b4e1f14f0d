#pragma once

#include "records/Error.h"

namespace quorvane {

// The transport's own failure: the request completed, but what answered it did not speak
// HTTP. Every HTTP status, 4xx and 5xx included, is a successful send, not this.
class RemoteHTTPError : public Error {
public:
    enum class Kind { nonHTTPResponse };

    static RemoteHTTPError nonHTTPResponse() { return RemoteHTTPError(Kind::nonHTTPResponse); }

    Kind kind() const { return m_kind; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const RemoteHTTPError& other) const { return m_kind == other.m_kind; }

private:
    explicit RemoteHTTPError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
};

} // namespace quorvane
