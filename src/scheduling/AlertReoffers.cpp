#include "scheduling/AlertReoffers.h"

#include "calendar/CalendarSourceHealthIssue.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "scheduling/MeetingPolicy.h"

#include <algorithm>

namespace quorvane {

QString identitySourceIdentifier(const MeetingIdentity& identity)
{
    if (const auto decoded = RemoteCalendarIdentityNamespace::decode(identity.calendarIdentifier))
        return CalendarSourceHealthIssue::Source::remote(decoded->provider, decoded->accountID).id();
    return CalendarSourceHealthIssue::Source::local().id();
}

void AlertReoffers::collect(const QList<DeliveryRecord>& records)
{
    m_collected = true;
    for (const DeliveryRecord& record : records) {
        if (record.status != DeliveryStatus::pending)
            continue;
        // Marked by the repeat's handing (or, in files of older versions, by its pending write).
        if (record.reoffered) {
            m_spent.insert(record.key());
            continue;
        }
        m_waiting.append(record);
        if (record.handed)
            m_handedBefore.insert(record.key());
    }
}

QList<AlertBatch> AlertReoffers::join(const QList<AlertBatch>& dueBatches, const Pass& pass,
                                      const std::function<bool(const MeetingIdentity&)>& isOpen)
{
    if (m_waiting.isEmpty())
        return dueBatches;

    QSet<MeetingIdentity> alertedNow;
    for (const AlertBatch& batch : dueBatches) {
        for (const ScheduledAlert& alert : batch.alerts())
            alertedNow.insert(alert.occurrence.identity);
    }
    QSet<MeetingIdentity> waitingIdentities;
    for (const DeliveryRecord& left : std::as_const(m_waiting))
        waitingIdentities.insert(left.identity);
    const QHash<MeetingIdentity, const MeetingOccurrence*> meetings =
        pass.policy.currentOccurrences(waitingIdentities, pass.occurrences, pass.settings, pass.exclusions, pass.now);
    const QHash<MeetingIdentity, SnoozeRecord> snoozes = pass.policy.snoozesByIdentity(pass.snoozes);

    QList<DeliveryRecord> stillWaiting;
    QList<ScheduledAlert> offered;
    for (const DeliveryRecord& left : std::as_const(m_waiting)) {
        // Shown meanwhile, under this trigger or another one.
        const auto shows = [&](const DeliveryRecord& record) {
            return record.status == DeliveryStatus::confirmed && record.identity == left.identity
                   && (record.triggerDate == left.triggerDate || record.deliveredAt >= left.deliveredAt);
        };
        const bool shownSince = std::any_of(pass.deliveries.cbegin(), pass.deliveries.cend(), shows);
        if (shownSince)
            continue;
        const MeetingOccurrence* meeting = meetings.value(left.identity);
        if (!meeting) {
            // A calendar that did not answer may still hold the meeting.
            if (pass.failedSources.contains(identitySourceIdentifier(left.identity)))
                stillWaiting.append(left);
            continue;
        }
        // A snooze made since, or one that ends at another time, is the meeting's alert now.
        const auto snooze = snoozes.constFind(left.identity);
        const bool snoozed = snooze != snoozes.cend();
        if (snoozed && (snooze->createdAt > left.deliveredAt || snooze->snoozedUntil != left.triggerDate))
            continue;
        // The meeting's alert as scheduled now lies ahead (the lead time was lowered): it comes then.
        const MeetingPolicy::Trigger trigger =
            pass.policy.triggerOf(*meeting, pass.settings, snoozed ? &*snooze : nullptr);
        if (trigger.date > pass.now || left.triggerDate > pass.now)
            continue;
        stillWaiting.append(left);
        // The schedule shows the meeting in this pass anyway, or it is open already.
        if (alertedNow.contains(left.identity) || isOpen(left.identity))
            continue;
        offered.append(ScheduledAlert(*meeting, left.triggerDate, trigger.reason));
    }
    m_waiting = std::move(stillWaiting);
    if (offered.isEmpty())
        return dueBatches;
    for (const AlertBatch& batch : dueBatches)
        offered.append(batch.alerts());
    return pass.policy.batches(offered);
}

QList<AlertBatch> AlertReoffers::withoutSpent(const QList<AlertBatch>& batches) const
{
    if (m_spent.isEmpty())
        return batches;
    QList<AlertBatch> kept;
    for (const AlertBatch& batch : batches) {
        QList<ScheduledAlert> alerts;
        for (const ScheduledAlert& alert : batch.alerts()) {
            if (!m_spent.contains(alert.id()))
                alerts.append(alert);
        }
        if (!alerts.isEmpty())
            kept.append(AlertBatch(batch.triggerDate(), std::move(alerts)));
    }
    return kept;
}

DeliveryRecord AlertReoffers::handedRecord(const ScheduledAlert& alert, Date at) const
{
    return DeliveryRecord(alert.occurrence.identity, alert.triggerDate, DeliveryStatus::pending, at,
                          m_handedBefore.contains(alert.id()), true);
}

} // namespace quorvane
