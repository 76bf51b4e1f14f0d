#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/Json.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>
#include <QString>

#include <utility>

namespace quorvane {

// An alert the user postponed: it falls due again at `snoozedUntil`.
struct SnoozeRecord {
    MeetingIdentity identity;
    Date snoozedUntil;
    // When the user snoozed.
    Date createdAt;

    SnoozeRecord() = default;
    SnoozeRecord(MeetingIdentity identity, Date snoozedUntil, Date createdAt)
        : identity(std::move(identity)), snoozedUntil(snoozedUntil), createdAt(createdAt)
    {
    }

    static SnoozeRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const { return json::fieldsObject(*this); }
    template<class Writer>
    void writeFields(Writer& writer) const
    {
        // Keys in their written order, so that the compact writer has nothing to reorder.
        writer.set(QLatin1StringView("createdAt"), createdAt)
            .set(QLatin1StringView("identity"), identity)
            .set(QLatin1StringView("snoozedUntil"), snoozedUntil);
    }

    auto fields() const { return std::tie(identity, snoozedUntil, createdAt); }
    bool operator==(const SnoozeRecord& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const SnoozeRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.identity, value.snoozedUntil, value.createdAt);
    }
};

} // namespace quorvane
