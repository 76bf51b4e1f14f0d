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
    return DeliveryRecord(std::move(identity), triggerDate, status, deliveredAt);
}

QJsonObject DeliveryRecord::toJson() const
{
    return json::ObjectWriter()
        .set("identity"_L1, identity)
        .set("triggerDate"_L1, triggerDate)
        .set("status"_L1, status)
        .set("deliveredAt"_L1, deliveredAt)
        .object();
}

} // namespace quorvane
