#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/ScheduledAlert.h"

#include <QList>

namespace quorvane {

// The alerts that fall due at one instant and are shown together. Every alert carries the
// batch's trigger date; a batch is only ever made through the constructor, which insists on it.
class AlertBatch {
public:
    AlertBatch() = default;
    // An alert with another trigger date is a programming error.
    AlertBatch(Date triggerDate, QList<ScheduledAlert> alerts);

    // Batches are told apart by their trigger date.
    Date id() const { return m_triggerDate; }
    Date triggerDate() const { return m_triggerDate; }
    const QList<ScheduledAlert>& alerts() const { return m_alerts; }
    // The alerts' occurrences, in alert order.
    QList<MeetingOccurrence> occurrences() const;

    bool operator==(const AlertBatch&) const = default;
    friend size_t qHash(const AlertBatch& value, size_t seed = 0)
    {
        return hashFields(seed, value.m_triggerDate, value.m_alerts);
    }

private:
    Date m_triggerDate;
    QList<ScheduledAlert> m_alerts;
};

} // namespace quorvane
