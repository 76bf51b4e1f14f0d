#include "records/IdentityMigrationMap.h"

#include "records/MainThread.h"
#include "records/PersistenceStoreError.h"

namespace quorvane {

QHash<MeetingIdentity, MeetingIdentity> identityMigrationMap(const QList<CalendarIdentityMigration>& migrations)
{
    assertMainThread();
    QHash<MeetingIdentity, MeetingIdentity> map;
    for (const CalendarIdentityMigration& migration : migrations) {
        if (!migration.isValid())
            throw PersistenceStoreError::invalidIdentityMigration();
        const auto existing = map.constFind(migration.originalIdentity);
        if (existing != map.constEnd() && !(*existing == migration.currentIdentity))
            throw PersistenceStoreError::conflictingIdentityMigration();
        map.insert(migration.originalIdentity, migration.currentIdentity);
    }
    return map;
}

} // namespace quorvane
