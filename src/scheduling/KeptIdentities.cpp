// What the scheduler keeps of the calendars from one pass to the next (the open alerts, the
// listing it publishes, the failure spells' last good answer and held alerts, the offers left by
// the previous run), moved to the identities the calendars report now in the same step as the
// stored records, with the same map: a kept meeting then still matches its delivery, snooze and
// exclusion, whether the next pass fetches it afresh or must stand in from what it kept.

#include "records/IdentityMigrationMap.h"
#include "scheduling/AlertReoffers.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/FailureSpells.h"
#include "scheduling/OpenAlerts.h"

namespace quorvane {

namespace {

DeliveryKey followedDeliveryKey(const DeliveryKey& key, const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    return DeliveryKey(map.value(key.identity, key.identity), key.triggerDate);
}

QSet<DeliveryKey> followedDeliveryKeys(const QSet<DeliveryKey>& keys,
                                       const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    QSet<DeliveryKey> followed;
    followed.reserve(keys.size());
    for (const DeliveryKey& key : keys)
        followed.insert(followedDeliveryKey(key, map));
    return followed;
}

} // namespace

void AlertScheduler::followIdentityChanges(const QList<CalendarIdentityMigration>& migrations)
{
    if (migrations.isEmpty())
        return;
    const QHash<MeetingIdentity, MeetingIdentity> map = identityMigrationMap(migrations);
    // The open alerts keep matching their meetings (and their confirmed deliveries).
    setActiveBatches(OpenAlerts(m_activeBatches).migrated(map).batches());
    // A meeting picked from the published listing (to exclude it, say) is stored as it is now.
    setUpcoming(migratedOccurrences(m_upcoming, map));
    m_spells.followIdentities(map);
    m_reoffers.followIdentities(map);
}

void FailureSpells::followIdentities(const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    if (m_lastGoodPass)
        m_lastGoodPass = migratedOccurrences(*m_lastGoodPass, map);
    m_recordedHeldAlerts = followedDeliveryKeys(m_recordedHeldAlerts, map);
}

void AlertReoffers::followIdentities(const QHash<MeetingIdentity, MeetingIdentity>& map)
{
    // Two offers moved onto one meeting and trigger are one offer, as the store merges them.
    QSet<DeliveryKey> waiting;
    QList<DeliveryRecord> followed;
    for (DeliveryRecord record : std::as_const(m_waiting)) {
        record.identity = map.value(record.identity, record.identity);
        if (!waiting.contains(record.key())) {
            waiting.insert(record.key());
            followed.append(std::move(record));
        }
    }
    m_waiting = std::move(followed);
    for (DeliveryKey& key : m_dropped)
        key = followedDeliveryKey(key, map);
    m_handedBefore = followedDeliveryKeys(m_handedBefore, map);
    m_spent = followedDeliveryKeys(m_spent, map);
}

} // namespace quorvane
