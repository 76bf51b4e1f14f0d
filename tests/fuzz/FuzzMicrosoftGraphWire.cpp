// Graph's answers are untrusted input: any bytes must decode and map, or be refused as a whole,
// never crash or read out of bounds. The bytes are also read as an error body with a
// Retry-After header made of their first line.
#include "providers/MicrosoftGraphServiceError.h"
#include "providers/MicrosoftGraphWire.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace quorvane;
using namespace quorvane::graph;

namespace {

template<class Wire, class Make>
void decodeAndMap(const QByteArray& bytes, Make make)
{
    try {
        const auto page = json::decodeFromBytes<PageWire<Wire>>(bytes);
        for (const Wire& wire : page.value)
            (void)make(wire);
    } catch (const JsonDecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decodeAndMap<CalendarWire>(bytes, makeCalendar);
    decodeAndMap<EventWire>(bytes, makeEvent);
    try {
        (void)makeProfile(json::decodeFromBytes<ProfileWire>(bytes));
    } catch (const JsonDecodingError&) {
    }

    RemoteHTTPResponse response;
    response.statusCode = 503;
    response.data = bytes;
    response.headers.insert(QStringLiteral("retry-after"), QString::fromUtf8(bytes.left(bytes.indexOf('\n'))));
    const MicrosoftGraphServiceError error = MicrosoftGraphServiceError::fromResponse(response);
    (void)error.errorDescription();
    return 0;
}
