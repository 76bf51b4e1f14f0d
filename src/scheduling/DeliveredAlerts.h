#pragma once

#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/MeetingIdentity.h"

#include <QList>
#include <QSet>

#include <optional>

namespace quorvane {

// The alerts that reached the screen, by the one rule every path asks: a pass whose calendars
// answer, a pass while one of them or all of them fail, the grace after such a spell, and the
// alerts a previous run left pending. An alert reached the screen when a confirmed delivery
// record carries its key: its meeting's full identity and its exact trigger date. A pending
// record does not count (the alert may never have been shown), and a confirmed one of the same
// meeting under another trigger date or another identity is another alert: after the lead time
// changed, or the organiser moved the meeting, the meeting alerts again at its new trigger.
class DeliveredAlerts {
public:
    DeliveredAlerts() = default;
    // The delivered alerts among `deliveries` that trigger at or after `since`; without it,
    // all of them. An alert asked about later must trigger there too.
    explicit DeliveredAlerts(const QList<DeliveryRecord>& deliveries, std::optional<Date> since = std::nullopt);

    // Whether the record tells of an alert that reached the screen.
    static bool isDelivered(const DeliveryRecord& record) { return record.status == DeliveryStatus::confirmed; }

    // The trigger date alone is asked first: most alerts trigger when nothing was delivered, and
    // a date is quicker to look up than an identity.
    bool contains(const MeetingIdentity& identity, Date triggerDate) const
    {
        return m_triggers.contains(triggerDate) && m_keys.contains(DeliveryKey(identity, triggerDate));
    }
    bool contains(const DeliveryKey& key) const { return contains(key.identity, key.triggerDate); }

private:
    QSet<DeliveryKey> m_keys;
    QSet<Date> m_triggers;
};

} // namespace quorvane
