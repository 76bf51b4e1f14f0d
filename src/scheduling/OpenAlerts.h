#pragma once

#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/AlertBatch.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace quorvane {

// The open alerts: the batches that were announced and not yet answered, and what becomes of
// them as meetings are answered, moved or changed. A batch that loses its last alert goes; every
// other keeps its trigger date and the order of its alerts, and the batches keep their order.
class OpenAlerts {
public:
    OpenAlerts() = default;
    explicit OpenAlerts(QList<AlertBatch> batches) : m_batches(std::move(batches)) {}

    const QList<AlertBatch>& batches() const { return m_batches; }

    // Whether some alert is open for the meeting (all fields of the identity equal).
    bool contains(const MeetingIdentity& identity) const;
    // The meetings with an open alert.
    QSet<MeetingIdentity> identities() const;
    // How many of the given meetings have an open alert.
    int countOpen(const QSet<MeetingIdentity>& identities) const;

    // Without the alerts of the given meetings.
    OpenAlerts without(const QSet<MeetingIdentity>& identities) const;
    // Under the identities the calendars report now; of two identities mapped onto one, the
    // alert in the earlier batch stays.
    OpenAlerts migrated(const QHash<MeetingIdentity, MeetingIdentity>& map) const;
    // Each alert with its meeting's latest data, from `current` or else from `late`; an alert
    // whose meeting neither holds goes (its meeting ended or stopped being eligible).
    OpenAlerts refreshed(const QHash<MeetingIdentity, MeetingOccurrence>& current,
                         const QHash<MeetingIdentity, const MeetingOccurrence*>& late) const;

    // The meetings of an incoming batch that move to it out of the open batches: all of its
    // meetings, when anything is open.
    QSet<MeetingIdentity> movedBy(const AlertBatch& incoming) const;
    // With the incoming batch, whose meetings are open nowhere else: joined to the open batch
    // of its trigger date, after that batch's alerts, or else placed by trigger date.
    OpenAlerts joined(const AlertBatch& incoming) const;

    bool operator==(const OpenAlerts&) const = default;

private:
    QList<AlertBatch> m_batches;
};

} // namespace quorvane
