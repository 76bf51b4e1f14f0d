#include "records/DeliveryRecord.h"

namespace quorvane {

using namespace Qt::StringLiterals;

DeliveryRecord DeliveryRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return DeliveryRecord(reader.required<MeetingIdentity>("identity"_L1), reader.required<Date>("triggerDate"_L1),
                          reader.valueOr<DeliveryStatus>("status"_L1, DeliveryStatus::confirmed),
                          reader.required<Date>("deliveredAt"_L1));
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
