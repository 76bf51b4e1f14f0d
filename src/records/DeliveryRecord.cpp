/*
 * Reads one delivery record from a JSON object: identity, trigger date and delivery date are
 * required, while a missing status reads as confirmed and missing flags as false.
 */
#include "records/DeliveryRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;

DeliveryRecord DeliveryRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    auto identity = reader.required<MeetingIdentity>("identity"_L1);
    const auto triggerDate = reader.required<Date>("triggerDate"_L1);
    const auto status = reader.valueOr<DeliveryStatus>("status"_L1, DeliveryStatus::confirmed);
    const auto deliveredAt = reader.required<Date>("deliveredAt"_L1);
    // Absent flags read as false, matching writeFields, which writes each flag only when set.
    const bool reoffered = reader.valueOr<bool>("reoffered"_L1, false);
    const bool handed = reader.valueOr<bool>("handed"_L1, false);
    return DeliveryRecord(std::move(identity), triggerDate, status, deliveredAt, reoffered, handed);
}

} // namespace quorvane
