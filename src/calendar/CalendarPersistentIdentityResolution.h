#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "records/CalendarIdentityMigration.h"
#include "records/Equivalence.h"

#include <QList>

namespace quorvane {

// What reconciling stored records gives: the migrations the stores apply and the issues of
// the records that cannot follow, each in the order of the records that produced them.
struct CalendarPersistentIdentityResolution {
    QList<CalendarIdentityMigration> migrations;
    QList<CalendarReconciliationIssue> issues;

    CalendarPersistentIdentityResolution() = default;
    CalendarPersistentIdentityResolution(QList<CalendarIdentityMigration> migrations,
                                         QList<CalendarReconciliationIssue> issues)
        : migrations(std::move(migrations)), issues(std::move(issues))
    {
    }

    bool operator==(const CalendarPersistentIdentityResolution&) const = default;
};

} // namespace quorvane
