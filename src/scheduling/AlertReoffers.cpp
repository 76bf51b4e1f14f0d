#include "scheduling/AlertReoffers.h"

#include "calendar/CalendarProviding.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "scheduling/DeliveredAlerts.h"
#include "scheduling/MeetingPolicy.h"

#include <optional>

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

namespace {

// One pass's look at the offers that wait: what becomes of each.
class OfferReview {
public:
    enum class Verdict { dropped, waits };
    struct Outcome {
        Verdict verdict;
        // The alert offered in this pass, when the offer waits and is shown now.
        std::optional<ScheduledAlert> offered;
    };

    OfferReview(const AlertReoffers::Pass& pass, const QList<DeliveryRecord>& waiting,
                const QList<AlertBatch>& dueBatches, const std::function<bool(const MeetingIdentity&)>& isOpen)
        : m_pass(pass), m_isOpen(isOpen),
          m_meetings(pass.policy.currentOccurrences(identitiesOf(waiting), pass.occurrences, pass.settings,
                                                    pass.exclusions, pass.now)),
          m_snoozes(pass.policy.snoozesByIdentity(pass.snoozes)), m_delivered(pass.deliveries)
    {
        for (const AlertBatch& batch : dueBatches) {
            for (const ScheduledAlert& alert : batch.alerts())
                m_alertedNow.insert(alert.occurrence.identity);
        }
    }

    Outcome of(const DeliveryRecord& left) const
    {
        if (m_delivered.contains(left.key()))
            return {Verdict::dropped, std::nullopt};
        const MeetingOccurrence* meeting = m_meetings.value(left.identity);
        if (!meeting) {
            // A calendar that did not answer may still hold the meeting.
            const bool mayHoldIt = failedSourcesName(m_pass.failedSources, identitySourceIdentifier(left.identity),
                                                     left.identity.calendarIdentifier);
            return {mayHoldIt ? Verdict::waits : Verdict::dropped, std::nullopt};
        }
        // A snooze made since, or one that ends at another time, is the meeting's alert now.
        const auto snooze = m_snoozes.constFind(left.identity);
        const bool snoozed = snooze != m_snoozes.cend();
        if (snoozed && (snooze->createdAt > left.deliveredAt || snooze->snoozedUntil != left.triggerDate))
            return {Verdict::dropped, std::nullopt};
        // The meeting's alert as scheduled now lies ahead (the lead time was lowered): it comes
        // then. One shown under the trigger the meeting has now (the lead time was raised) is its
        // alert already.
        const MeetingPolicy::Trigger trigger =
            m_pass.policy.triggerOf(*meeting, m_pass.settings, snoozed ? &*snooze : nullptr);
        if (trigger.date > m_pass.now || left.triggerDate > m_pass.now
            || m_delivered.contains(left.identity, trigger.date))
            return {Verdict::dropped, std::nullopt};
        // The schedule shows the meeting in this pass anyway, or it is open already.
        if (m_alertedNow.contains(left.identity) || m_isOpen(left.identity))
            return {Verdict::waits, std::nullopt};
        return {Verdict::waits, ScheduledAlert(*meeting, left.triggerDate, trigger.reason)};
    }

private:
    static QSet<MeetingIdentity> identitiesOf(const QList<DeliveryRecord>& records)
    {
        QSet<MeetingIdentity> identities;
        for (const DeliveryRecord& record : records)
            identities.insert(record.identity);
        return identities;
    }

    const AlertReoffers::Pass& m_pass;
    const std::function<bool(const MeetingIdentity&)>& m_isOpen;
    const QHash<MeetingIdentity, const MeetingOccurrence*> m_meetings;
    const QHash<MeetingIdentity, SnoozeRecord> m_snoozes;
    const DeliveredAlerts m_delivered;
    QSet<MeetingIdentity> m_alertedNow;
};

} // namespace

QList<AlertBatch> AlertReoffers::join(const QList<AlertBatch>& dueBatches, const Pass& pass,
                                      const std::function<bool(const MeetingIdentity&)>& isOpen)
{
    if (m_waiting.isEmpty())
        return dueBatches;
    const OfferReview review(pass, m_waiting, dueBatches, isOpen);
    QList<DeliveryRecord> stillWaiting;
    QList<ScheduledAlert> offered;
    for (const DeliveryRecord& left : std::as_const(m_waiting)) {
        OfferReview::Outcome outcome = review.of(left);
        if (outcome.verdict == OfferReview::Verdict::dropped) {
            m_dropped.append(left.key());
            continue;
        }
        stillWaiting.append(left);
        if (outcome.offered)
            offered.append(std::move(*outcome.offered));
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
