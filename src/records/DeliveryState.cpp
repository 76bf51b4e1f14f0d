/*
 * Converts the delivery store's payload between JSON and bytes: fromJson and toJson go through the
 * shared readers and writers, while encodedJson joins the lists' kept texts into one object
 * without building a QJsonObject.
 */
#include "records/DeliveryState.h"

namespace quorvane {

using namespace Qt::StringLiterals;

DeliveryState DeliveryState::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    auto records = reader.required<QList<DeliveryRecord>>("records"_L1);
    auto snoozes = reader.required<QList<SnoozeRecord>>("snoozes"_L1);
    return DeliveryState{std::move(records), std::move(snoozes)};
}

QJsonObject DeliveryState::toJson() const
{
    return json::ObjectWriter().set("records"_L1, records).set("snoozes"_L1, snoozes).object();
}

QByteArray DeliveryState::encodedJson(EncodedRecordList<DeliveryRecord>& records,
                                      EncodedRecordList<SnoozeRecord>& snoozes)
{
    // The fixed text appended below is 23 bytes, so adding 24 to what encodeMissing returns leaves
    // room for it.
    const qsizetype length = records.encodeMissing() + snoozes.encodeMissing() + 24;
    QByteArray bytes;
    bytes.reserve(length);
    bytes.append("{\"records\":");
    records.appendJoinedJson(bytes);
    bytes.append(",\"snoozes\":");
    snoozes.appendJoinedJson(bytes);
    bytes.append('}');
    return bytes;
}

} // namespace quorvane
