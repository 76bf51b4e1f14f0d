#pragma once

#include "records/CalendarIdentityMigration.h"
#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/PersistenceReadState.h"
#include "records/SnoozeRecord.h"
#include "records/WritesBehind.h"

#include <QList>
#include <QSet>

#include <optional>

namespace quorvane {

// The alerts already shown and the snoozes, as the scheduler sees them. The queries answer from
// memory and never fail. A change to a store that was read is taken into memory at once and
// written behind when the file cannot take it just now; every other failure throws
// PersistenceStoreError and leaves memory and the stored value as they were.
class DeliveryStoring : public WritesBehind {
public:
    // In stored order.
    virtual QList<DeliveryRecord> records() const = 0;
    virtual QList<SnoozeRecord> snoozes() const = 0;
    virtual PersistenceReadState readState() const = 0;
    // When the stored value could not be read only because the preferences were busy, reads it
    // again; readState() then says what was found. Does nothing otherwise.
    virtual void readAgainIfBusy() = 0;
    // Whether a confirmed record of that identity and trigger date exists.
    virtual bool isConfirmed(const MeetingIdentity& identity, Date triggerDate) const = 0;

    // Puts a pending record for each given key that is not confirmed yet.
    virtual void recordPendingDeliveries(const QList<DeliveryRecord>& records) = 0;
    // Marks each key delivered at the date.
    virtual void confirmDeliveries(const QList<DeliveryKey>& keys, Date at) = 0;
    // Drops the pending records of those keys; confirmed ones always stay.
    virtual void removePendingDeliveries(const QList<DeliveryKey>& keys) = 0;
    virtual void confirmDelivery(const MeetingIdentity& identity, Date triggerDate, Date at) = 0;

    // The first snooze of that identity.
    virtual std::optional<SnoozeRecord> snooze(const MeetingIdentity& identity) const = 0;
    virtual void setSnooze(const SnoozeRecord& snooze) = 0;
    // Each given snooze replaces the snoozes of its identity.
    virtual void setSnoozes(const QList<SnoozeRecord>& snoozes) = 0;
    virtual void removeSnooze(const MeetingIdentity& identity) = 0;
    virtual void removeSnoozes(const QList<MeetingIdentity>& identities) = 0;

    // Drops the records and snoozes of those identities.
    virtual void removeAll(const QSet<MeetingIdentity>& identities) = 0;
    // Moves records and snoozes to their current identities, then keeps one per key.
    virtual void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) = 0;
    // Drops records delivered before the first date and snoozes that ended before the second.
    virtual void prune(Date recordsBefore, Date snoozesBefore) = 0;
    // Replaces unreadable stored data by two empty lists.
    virtual void recoverUnreadableData() = 0;
};

} // namespace quorvane
