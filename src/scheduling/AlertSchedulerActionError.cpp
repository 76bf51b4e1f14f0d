/*
 * Turns an AlertSchedulerActionError into text: message() gives a translated sentence for the user
 * that says what was not done and what to do next, and debugDescription() gives a fixed tag naming
 * the kind, which for persistenceRecoveryRequired also lists the debug text of each stored issue.
 */
#include "scheduling/AlertSchedulerActionError.h"

#include <QCoreApplication>
#include <QStringList>

namespace quorvane {

QString AlertSchedulerActionError::message() const
{
    // Looks each sentence up under the "AlertSchedulerActionError" context, so translations are
    // keyed by that context and the English source text.
    const auto text = [](const char* sentence) {
        return QCoreApplication::translate("AlertSchedulerActionError", sentence);
    };
    switch (m_kind) {
    case Kind::persistenceRecoveryRequired:
        return text("Some stored data cannot be read, so this was not done. Review stored data in Settings, then try "
                    "again.");
    case Kind::occurrenceIsNotActive:
        return text("This meeting's alert is no longer open. Choose the meeting in the menu if you still need it.");
    case Kind::snoozeMustBeInTheFuture:
        return text("That time has already passed, so the alert was not snoozed. Choose a later time.");
    }
    // Reached only for a value outside the three kinds, giving an empty string.
    return {};
}

QString AlertSchedulerActionError::debugDescription() const
{
    switch (m_kind) {
    case Kind::persistenceRecoveryRequired: {
        // Each issue's own description is joined with ", " inside the brackets; with no issues the
        // result ends in "([])".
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
