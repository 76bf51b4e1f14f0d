#pragma once

#include "records/CalendarIdentityMigration.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"

#include <QHash>
#include <QList>

namespace quorvane {

// The migrations as a map from each original identity to its current one, for the stores to
// apply in one step (a current identity that is itself an original elsewhere is not followed).
// Throws PersistenceStoreError::invalidIdentityMigration at the first migration that is not
// valid, and conflictingIdentityMigration when an original is sent to two different
// identities; the same migration given twice is accepted.
QHash<MeetingIdentity, MeetingIdentity> identityMigrationMap(const QList<CalendarIdentityMigration>& migrations);

// An occurrence kept from an earlier answer under the identity its calendar reports now, as the
// stores moved their records with the same map: its calendar identifier follows its identity's.
// An occurrence the map does not name stays as it is.
MeetingOccurrence migratedOccurrence(const MeetingOccurrence& occurrence,
                                     const QHash<MeetingIdentity, MeetingIdentity>& map);
QList<MeetingOccurrence> migratedOccurrences(const QList<MeetingOccurrence>& occurrences,
                                             const QHash<MeetingIdentity, MeetingIdentity>& map);

} // namespace quorvane
