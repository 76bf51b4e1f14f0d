// The alert scheduler's due batches and deliveries: the open alerts kept in step with the
// calendar, due batches recorded, announced and confirmed or taken back.

#include "records/DeliveryStoring.h"
#include "records/ExclusionStoring.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/OpenAlerts.h"

#include <algorithm>
#include <utility>

namespace quorvane {

bool AlertScheduler::isActive(const MeetingIdentity& identity) const
{
    return OpenAlerts(m_activeBatches).contains(identity);
}

int AlertScheduler::removeAlerts(const QSet<MeetingIdentity>& identities)
{
    const OpenAlerts open(m_activeBatches);
    const int removedMeetings = open.countOpen(identities);
    setActiveBatches(open.without(identities).batches());
    return removedMeetings;
}

QSet<MeetingIdentity> AlertScheduler::openIdentities() const
{
    return OpenAlerts(m_activeBatches).identities();
}

void AlertScheduler::refreshActiveBatches(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings,
                                          Date now, const QSet<MeetingIdentity>& followed,
                                          const QHash<MeetingIdentity, MeetingOccurrence>& current)
{
    if (m_activeBatches.isEmpty()) {
        // Nothing is open to refresh.
        setActiveBatches({});
        return;
    }
    const OpenAlerts open(m_activeBatches);
    // An alert opened since the lookup (by a listener of the upcoming list) is looked up now.
    QSet<MeetingIdentity> unfollowed = open.identities();
    unfollowed.subtract(followed);
    const QHash<MeetingIdentity, const MeetingOccurrence*> late =
        m_policy.currentOccurrences(unfollowed, occurrences, settings, m_exclusionStore->records(), now);
    // An open alert shows its meeting's latest data, and goes away once the meeting ends or
    // stops being eligible.
    setActiveBatches(open.refreshed(current, late).batches());
}

QList<AlertBatch> AlertScheduler::joinReoffers(const QList<AlertBatch>& dueBatches,
                                               const QList<MeetingOccurrence>& occurrences, const PassInputs& inputs,
                                               Date now)
{
    if (!m_reoffers.isCollected())
        m_reoffers.collect(m_deliveryStore->records());
    const StoredRecords stored = storedRecords();
    const AlertReoffers::Pass pass{m_policy,          occurrences,    inputs.settings,      stored.exclusions,
                                   stored.deliveries, stored.snoozes, inputs.failedSources, now};
    QList<AlertBatch> joined =
        m_reoffers.join(dueBatches, pass, [this](const MeetingIdentity& identity) { return isActive(identity); });
    if (const QList<DeliveryKey> dropped = m_reoffers.takeDropped(); !dropped.isEmpty()) {
        try {
            m_deliveryStore->removePendingDeliveries(dropped);
        } catch (...) {
            // Left in the store, an offer dropped here may come once more at a later start, under
            // the same rules as now.
        }
    }
    return joined;
}

bool AlertScheduler::presentDueBatches(const QList<AlertBatch>& dueBatches, Date now, quint64 generation)
{
    const QPointer<AlertScheduler> self(this);
    // The list is the pass's own copy: the listener may change the active batches while a
    // batch is announced, so nothing here refers into them across an event.
    for (const AlertBatch& batch : m_reoffers.withoutSpent(dueBatches)) {
        QList<DeliveryRecord> pending;
        pending.reserve(batch.alerts().size());
        for (const ScheduledAlert& alert : batch.alerts()) {
            pending.append(DeliveryRecord(alert.occurrence.identity, alert.triggerDate, DeliveryStatus::pending, now));
            // Written here; should it be taken back and held again, it is written again.
            m_spells.forgetRecorded(alert.id());
        }
        try {
            m_deliveryStore->recordPendingDeliveries(pending);
        } catch (...) {
            // The batch is offered again after the same short pause as an unconfirmed one, while
            // it is still due; the later batches of this pass go on.
            pausePresentation();
            emitEvent(AlertSchedulerEvent::failed(
                AlertSchedulerFailure(AlertSchedulerFailure::Operation::recordingDelivery, std::current_exception())));
            if (!self || !isCurrent(generation))
                return false;
            continue;
        }
        mergeIntoActiveBatches(batch);
        markHanded(batch, now);
        m_batchOnItsWayToTheScreen = false;
        emitEvent(AlertSchedulerEvent::alertsDue(batch));
        if (!self || !isCurrent(generation))
            return false;
        // The listener confirms within the event, or says that the batch is on its way to the
        // screen and confirms it once there; any other confirmation that comes later is too late.
        if (std::exchange(m_batchOnItsWayToTheScreen, false))
            continue;
        for (const ScheduledAlert& alert : batch.alerts()) {
            if (!m_deliveryStore->isConfirmed(alert.occurrence.identity, alert.triggerDate)) {
                rollbackPresentation(batch);
                return self && isCurrent(generation);
            }
        }
    }
    return true;
}

void AlertScheduler::markHanded(const AlertBatch& batch, Date now)
{
    QList<DeliveryRecord> handed;
    handed.reserve(batch.alerts().size());
    for (const ScheduledAlert& alert : batch.alerts())
        handed.append(m_reoffers.handedRecord(alert, now));
    try {
        m_deliveryStore->recordPendingDeliveries(handed);
    } catch (...) {
        // The alert is shown all the same: only the count of its showings, which bounds the
        // repeats after a program that ends while showing it, misses this one.
    }
}

void AlertScheduler::mergeIntoActiveBatches(const AlertBatch& incoming)
{
    // A meeting already open under another trigger date (the lead time changed) moves to the
    // incoming batch.
    removeAlerts(OpenAlerts(m_activeBatches).movedBy(incoming));
    setActiveBatches(OpenAlerts(m_activeBatches).joined(incoming).batches());
}

void AlertScheduler::rollbackPresentation(const AlertBatch& batch)
{
    QList<DeliveryKey> keys;
    QSet<MeetingIdentity> identities;
    for (const ScheduledAlert& alert : batch.alerts()) {
        keys.append(alert.id());
        identities.insert(alert.occurrence.identity);
    }
    try {
        m_deliveryStore->removePendingDeliveries(keys);
    } catch (...) {
        // The pending records stay; they count as not delivered and the next attempt overwrites them.
        emitEvent(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::recordingDelivery, std::current_exception())));
    }
    removeAlerts(identities);
    pausePresentation();
}

void AlertScheduler::pausePresentation()
{
    m_presentationRetryNotBefore = m_timerScheduler->now().addingTimeInterval(presentationRetryDelay);
}

void AlertScheduler::markBatchOnItsWayToTheScreen(const AlertBatch&)
{
    m_batchOnItsWayToTheScreen = true;
}

bool AlertScheduler::markBatchPresented(AlertBatch batch, bool presented)
{
    if (!presented)
        return false;
    QList<DeliveryKey> keys;
    keys.reserve(batch.alerts().size());
    for (const ScheduledAlert& alert : batch.alerts())
        keys.append(alert.id());
    try {
        m_deliveryStore->confirmDeliveries(keys, m_timerScheduler->now());
    } catch (...) {
        emitEvent(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::recordingDelivery, std::current_exception())));
        return false;
    }
    return std::all_of(keys.cbegin(), keys.cend(), [this](const DeliveryKey& key) {
        return m_deliveryStore->isConfirmed(key.identity, key.triggerDate);
    });
}

} // namespace quorvane
