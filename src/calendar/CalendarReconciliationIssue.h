#pragma once

#include "calendar/CalendarReconciliationRecord.h"
#include "records/CalendarSelectionRecord.h"
#include "records/Equivalence.h"
#include "records/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// Why a stored calendar reference cannot follow to a present calendar.
enum class CalendarReconciliationReason {
    // No present calendar has the stored fingerprint (or, for a connected account, the calendar
    // cannot be found).
    noMatch,
    // Several present calendars have the stored fingerprint; they are the candidates.
    ambiguousFingerprint,
    // An earlier selection in the same list already took the calendar; it is the candidate.
    conflictingSelection,
    // The stored identifier is gone and there is no complete fingerprint to go by.
    incompleteLegacyFingerprint,
    // The calendar is gone and the series is not one that can be recognised elsewhere.
    localIdentityLost,
    // The calendar is gone and its fingerprint was shared by other calendars when stored.
    fingerprintWasNotUnique,
};

template<>
struct EnumCases<CalendarReconciliationReason> {
    using R = CalendarReconciliationReason;
    static constexpr std::array cases = {
        std::pair{R::noMatch, "noMatch"},
        std::pair{R::ambiguousFingerprint, "ambiguousFingerprint"},
        std::pair{R::conflictingSelection, "conflictingSelection"},
        std::pair{R::incompleteLegacyFingerprint, "incompleteLegacyFingerprint"},
        std::pair{R::localIdentityLost, "localIdentityLost"},
        std::pair{R::fingerprintWasNotUnique, "fingerprintWasNotUnique"},
    };
};

// One stored record that cannot follow, with the reason and the present calendars that could
// be meant. The candidates are always in ascending text order, whatever order they were found in;
// the constructors and the JSON reader keep it so.
struct CalendarReconciliationIssue {
    CalendarSelectionRecord selection;
    CalendarReconciliationRecord record;
    CalendarReconciliationReason reason = CalendarReconciliationReason::noMatch;
    QList<QString> candidateCalendarIdentifiers;

    CalendarReconciliationIssue() = default;
    // An issue of a stored record; its selection is the record's selection record.
    CalendarReconciliationIssue(CalendarReconciliationRecord record, CalendarReconciliationReason reason,
                                QList<QString> candidateCalendarIdentifiers = {});
    // An issue of a saved calendar selection.
    CalendarReconciliationIssue(CalendarSelectionRecord selection, CalendarReconciliationReason reason,
                                QList<QString> candidateCalendarIdentifiers = {});

    std::optional<MeetingIdentity> identity() const { return record.identity(); }
    CalendarReconciliationComponent component() const { return record.component(); }

    static CalendarReconciliationIssue fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    auto fields() const { return std::tie(selection, record, reason, candidateCalendarIdentifiers); }
    bool operator==(const CalendarReconciliationIssue& other) const
    {
        return fieldsEquivalent(fields(), other.fields());
    }
    friend size_t qHash(const CalendarReconciliationIssue& value, size_t seed = 0)
    {
        return hashFields(seed, value.selection, value.record, value.reason, value.candidateCalendarIdentifiers);
    }

private:
    CalendarReconciliationIssue(CalendarSelectionRecord selection, CalendarReconciliationRecord record,
                                CalendarReconciliationReason reason, QList<QString> candidateCalendarIdentifiers);
};

} // namespace quorvane
