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
    // A pending record left by a program that ended after the alert was handed to the screen is
    // offered once more at the next start; this marks the record once that second offer was
    // handed to the screen, so that an alert whose showing ends the program is not offered at
    // every start. Stored only when set: files without it read as unmarked, and older versions
    // of the program skip it.
    bool reoffered = false;
    // The pending alert was handed to the screen: a program that ends afterwards may have ended
    // while showing it. Without the mark the alert never got that far, and offering it again is
    // no repeat. Stored only when set, like `reoffered`.
    bool handed = false;

    DeliveryRecord() = default;
    DeliveryRecord(MeetingIdentity identity, Date triggerDate, DeliveryStatus status, Date deliveredAt,
                   bool reoffered = false, bool handed = false)
        : identity(std::move(identity)), triggerDate(triggerDate), status(status), deliveredAt(deliveredAt),
          reoffered(reoffered), handed(handed)
    {
    }

    DeliveryKey key() const { return DeliveryKey(identity, triggerDate); }

    // Records written before deliveries could be pending carry no status and read as confirmed.
    static DeliveryRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const { return json::fieldsObject(*this); }
    template<class Writer>
    void writeFields(Writer& writer) const
    {
        // Keys in their written order, so that the compact writer has nothing to reorder.
        writer.set(QLatin1StringView("deliveredAt"), deliveredAt);
        if (handed)
            writer.set(QLatin1StringView("handed"), true);
        writer.set(QLatin1StringView("identity"), identity);
        if (reoffered)
            writer.set(QLatin1StringView("reoffered"), true);
        writer.set(QLatin1StringView("status"), status).set(QLatin1StringView("triggerDate"), triggerDate);
    }

    auto fields() const { return std::tie(identity, triggerDate, status, deliveredAt, reoffered, handed); }
    bool operator==(const DeliveryRecord& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const DeliveryRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.identity, value.triggerDate, value.status, value.deliveredAt, value.reoffered,
                          value.handed);
    }
};

} // namespace quorvane
