/*
 * Reads and writes the calendar records of CalendarDescriptor.h as JSON objects, using the same
 * key names in both directions so that what toJson writes, fromJson reads back.
 */
#include "records/CalendarDescriptor.h"

namespace quorvane {

using namespace Qt::StringLiterals;

CalendarDescriptor CalendarDescriptor::fromJson(const QJsonValue& value, const QString& path)
{
    // Every key except colorHex is required. A missing colorHex reads as absent, while a missing
    // required key or a value of the wrong type makes the whole decode fail instead of giving a
    // partial descriptor.
    const json::ObjectReader reader(value, path);
    return CalendarDescriptor(
        reader.required<QString>("identifier"_L1), reader.required<QString>("title"_L1),
        reader.required<QString>("sourceIdentifier"_L1), reader.required<QString>("sourceTitle"_L1),
        reader.required<CalendarSourceKind>("sourceKind"_L1), reader.optional<QString>("colorHex"_L1),
        reader.required<bool>("isSubscribed"_L1), reader.required<bool>("allowsContentModifications"_L1));
}

QJsonObject CalendarDescriptor::toJson() const
{
    return json::ObjectWriter()
        .set("identifier"_L1, identifier)
        .set("title"_L1, title)
        .set("sourceIdentifier"_L1, sourceIdentifier)
        .set("sourceTitle"_L1, sourceTitle)
        .set("sourceKind"_L1, sourceKind)
        .setOptional("colorHex"_L1, colorHex)
        .set("isSubscribed"_L1, isSubscribed)
        .set("allowsContentModifications"_L1, allowsContentModifications)
        .object();
}

CalendarGroup CalendarGroup::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // The nested calendars list decodes each element as a CalendarDescriptor, so one malformed
    // calendar refuses the whole group.
    return CalendarGroup(reader.required<QString>("sourceIdentifier"_L1), reader.required<QString>("sourceTitle"_L1),
                         reader.required<CalendarSourceKind>("sourceKind"_L1),
                         reader.required<QList<CalendarDescriptor>>("calendars"_L1));
}

QJsonObject CalendarGroup::toJson() const
{
    // Writes the calendars in list order, the order the group keeps them in.
    return json::ObjectWriter()
        .set("sourceIdentifier"_L1, sourceIdentifier)
        .set("sourceTitle"_L1, sourceTitle)
        .set("sourceKind"_L1, sourceKind)
        .set("calendars"_L1, calendars)
        .object();
}

} // namespace quorvane
