/*
 * Builds a saved selection from a present calendar and moves selections to and from JSON, where
 * the fingerprint key is optional because converted selections have none.
 */
#include "records/CalendarSelectionRecord.h"

#include "records/CalendarDescriptor.h"
#include "records/Json.h"

namespace quorvane {

using namespace Qt::StringLiterals;

CalendarSelectionRecord CalendarSelectionRecord::forCalendar(const CalendarDescriptor& calendar)
{
    // Pairs the descriptor's identifier with the fingerprint the descriptor derives from its
    // source and titles.
    return CalendarSelectionRecord(calendar.identifier, calendar.fingerprint());
}

CalendarSelectionRecord CalendarSelectionRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Only the identifier must be present; an absent fingerprint key yields an empty optional.
    return CalendarSelectionRecord(reader.required<QString>("calendarIdentifier"_L1),
                                   reader.optional<CalendarFingerprint>("fingerprint"_L1));
}

QJsonObject CalendarSelectionRecord::toJson() const
{
    return json::ObjectWriter()
        .set("calendarIdentifier"_L1, calendarIdentifier)
        .setOptional("fingerprint"_L1, fingerprint)
        .object();
}

} // namespace quorvane
