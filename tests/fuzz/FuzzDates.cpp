// Date texts come from provider answers: every parser must refuse what it cannot read, never
// crash. The input is split at its first line break into a date-time text and a zone name.
#include "providers/InternetDateTime.h"
#include "providers/MicrosoftGraphWire.h"
#include "providers/PosixNumber.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineBreak = bytes.indexOf('\n');
    const QString dateTime = QString::fromUtf8(lineBreak < 0 ? bytes : bytes.left(lineBreak));
    const QString zone = QString::fromUtf8(lineBreak < 0 ? QByteArray() : bytes.mid(lineBreak + 1));

    if (const auto instant = parseInternetDateTime(dateTime)) {
        // Whatever was read is an instant that can be written again.
        if (!std::isfinite(instant->timeIntervalSinceReferenceDate()))
            std::abort();
        (void)formatInternetDateTimeWithMilliseconds(*instant);
    }
    (void)parseFixedWallTime(dateTime);
    (void)posixDouble(dateTime);
    (void)graph::parseISO8601Date(dateTime);
    graph::DateTimeTimeZoneWire wire;
    wire.dateTime = dateTime;
    wire.timeZone = zone;
    (void)graph::parseDate(wire);
    return 0;
}
