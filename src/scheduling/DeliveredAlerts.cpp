/*
 * Indexes confirmed deliveries that trigger at or after `since` by their key, and also by their
 * trigger dates alone.
 */
#include "scheduling/DeliveredAlerts.h"

namespace quorvane {

DeliveredAlerts::DeliveredAlerts(const QList<DeliveryRecord>& deliveries, std::optional<Date> since)
{
    for (const DeliveryRecord& delivery : deliveries) {
        if (isDelivered(delivery) && (!since || delivery.triggerDate >= *since)) {
            m_keys.insert(delivery.key());
            // Lets contains() turn away most dates before it hashes a whole identity.
            m_triggers.insert(delivery.triggerDate);
        }
    }
}

} // namespace quorvane
