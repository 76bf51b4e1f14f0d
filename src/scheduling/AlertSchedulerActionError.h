#pragma once

#include "records/Error.h"
#include "records/PersistenceIssue.h"

#include <QList>

namespace quorvane {

// Why the scheduler refused a user's answer to an alert. No text of its own: the application
// decides what the user sees.
class AlertSchedulerActionError : public Error {
public:
    enum class Kind {
        // A store holds unreadable data; nothing is written until the user recovers it.
        persistenceRecoveryRequired,
        // The meeting has no open alert.
        occurrenceIsNotActive,
        // A snooze must end after the current time.
        snoozeMustBeInTheFuture,
    };

    static AlertSchedulerActionError persistenceRecoveryRequired(QList<PersistenceIssue> issues)
    {
        AlertSchedulerActionError error(Kind::persistenceRecoveryRequired);
        error.m_issues = std::move(issues);
        return error;
    }
    static AlertSchedulerActionError occurrenceIsNotActive()
    {
        return AlertSchedulerActionError(Kind::occurrenceIsNotActive);
    }
    static AlertSchedulerActionError snoozeMustBeInTheFuture()
    {
        return AlertSchedulerActionError(Kind::snoozeMustBeInTheFuture);
    }

    Kind kind() const { return m_kind; }
    // The unreadable stores, for persistenceRecoveryRequired.
    const QList<PersistenceIssue>& issues() const { return m_issues; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const AlertSchedulerActionError&) const = default;

private:
    explicit AlertSchedulerActionError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QList<PersistenceIssue> m_issues;
};

} // namespace quorvane
