#pragma once

#include "records/CalendarSelectionRecord.h"
#include "records/Equivalence.h"
#include "records/Json.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// Which kind of stored item a reconciliation record stands for.
enum class CalendarReconciliationComponent { calendarSelection, exclusion, delivery, snooze, persistentIdentity };

template<>
struct EnumCases<CalendarReconciliationComponent> {
    using C = CalendarReconciliationComponent;
    static constexpr std::array cases = {
        std::pair{C::calendarSelection, "calendarSelection"},
        std::pair{C::exclusion, "exclusion"},
        std::pair{C::delivery, "delivery"},
        std::pair{C::snooze, "snooze"},
        std::pair{C::persistentIdentity, "persistentIdentity"},
    };
};

// One stored item that must follow calendar identifier changes: a saved calendar selection,
// an exclusion, the delivery records or the snooze of one identity, or an identity that is not
// tied to one stored item. Two records are equal when they are of the same case with equal
// payloads, so an exclusion and a delivery of one identity are different records.
class CalendarReconciliationRecord {
public:
    // A calendar selection of an empty identifier; prefer the named cases below.
    CalendarReconciliationRecord() = default;

    static CalendarReconciliationRecord calendarSelection(CalendarSelectionRecord selection);
    static CalendarReconciliationRecord exclusion(QUuid id, MeetingIdentity identity);
    static CalendarReconciliationRecord delivery(MeetingIdentity identity);
    static CalendarReconciliationRecord snooze(MeetingIdentity identity);
    static CalendarReconciliationRecord persistentIdentity(MeetingIdentity identity);

    // The case, named after the stored item.
    CalendarReconciliationComponent component() const { return m_component; }

    // The identity of an exclusion, delivery, snooze or persistent identity; nothing for a
    // calendar selection.
    std::optional<MeetingIdentity> identity() const;

    // The calendar selection the record refers to: the selection itself, or the identity's
    // calendar identifier with its fingerprint (present or absent as stored).
    CalendarSelectionRecord selectionRecord() const;

    // The exclusion's own identifier; nothing for the other cases.
    std::optional<QUuid> exclusionID() const;

    // An object with exactly one key, the case name, holding the payload.
    static CalendarReconciliationRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    bool operator==(const CalendarReconciliationRecord& other) const
    {
        return fieldsEquivalent(std::tie(m_component, m_selection, m_exclusionID, m_identity),
                                std::tie(other.m_component, other.m_selection, other.m_exclusionID, other.m_identity));
    }
    friend size_t qHash(const CalendarReconciliationRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.m_component, value.m_selection, value.m_exclusionID, value.m_identity);
    }

private:
    // Fields of the other cases keep their defaults, so comparing all of them compares the payload.
    CalendarReconciliationComponent m_component = CalendarReconciliationComponent::calendarSelection;
    CalendarSelectionRecord m_selection;
    QUuid m_exclusionID;
    MeetingIdentity m_identity;
};

} // namespace quorvane
