/*
 * Reads and writes calendar descriptors and their groups as JSON objects, with one key per field
 * under the field's own name.
 */
#include "records/RemoteCalendarDescriptor.h"

#include "records/Json.h"

namespace quorvane {

using namespace Qt::StringLiterals;

RemoteCalendarDescriptor RemoteCalendarDescriptor::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Arguments follow constructor order. colorHex is the only optional key. Both flags are
    // required, not left at false when missing.
    return RemoteCalendarDescriptor(reader.required<QString>("identifier"_L1), reader.required<QString>("title"_L1),
                                    reader.optional<QString>("colorHex"_L1), reader.required<bool>("isSubscribed"_L1),
                                    reader.required<bool>("allowsContentModifications"_L1));
}

QJsonObject RemoteCalendarDescriptor::toJson() const
{
    // Writes the same five keys that fromJson reads, so the two must change together.
    return json::ObjectWriter()
        .set("identifier"_L1, identifier)
        .set("title"_L1, title)
        .setOptional("colorHex"_L1, colorHex)
        .set("isSubscribed"_L1, isSubscribed)
        .set("allowsContentModifications"_L1, allowsContentModifications)
        .object();
}

RemoteCalendarGroup RemoteCalendarGroup::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // All three keys are required, the calendars list included.
    return RemoteCalendarGroup(reader.required<QString>("sourceIdentifier"_L1),
                               reader.required<QString>("sourceTitle"_L1),
                               reader.required<QList<RemoteCalendarDescriptor>>("calendars"_L1));
}

QJsonObject RemoteCalendarGroup::toJson() const
{
    // Writes the keys that fromJson reads back, with calendars written as a list.
    return json::ObjectWriter()
        .set("sourceIdentifier"_L1, sourceIdentifier)
        .set("sourceTitle"_L1, sourceTitle)
        .set("calendars"_L1, calendars)
        .object();
}

} // namespace quorvane
