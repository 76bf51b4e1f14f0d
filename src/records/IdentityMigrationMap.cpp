/*
 * Turns a list of identity migrations into one lookup map and applies that map to occurrences kept
 * in memory. The occurrences then follow the same moves the stores make to their records.
 */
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
        // A second migration of the same original is accepted only when it names the same current
        // identity; inserting it again then changes nothing.
        if (existing != map.constEnd() && !(*existing == migration.currentIdentity))
            throw PersistenceStoreError::conflictingIdentityMigration();
        map.insert(migration.originalIdentity, migration.currentIdentity);
    }
    return map;
}

MeetingOccurrence migratedOccurrence(const MeetingOccurrence& occurrence,
                                     const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    const auto current = map.constFind(occurrence.identity);
    if (current == map.constEnd())
        return occurrence;
    MeetingOccurrence migrated = occurrence;
    // The calendar identifier moves only when it equalled the old identity's; an occurrence whose
    // calendar differed keeps its own identifier.
    if (migrated.calendar.identifier == occurrence.identity.calendarIdentifier)
        migrated.calendar.identifier = current->calendarIdentifier;
    migrated.identity = *current;
    return migrated;
}

QList<MeetingOccurrence> migratedOccurrences(const QList<MeetingOccurrence>& occurrences,
                                             const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    // An empty map gives back the list itself without building a new one.
    if (map.isEmpty())
        return occurrences;
    QList<MeetingOccurrence> migrated;
    migrated.reserve(occurrences.size());
    for (const MeetingOccurrence& occurrence : occurrences)
        migrated.append(migratedOccurrence(occurrence, map));
    return migrated;
}

} // namespace quorvane
