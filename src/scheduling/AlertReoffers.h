#pragma once

#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/SnoozeRecord.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/ScheduledAlert.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace quorvane {

class MeetingPolicy;

// The alerts that the previous run of the program left pending: each fell due (or waited for
// its failing calendar) and was not confirmed as shown, because the program ended in between.
// One whose record was never marked handed did not reach the screen: it is offered again while
// its meeting may still alert, and that is no repeat. One that was handed to the screen may have
// ended the program while it was shown: it is offered once more, and once that second offer was
// handed too, the alert is not offered again, not even within the grace of its trigger. So an
// alert whose showing ends the program is shown twice at most, and one lost before the screen
// is not lost.
class AlertReoffers {
public:
    // What one pass offers from; every list is the pass's own.
    struct Pass {
        const MeetingPolicy& policy;
        const QList<MeetingOccurrence>& occurrences;
        const NotifierSettings& settings;
        const QList<ExclusionRecord>& exclusions;
        const QList<DeliveryRecord>& deliveries;
        const QList<SnoozeRecord>& snoozes;
        // The calendar sources that failed in this pass: the offers of their meetings wait.
        const QSet<QString>& failedSources;
        Date now;
    };

    // Whether the records of the previous run were taken; the first pass that fetched takes them.
    bool isCollected() const { return m_collected; }
    void collect(const QList<DeliveryRecord>& records);

    // The due batches with the waiting offers joined in, each under the trigger it fell due at.
    // An offer is dropped for good once it was shown, or the meeting's alert under the trigger it
    // has now was (DeliveredAlerts' rule), and when its meeting ended, was deleted, may no longer
    // alert, or now alerts later (snoozed since, the lead time lowered); one whose calendar failed
    // in this pass waits for its answer. `isOpen` tells the meetings on screen.
    QList<AlertBatch> join(const QList<AlertBatch>& dueBatches, const Pass& pass,
                           const std::function<bool(const MeetingIdentity&)>& isOpen);

    // The keys of the offers dropped for good since the last call, taken out. Their pending
    // records go from the store, so that no later start offers them again once what dropped them
    // (a snooze, a meeting shown under its trigger of now) is gone.
    QList<DeliveryKey> takeDropped() { return std::exchange(m_dropped, {}); }

    // The batches without the alerts whose one repeat was spent.
    QList<AlertBatch> withoutSpent(const QList<AlertBatch>& batches) const;

    // The pending record that marks an alert as handed to the screen at `at`: the repeat of one
    // that the previous run handed is marked as the spent repeat.
    DeliveryRecord handedRecord(const ScheduledAlert& alert, Date at) const;

    // Every offer and key kept here under the identities the calendars report now, by the map
    // the stored records were moved with.
    void followIdentities(const QHash<MeetingIdentity, MeetingIdentity>& map);

private:
    bool m_collected = false;
    // The offers still waiting to be shown, and those dropped for good since takeDropped().
    QList<DeliveryRecord> m_waiting;
    QList<DeliveryKey> m_dropped;
    // The alerts the previous run handed to the screen once, and those whose repeat was spent.
    QSet<DeliveryKey> m_handedBefore;
    QSet<DeliveryKey> m_spent;
};

// The calendar source of a meeting, by occurrenceSourceIdentifier's keys, read from its identity.
QString identitySourceIdentifier(const MeetingIdentity& identity);

} // namespace quorvane
