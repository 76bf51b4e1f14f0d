#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/Json.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <utility>

namespace quorvane {

// pending: recorded when its batch fell due, not yet confirmed as shown; confirmed: it was shown.
enum class DeliveryStatus { pending, confirmed };

template<>
struct EnumCases<DeliveryStatus> {
    static constexpr std::array cases = {
        std::pair{DeliveryStatus::pending, "pending"},
        std::pair{DeliveryStatus::confirmed, "confirmed"},
    };
};

// One alert of one occurrence, as held in memory: a snoozed alert falls due again under a new
// trigger date and so is a different alert.
struct DeliveryKey {
    MeetingIdentity identity;
    Date triggerDate;

    DeliveryKey() = default;
    DeliveryKey(MeetingIdentity identity, Date triggerDate) : identity(std::move(identity)), triggerDate(triggerDate) {}

    bool operator==(const DeliveryKey&) const = default;
    friend size_t qHash(const DeliveryKey& value, size_t seed = 0)
    {
        return hashFields(seed, value.identity, value.triggerDate);
    }
};

// An alert that fell due, remembered so that it is neither lost nor shown twice.
struct DeliveryRecord {
    MeetingIdentity identity;
    // The initial trigger date, or the end of a snooze.
    Date triggerDate;
    DeliveryStatus status = DeliveryStatus::confirmed;
    // When the record was written or last confirmed.
    Date deliveredAt;

    DeliveryRecord() = default;
    DeliveryRecord(MeetingIdentity identity, Date triggerDate, DeliveryStatus status, Date deliveredAt)
        : identity(std::move(identity)), triggerDate(triggerDate), status(status), deliveredAt(deliveredAt) {}

    DeliveryKey key() const { return DeliveryKey(identity, triggerDate); }

    // Records written before deliveries could be pending carry no status and read as confirmed.
    static DeliveryRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const { return json::fieldsObject(*this); }
    template<class Writer>
    void writeFields(Writer& writer) const
    {
        // Keys in their written order, so that the compact writer has nothing to reorder.
        writer.set(QLatin1StringView("deliveredAt"), deliveredAt)
            .set(QLatin1StringView("identity"), identity)
            .set(QLatin1StringView("status"), status)
            .set(QLatin1StringView("triggerDate"), triggerDate);
    }

    auto fields() const { return std::tie(identity, triggerDate, status, deliveredAt); }
    bool operator==(const DeliveryRecord& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const DeliveryRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.identity, value.triggerDate, value.status, value.deliveredAt);
    }
};

} // namespace quorvane
