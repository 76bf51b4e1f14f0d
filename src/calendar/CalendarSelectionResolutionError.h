#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "records/Equivalence.h"
#include "records/Error.h"

#include <QCoreApplication>
#include <QList>

namespace quorvane {

// A saved calendar selection that could not be resolved, raised by the callers of
// resolveCalendarSelections (never by a calendar source) so that the issues travel with the
// failure.
class CalendarSelectionResolutionError : public Error {
public:
    explicit CalendarSelectionResolutionError(QList<CalendarReconciliationIssue> issues) : issues(std::move(issues)) {}

    QList<CalendarReconciliationIssue> issues;

    QString message() const override
    {
        return QCoreApplication::translate("CalendarSelectionResolutionError",
                                           "Some of your saved calendar choices no longer match the calendars on this "
                                           "computer. Review them on the Calendars page in Settings.");
    }

    QString debugDescription() const override
    {
        return QStringLiteral("CalendarSelectionResolutionError(%1 issues)").arg(issues.size());
    }

    bool operator==(const CalendarSelectionResolutionError& other) const
    {
        return fieldsEquivalent(std::tie(issues), std::tie(other.issues));
    }
};

} // namespace quorvane
