#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "records/MeetingIdentity.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace quorvane {

// The stored items the user may discard because they cannot follow their calendars.
struct CalendarReconciliationRecoveryTargets {
    QSet<QUuid> exclusionRecordIDs;
    // Identities whose delivery records and snoozes go.
    QSet<MeetingIdentity> deliveryAndSnoozeIdentities;
    // Identities that name no stored item: nothing can be discarded for them.
    QSet<MeetingIdentity> unscopedPersistentIdentities;

    CalendarReconciliationRecoveryTargets() = default;
    CalendarReconciliationRecoveryTargets(QSet<QUuid> exclusionRecordIDs,
                                          QSet<MeetingIdentity> deliveryAndSnoozeIdentities,
                                          QSet<MeetingIdentity> unscopedPersistentIdentities)
        : exclusionRecordIDs(std::move(exclusionRecordIDs)),
          deliveryAndSnoozeIdentities(std::move(deliveryAndSnoozeIdentities)),
          unscopedPersistentIdentities(std::move(unscopedPersistentIdentities))
    {
    }

    // The items named by the issues' records. Calendar selections are left out: a selection is
    // repaired by saving a new one, not by discarding data.
    explicit CalendarReconciliationRecoveryTargets(const QList<CalendarReconciliationIssue>& issues);

    bool operator==(const CalendarReconciliationRecoveryTargets& other) const = default;
};

} // namespace quorvane
