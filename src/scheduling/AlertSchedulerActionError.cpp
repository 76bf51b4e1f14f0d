#include "scheduling/AlertSchedulerActionError.h"

#include <QStringList>

namespace quorvane {

QString AlertSchedulerActionError::debugDescription() const
{
    switch (m_kind) {
    case Kind::persistenceRecoveryRequired: {
        QStringList issues;
        for (const PersistenceIssue& issue : m_issues)
            issues.append(issue.debugDescription());
        return QStringLiteral("AlertSchedulerActionError.persistenceRecoveryRequired([%1])")
            .arg(issues.join(QStringLiteral(", ")));
    }
    case Kind::occurrenceIsNotActive:
        return QStringLiteral("AlertSchedulerActionError.occurrenceIsNotActive");
    case Kind::snoozeMustBeInTheFuture:
        return QStringLiteral("AlertSchedulerActionError.snoozeMustBeInTheFuture");
    }
    return QStringLiteral("AlertSchedulerActionError");
}

} // namespace quorvane
