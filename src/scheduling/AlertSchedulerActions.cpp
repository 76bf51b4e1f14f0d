// The alert scheduler's user actions: the answers to an open alert, each followed by a pass.

#include "records/DeliveryStoring.h"
#include "records/ExclusionStoring.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/AlertSchedulerActionError.h"

#include <utility>

namespace quorvane {

QCoro::Task<bool> AlertScheduler::acknowledge(MeetingIdentity identity)
{
    QList<MeetingIdentity> identities;
    identities.append(std::move(identity));
    const int removed = co_await dismiss(std::move(identities));
    co_return removed > 0;
}

QCoro::Task<int> AlertScheduler::dismiss(QList<MeetingIdentity> identities)
{
    if (QList<PersistenceIssue> issues = unreadablePersistenceIssues(); !issues.isEmpty())
        throw AlertSchedulerActionError::persistenceRecoveryRequired(std::move(issues));
    QList<MeetingIdentity> active;
    for (const MeetingIdentity& identity : uniqueIdentities(identities)) {
        if (isActive(identity))
            active.append(identity);
    }
    if (active.isEmpty())
        co_return 0;
    // The confirmed delivery record stays, so the dismissed alert is not offered again. That is
    // why a failed write of the snoozes still closes the alert: kept open, an alert whose meeting
    // has ended would expire at once when shown and be dismissed again, without end. A snooze
    // left behind ends at the trigger of the alert just shown, whose delivery is confirmed, so
    // it brings nothing back. The caller learns of the failure once the alert is closed.
    std::exception_ptr writeFailure;
    try {
        m_deliveryStore->removeSnoozes(active);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    const int removed = removeAlerts(QSet<MeetingIdentity>(active.cbegin(), active.cend()));
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    co_await refresh();
    if (writeFailure)
        std::rethrow_exception(writeFailure);
    co_return removed;
}

QCoro::Task<int> AlertScheduler::snooze(QHash<MeetingIdentity, Date> snoozedUntil)
{
    if (QList<PersistenceIssue> issues = unreadablePersistenceIssues(); !issues.isEmpty())
        throw AlertSchedulerActionError::persistenceRecoveryRequired(std::move(issues));
    if (snoozedUntil.isEmpty())
        co_return 0;
    for (auto it = snoozedUntil.cbegin(); it != snoozedUntil.cend(); ++it) {
        if (!isActive(it.key()))
            throw AlertSchedulerActionError::occurrenceIsNotActive();
    }
    const Date now = m_timerScheduler->now();
    for (auto it = snoozedUntil.cbegin(); it != snoozedUntil.cend(); ++it) {
        if (!(it.value() > now))
            throw AlertSchedulerActionError::snoozeMustBeInTheFuture();
    }
    QList<SnoozeRecord> snoozes;
    QSet<MeetingIdentity> identities;
    for (auto it = snoozedUntil.cbegin(); it != snoozedUntil.cend(); ++it) {
        snoozes.append(SnoozeRecord(it.key(), it.value(), now));
        identities.insert(it.key());
    }
    m_deliveryStore->setSnoozes(snoozes);
    const int removed = removeAlerts(identities);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    co_await refresh();
    co_return removed;
}

QCoro::Task<bool> AlertScheduler::exclude(MeetingOccurrence occurrence, ExclusionScope scope)
{
    if (QList<PersistenceIssue> issues = unreadablePersistenceIssues(); !issues.isEmpty())
        throw AlertSchedulerActionError::persistenceRecoveryRequired(std::move(issues));
    if (!isActive(occurrence.identity))
        throw AlertSchedulerActionError::occurrenceIsNotActive();
    m_exclusionStore->addExclusion(occurrence.identity, scope, m_timerScheduler->now());
    m_deliveryStore->removeSnooze(occurrence.identity);
    QSet<MeetingIdentity> identities;
    identities.insert(occurrence.identity);
    removeAlerts(identities);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    co_await refresh();
    co_return true;
}

} // namespace quorvane
