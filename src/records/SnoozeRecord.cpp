/*
 * Reads a snooze record from JSON, with all three keys required; the header's writeFields writes
 * them back in sorted key order.
 */
#include "records/SnoozeRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;

SnoozeRecord SnoozeRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    auto identity = reader.required<MeetingIdentity>("identity"_L1);
    const auto snoozedUntil = reader.required<Date>("snoozedUntil"_L1);
    const auto createdAt = reader.required<Date>("createdAt"_L1);
    return SnoozeRecord(std::move(identity), snoozedUntil, createdAt);
}

} // namespace quorvane
