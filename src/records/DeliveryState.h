#pragma once

#include "records/DeliveryRecord.h"
#include "records/EncodedRecordList.h"
#include "records/SnoozeRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace quorvane {

// The stored payload of the delivery store. Both keys are required when read, a missing one
// being a fault rather than an empty list, and both are always written.
struct DeliveryState {
    QList<DeliveryRecord> records;
    QList<SnoozeRecord> snoozes;

    static DeliveryState fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
    // The bytes toJson() encodes to, made of the records' kept texts; those without one are
    // encoded first. Throws JsonEncodingError.
    static QByteArray encodedJson(EncodedRecordList<DeliveryRecord>& records, EncodedRecordList<SnoozeRecord>& snoozes);

    bool operator==(const DeliveryState&) const = default;
};

} // namespace quorvane
