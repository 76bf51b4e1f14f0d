/*
 * Keeps the open alert batches as a value: every query walks all batches and their alerts, and
 * every change builds a new OpenAlerts from a copy and leaves this one as it was. The changes
 * filter, rename or refresh alerts in place, keep each surviving alert's trigger date and reason
 * and each batch's trigger date, and drop a batch once nothing is left in it. joined expects the
 * incoming meetings to be open nowhere else, which taking out the identities from movedBy with
 * without provides beforehand.
 */
#include "scheduling/OpenAlerts.h"

#include <algorithm>
#include <utility>

namespace quorvane {

bool OpenAlerts::contains(const MeetingIdentity& identity) const
{
    for (const AlertBatch& batch : m_batches) {
        for (const ScheduledAlert& alert : batch.alerts()) {
            if (alert.occurrence.identity == identity)
                return true;
        }
    }
    return false;
}

QSet<MeetingIdentity> OpenAlerts::identities() const
{
    QSet<MeetingIdentity> open;
    for (const AlertBatch& batch : m_batches) {
        for (const ScheduledAlert& alert : batch.alerts())
            open.insert(alert.occurrence.identity);
    }
    return open;
}

// Calls contains once per identity, so the cost grows as the identities times the open alerts; an
// empty set gives 0.
int OpenAlerts::countOpen(const QSet<MeetingIdentity>& identities) const
{
    int open = 0;
    for (const MeetingIdentity& identity : identities) {
        if (contains(identity))
            ++open;
    }
    return open;
}

OpenAlerts OpenAlerts::without(const QSet<MeetingIdentity>& identities) const
{
    QList<AlertBatch> remaining;
    for (const AlertBatch& batch : m_batches) {
        QList<ScheduledAlert> kept;
        for (const ScheduledAlert& alert : batch.alerts()) {
            if (!identities.contains(alert.occurrence.identity))
                kept.append(alert);
        }
        if (!kept.isEmpty())
            remaining.append(AlertBatch(batch.triggerDate(), std::move(kept)));
    }
    return OpenAlerts(std::move(remaining));
}

OpenAlerts OpenAlerts::migrated(const QHash<MeetingIdentity, MeetingIdentity>& map) const
{
    QSet<MeetingIdentity> seen;
    QList<AlertBatch> migrated;
    migrated.reserve(m_batches.size());
    for (const AlertBatch& batch : m_batches) {
        QList<ScheduledAlert> alerts;
        for (const ScheduledAlert& alert : batch.alerts()) {
            MeetingOccurrence occurrence = alert.occurrence;
            // An identity the map does not hold keeps its own value.
            occurrence.identity = map.value(occurrence.identity, occurrence.identity);
            // Two identities mapped onto one stay open once, in the earlier batch.
            if (seen.contains(occurrence.identity))
                continue;
            // The seen set spans all batches, so the first alert in batch order, then alert order
            // within a batch, is the one kept.
            seen.insert(occurrence.identity);
            alerts.append(ScheduledAlert(std::move(occurrence), alert.triggerDate, alert.reason));
        }
        if (!alerts.isEmpty())
            migrated.append(AlertBatch(batch.triggerDate(), std::move(alerts)));
    }
    return OpenAlerts(std::move(migrated));
}

OpenAlerts OpenAlerts::refreshed(const QHash<MeetingIdentity, MeetingOccurrence>& current,
                                 const QHash<MeetingIdentity, const MeetingOccurrence*>& late) const
{
    QList<AlertBatch> refreshed;
    for (const AlertBatch& batch : m_batches) {
        QList<ScheduledAlert> kept;
        for (const ScheduledAlert& alert : batch.alerts()) {
            const MeetingIdentity& identity = alert.occurrence.identity;
            // Data from current wins over late; an identity found in neither, or held by late as a
            // null pointer, loses its alert.
            if (const auto fresh = current.constFind(identity); fresh != current.cend())
                kept.append(ScheduledAlert(*fresh, alert.triggerDate, alert.reason));
            else if (const MeetingOccurrence* lateFresh = late.value(identity))
                kept.append(ScheduledAlert(*lateFresh, alert.triggerDate, alert.reason));
        }
        if (!kept.isEmpty())
            refreshed.append(AlertBatch(batch.triggerDate(), std::move(kept)));
    }
    return OpenAlerts(std::move(refreshed));
}

QSet<MeetingIdentity> OpenAlerts::movedBy(const AlertBatch& incoming) const
{
    // With nothing open there is nothing to move.
    QSet<MeetingIdentity> incomingIdentities;
    if (!m_batches.isEmpty()) {
        // Every incoming identity is returned, whether it is open now or not.
        incomingIdentities.reserve(incoming.alerts().size());
        for (const ScheduledAlert& alert : incoming.alerts())
            incomingIdentities.insert(alert.occurrence.identity);
    }
    return incomingIdentities;
}

OpenAlerts OpenAlerts::joined(const AlertBatch& incoming) const
{
    QList<AlertBatch> batches = m_batches;
    for (AlertBatch& batch : batches) {
        if (batch.triggerDate() == incoming.triggerDate()) {
            // The incoming alerts follow the batch's own; no batch date changes here, so the order
            // needs no sort before returning.
            batch = AlertBatch(batch.triggerDate(), batch.alerts() + incoming.alerts());
            return OpenAlerts(std::move(batches));
        }
    }
    // Example: open batches at 9:00 and 9:30 with an incoming one at 9:15 come out as 9:00, 9:15,
    // 9:30 after the sort.
    batches.append(incoming);
    std::stable_sort(batches.begin(), batches.end(),
                     [](const AlertBatch& a, const AlertBatch& b) { return a.triggerDate() < b.triggerDate(); });
    return OpenAlerts(std::move(batches));
}

} // namespace quorvane
