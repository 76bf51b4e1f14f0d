/*
 * Turns a Content-Encoding field into a zlib inflate stream and feeds body pieces through it,
 * appending decoded output to a buffer the caller owns. The constructor chooses the window bits
 * and starts the stream. When there is no coding it keeps no stream, and decode then appends
 * pieces as they are, under the same cap. decode may be called any number of times, and finish
 * follows the last piece to catch a compressed stream that was cut short.
 */
#include "providers/HTTPContentDecoder.h"

#include "providers/URLSessionError.h"

#include <QList>

#include <algorithm>

#include <zlib.h>

namespace quorvane {

namespace {

[[noreturn]] void failDecoding(const char* detail)
{
    throw URLSessionError(URLSessionError::Kind::cannotDecodeContentData, QString::fromLatin1(detail));
}

// The zlib window bits for a Content-Encoding field, or nothing for a body sent as it is.
std::optional<int> windowBits(const std::optional<QByteArray>& contentEncoding)
{
    if (!contentEncoding)
        return std::nullopt;
    QList<QByteArray> codings;
    // Codings form a comma-separated list; empty entries and "identity" are ignored, so "identity,
    // gzip" is read as gzip alone.
    for (const QByteArray& coding : contentEncoding->split(',')) {
        const QByteArray name = coding.trimmed().toLower();
        if (!name.isEmpty() && name != "identity")
            codings.append(name);
    }
    if (codings.isEmpty())
        return std::nullopt;
    if (codings.size() > 1)
        failDecoding("more than one content coding");
    // MAX_WBITS + 16 makes zlib expect a gzip header and trailer, while plain MAX_WBITS expects
    // the zlib wrapper that HTTP deflate uses.
    if (codings.front() == "gzip" || codings.front() == "x-gzip")
        return MAX_WBITS + 16;
    if (codings.front() == "deflate")
        return MAX_WBITS;
    failDecoding("unsupported content coding");
}

} // namespace

HTTPContentDecoder::HTTPContentDecoder(const std::optional<QByteArray>& contentEncoding)
{
    const std::optional<int> bits = windowBits(contentEncoding);
    if (!bits)
        return;
    m_stream = std::make_unique<z_stream>();
    if (inflateInit2(m_stream.get(), *bits) != Z_OK) {
        m_stream.reset();
        failDecoding("the decompressor could not start");
    }
}

HTTPContentDecoder::~HTTPContentDecoder()
{
    if (m_stream)
        inflateEnd(m_stream.get());
}

void HTTPContentDecoder::decode(QByteArrayView piece, QByteArray& body, qsizetype maximumSize)
{
    if (!m_stream) {
        // The size is compared with the room that is left rather than with a sum of sizes.
        if (piece.size() > maximumSize - body.size())
            throw URLSessionError(URLSessionError::Kind::dataLengthExceedsMaximum);
        body.append(piece);
        return;
    }
    if (piece.isEmpty())
        return;
    if (m_ended)
        failDecoding("data after the end of the compressed stream");
    m_started = true;
    constexpr qsizetype window = 64 * 1024;
    m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    m_stream->avail_in = 0;
    qsizetype remaining = piece.size();
    for (;;) {
        if (m_stream->avail_in == 0) {
            if (remaining == 0)
                return;
            // avail_in is a uInt, so a large piece is handed over in slices of at most 2^30 bytes,
            // and remaining counts what has not yet been handed over.
            const auto take = static_cast<uInt>(std::min<qsizetype>(remaining, qsizetype(1) << 30));
            m_stream->avail_in = take;
            remaining -= take;
        }
        // Output goes straight into the body, never more than one byte past the cap: that byte
        // tells a stream that ends exactly at the cap from one that goes on.
        const qsizetype before = body.size();
        // With a cap of 100 and a 90-byte body, room is 11: ten bytes fill the cap, and an
        // eleventh byte makes the size 101 and throws.
        const qsizetype room = std::min(window, maximumSize - before + 1);
        body.resize(before + room);
        m_stream->next_out = reinterpret_cast<Bytef*>(body.data() + before);
        m_stream->avail_out = static_cast<uInt>(room);
        const int result = inflate(m_stream.get(), Z_NO_FLUSH);
        body.resize(before + room - static_cast<qsizetype>(m_stream->avail_out));
        if (body.size() > maximumSize)
            throw URLSessionError(URLSessionError::Kind::dataLengthExceedsMaximum);
        if (result == Z_STREAM_END) {
            m_ended = true;
            // Input still unread in the slice, or pieces not yet handed over, mean that bytes
            // follow the end of the stream.
            if (m_stream->avail_in > 0 || remaining > 0)
                failDecoding("data after the end of the compressed stream");
            return;
        }
        // Z_BUF_ERROR: nothing more to do with the input at hand.
        if (result == Z_BUF_ERROR && m_stream->avail_in == 0)
            continue;
        if (result != Z_OK)
            failDecoding(m_stream->msg ? m_stream->msg : "the compressed data is not valid");
    }
}

void HTTPContentDecoder::finish() const
{
    // A coded body that never received a byte passes, so an empty gzip body is accepted; only a
    // started stream that has not reached its end fails.
    if (m_stream && m_started && !m_ended)
        failDecoding("the compressed data ends too early");
}

} // namespace quorvane
