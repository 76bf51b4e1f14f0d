#include "records/ExclusionRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;

bool ExclusionRecord::covers(const MeetingIdentity& other) const
{
    if (!identity.matches(other))
        return false;
    if (scope == ExclusionScope::series)
        return true;
    return identity.occurrenceStart == other.occurrenceStart;
}

ExclusionRecord ExclusionRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return ExclusionRecord(reader.required<QUuid>("id"_L1), reader.required<MeetingIdentity>("identity"_L1),
                           reader.required<ExclusionScope>("scope"_L1), reader.required<Date>("createdAt"_L1),
                           reader.optional<QString>("eventTitle"_L1), reader.optional<QString>("calendarTitle"_L1));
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
