#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct z_stream_s;

namespace quorvane {

// Undoes the content coding of a response body piece by piece as it arrives: gzip, deflate
// (zlib-wrapped, as HTTP defines it), or none. The decoded body is capped as it grows, so a
// small compressed body that would expand without bound stops at the cap. A body in a coding it
// does not know, one that is not a valid stream, one cut short and bytes after the stream's end
// all fail with URLSessionError::cannotDecodeContentData; a body past the cap fails with
// dataLengthExceedsMaximum.
class HTTPContentDecoder {
public:
    // What the transport asks servers for; nothing else is decoded.
    static constexpr const char* acceptedEncodings = "gzip, deflate";

    // `contentEncoding` is the response's Content-Encoding field, absent when it has none.
    explicit HTTPContentDecoder(const std::optional<QByteArray>& contentEncoding);
    ~HTTPContentDecoder();
    HTTPContentDecoder(const HTTPContentDecoder&) = delete;
    HTTPContentDecoder& operator=(const HTTPContentDecoder&) = delete;

    // Decodes the next piece onto the end of `body`, which may grow to `maximumSize` bytes.
    void decode(QByteArrayView piece, QByteArray& body, qsizetype maximumSize);
    // The body has ended: a compressed stream must be complete.
    void finish() const;

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace quorvane
