#pragma once

#include "records/CalendarIdentityMigration.h"
#include "records/MeetingIdentity.h"

#include <QHash>
#include <QList>

namespace quorvane {

// The migrations as a map from each original identity to its current one, for the stores to
// apply in one step (a current identity that is itself an original elsewhere is not followed).
// Throws PersistenceStoreError::invalidIdentityMigration at the first migration that is not
// valid, and conflictingIdentityMigration when an original is sent to two different
// identities; the same migration given twice is accepted.
QHash<MeetingIdentity, MeetingIdentity> identityMigrationMap(const QList<CalendarIdentityMigration>& migrations);

} // namespace quorvane
