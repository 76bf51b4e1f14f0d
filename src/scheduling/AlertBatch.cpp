/*
 * Builds a batch of alerts that fall due at one instant, checking in debug builds that every alert
 * carries the batch's trigger date, and lists their occurrences in alert order.
 */
#include "scheduling/AlertBatch.h"

#include <QtGlobal>

namespace quorvane {

AlertBatch::AlertBatch(Date triggerDate, QList<ScheduledAlert> alerts)
    : m_triggerDate(triggerDate), m_alerts(std::move(alerts))
{
    // The loop variable is unused in release builds, where Q_ASSERT_X expands to nothing.
    for ([[maybe_unused]] const ScheduledAlert& alert : m_alerts)
        Q_ASSERT_X(alert.triggerDate == m_triggerDate, "AlertBatch",
                   "an alert's trigger date differs from its batch's");
}

QList<MeetingOccurrence> AlertBatch::occurrences() const
{
    QList<MeetingOccurrence> result;
    // One occurrence per alert, so the size is known up front.
    result.reserve(m_alerts.size());
    for (const ScheduledAlert& alert : m_alerts)
        result.append(alert.occurrence);
    return result;
}

} // namespace quorvane
