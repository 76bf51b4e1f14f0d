/*
 * Sorts each issue's record into the set for its kind of stored item and skips calendar
 * selections; duplicates collapse in the sets.
 */
#include "calendar/CalendarReconciliationRecoveryTargets.h"

namespace quorvane {

CalendarReconciliationRecoveryTargets::CalendarReconciliationRecoveryTargets(
    const QList<CalendarReconciliationIssue>& issues)
{
    for (const auto& issue : issues) {
        const auto& record = issue.record;
        switch (record.component()) {
        case CalendarReconciliationComponent::calendarSelection:
            break;
        case CalendarReconciliationComponent::exclusion:
            // exclusionID() has a value only for an exclusion, and identity() has one for every
            // case except calendarSelection, so each dereference is limited to the cases that have
            // a value.
            exclusionRecordIDs.insert(*record.exclusionID());
            break;
        case CalendarReconciliationComponent::delivery:
        case CalendarReconciliationComponent::snooze:
            deliveryAndSnoozeIdentities.insert(*record.identity());
            break;
        case CalendarReconciliationComponent::persistentIdentity:
            unscopedPersistentIdentities.insert(*record.identity());
            break;
        }
    }
}

} // namespace quorvane
