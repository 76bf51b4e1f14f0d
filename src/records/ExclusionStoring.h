#pragma once

#include "records/CalendarIdentityMigration.h"
#include "records/Date.h"
#include "records/ExclusionRecord.h"
#include "records/PersistenceReadState.h"
#include "records/WritesBehind.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorvane {

// The user's exclusions as the scheduler sees them. A change to a store that was read is taken
// into memory at once and written behind when the file cannot take it just now; every other
// failure throws PersistenceStoreError and changes nothing.
class ExclusionStoring : public WritesBehind {
public:
    // In stored order.
    virtual QList<ExclusionRecord> records() const = 0;
    virtual PersistenceReadState readState() const = 0;
    // When the stored value could not be read only because the preferences were busy, reads it
    // again; readState() then says what was found. Does nothing otherwise.
    virtual void readAgainIfBusy() = 0;
    // Whether some exclusion covers the identity; false while the store is unreadable.
    virtual bool isExcluded(const MeetingIdentity& identity) const = 0;
    // The exclusion of that scope that now covers the meeting: an existing one, or a new one.
    virtual ExclusionRecord addExclusion(const MeetingIdentity& identity, ExclusionScope scope, Date createdAt) = 0;
    virtual void removeExclusion(const QUuid& id) = 0;
    virtual void removeExclusions(const QSet<QUuid>& ids) = 0;
    // Removes the exclusions of the scope (either scope when none is given) that cover the identity.
    virtual void removeExclusions(const MeetingIdentity& matching, std::optional<ExclusionScope> scope) = 0;
    virtual void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) = 0;
    virtual void recoverUnreadableData() = 0;
};

} // namespace quorvane
