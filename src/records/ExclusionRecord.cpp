/*
 * Decides which meetings an exclusion silences and converts exclusions to and from JSON objects,
 * with the four required fields read first and the two titles optional on both sides.
 */
#include "records/ExclusionRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;

bool ExclusionRecord::covers(const MeetingIdentity& other) const
{
    if (!identity.matches(other))
        return false;
    // A series exclusion covers every occurrence that matches its identity, whatever that
    // occurrence's start.
    if (scope == ExclusionScope::series)
        return true;
    // An occurrence exclusion also needs the very same occurrence start.
    return identity.occurrenceStart == other.occurrenceStart;
}

ExclusionRecord ExclusionRecord::fromJson(const QJsonValue& value, const QString& path)
{
    // Keys are read one by one in field order, so a document with several faults always
    // reports the same one.
    const json::ObjectReader reader(value, path);
    const auto id = reader.required<QUuid>("id"_L1);
    auto identity = reader.required<MeetingIdentity>("identity"_L1);
    const auto scope = reader.required<ExclusionScope>("scope"_L1);
    const auto createdAt = reader.required<Date>("createdAt"_L1);
    auto eventTitle = reader.optional<QString>("eventTitle"_L1);
    auto calendarTitle = reader.optional<QString>("calendarTitle"_L1);
    // The identity and the titles are moved into the record; the other fields are plain values.
    return ExclusionRecord(id, std::move(identity), scope, createdAt, std::move(eventTitle), std::move(calendarTitle));
}

QJsonObject ExclusionRecord::toJson() const
{
    return json::ObjectWriter()
        .set("id"_L1, id)
        .set("identity"_L1, identity)
        .set("scope"_L1, scope)
        .set("createdAt"_L1, createdAt)
        .setOptional("eventTitle"_L1, eventTitle)
        .setOptional("calendarTitle"_L1, calendarTitle)
        .object();
}

} // namespace quorvane
