#pragma once

#include "records/CalendarFingerprint.h"
#include "records/Equivalence.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorvane {

struct CalendarDescriptor;

// One saved calendar selection. Selections converted from the old list of bare identifiers
// carry no fingerprint and can be followed only while their identifier exists.
struct CalendarSelectionRecord {
    QString calendarIdentifier;
    std::optional<CalendarFingerprint> fingerprint;

    CalendarSelectionRecord() = default;
    CalendarSelectionRecord(QString calendarIdentifier, std::optional<CalendarFingerprint> fingerprint)
        : calendarIdentifier(std::move(calendarIdentifier)), fingerprint(std::move(fingerprint))
    {
    }

    // The selection of a present calendar, with its fingerprint.
    static CalendarSelectionRecord forCalendar(const CalendarDescriptor& calendar);

    static CalendarSelectionRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    bool operator==(const CalendarSelectionRecord& other) const
    {
        return fieldsEquivalent(std::tie(calendarIdentifier, fingerprint),
                                std::tie(other.calendarIdentifier, other.fingerprint));
    }
    friend size_t qHash(const CalendarSelectionRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.calendarIdentifier, value.fingerprint);
    }
};

} // namespace quorvane
