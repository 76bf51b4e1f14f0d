#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "records/CalendarSelectionRecord.h"
#include "records/Equivalence.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvane {

// The saved calendar selection mapped onto the calendars present. It comes in three shapes:
//  - nothing was saved: no identifiers, no updated selections, no issues;
//  - every selection resolved: the chosen calendars and the refreshed list to save;
//  - some selection failed: no identifiers, the saved list unchanged, and the issues.
struct CalendarSelectionResolution {
    std::optional<QSet<QString>> selectedCalendarIdentifiers;
    std::optional<QList<CalendarSelectionRecord>> updatedSelections;
    QList<CalendarReconciliationIssue> issues;

    CalendarSelectionResolution() = default;
    CalendarSelectionResolution(std::optional<QSet<QString>> selectedCalendarIdentifiers,
                                std::optional<QList<CalendarSelectionRecord>> updatedSelections,
                                QList<CalendarReconciliationIssue> issues)
        : selectedCalendarIdentifiers(std::move(selectedCalendarIdentifiers)),
          updatedSelections(std::move(updatedSelections)), issues(std::move(issues))
    {
    }

    bool operator==(const CalendarSelectionResolution& other) const
    {
        return fieldsEquivalent(std::tie(selectedCalendarIdentifiers, updatedSelections, issues),
                                std::tie(other.selectedCalendarIdentifiers, other.updatedSelections, other.issues));
    }
};

} // namespace quorvane
