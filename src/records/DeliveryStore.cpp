#include "records/DeliveryStore.h"

#include "records/IdentityMigrationMap.h"
#include "records/MainThread.h"

#include <QHash>

#include <algorithm>

namespace quorvane {

namespace {

// One record per delivery key, each where its key first appeared: a confirmed record beats a
// pending one whatever the dates; between records of one status the later delivery wins.
QList<DeliveryRecord> mergeDuplicateRecords(const QList<DeliveryRecord>& records)
{
    QList<DeliveryRecord> winners;
    QHash<DeliveryKey, qsizetype> positions;
    for (const DeliveryRecord& record : records) {
        const DeliveryKey key = record.key();
        const auto position = positions.constFind(key);
        if (position == positions.constEnd()) {
            positions.insert(key, winners.size());
            winners.append(record);
            continue;
        }
        DeliveryRecord& winner = winners[*position];
        const bool confirmedBeatsPending =
            winner.status == DeliveryStatus::pending && record.status == DeliveryStatus::confirmed;
        const bool laterOfSameStatus = winner.status == record.status && record.deliveredAt > winner.deliveredAt;
        if (confirmedBeatsPending || laterOfSameStatus)
            winner = record;
    }
    return winners;
}

// One snooze per identity, each where its identity first appeared: the later end wins, then the
// later creation.
QList<SnoozeRecord> mergeDuplicateSnoozes(const QList<SnoozeRecord>& snoozes)
{
    QList<SnoozeRecord> winners;
    QHash<MeetingIdentity, qsizetype> positions;
    for (const SnoozeRecord& snooze : snoozes) {
        const auto position = positions.constFind(snooze.identity);
        if (position == positions.constEnd()) {
            positions.insert(snooze.identity, winners.size());
            winners.append(snooze);
            continue;
        }
        SnoozeRecord& winner = winners[*position];
        const bool endsLater = snooze.snoozedUntil > winner.snoozedUntil;
        const bool madeLater = snooze.snoozedUntil == winner.snoozedUntil && snooze.createdAt > winner.createdAt;
        if (endsLater || madeLater)
            winner = snooze;
    }
    return winners;
}

} // namespace

DeliveryStore::DeliveryStore(PreferenceStoring& defaults, QString key)
    : m_stored(defaults, std::move(key), {.currentVersion = currentSchemaVersion, .acceptedVersions = {1, 2, 3}})
{
    assertMainThread();
    // Data that could not be written back stays readable at its old version; the next change
    // writes version 3.
    if (auto loaded = m_stored.load()) {
        m_records = std::move(loaded->records);
        m_snoozes = std::move(loaded->snoozes);
    }
}

QList<DeliveryRecord> DeliveryStore::records() const
{
    assertMainThread();
    return m_records;
}

QList<SnoozeRecord> DeliveryStore::snoozes() const
{
    assertMainThread();
    return m_snoozes;
}

PersistenceReadState DeliveryStore::readState() const
{
    assertMainThread();
    return m_stored.readState();
}

bool DeliveryStore::isConfirmed(const MeetingIdentity& identity, Date triggerDate) const
{
    assertMainThread();
    const DeliveryKey key(identity, triggerDate);
    return std::any_of(m_records.cbegin(), m_records.cend(), [&](const DeliveryRecord& record) {
        return record.status == DeliveryStatus::confirmed && record.key() == key;
    });
}

void DeliveryStore::recordPendingDeliveries(const QList<DeliveryRecord>& given)
{
    assertMainThread();
    requireReadable();
    if (given.isEmpty())
        return;
    // Records appended earlier in this call count: of two given records with one key, the later stays.
    QList<DeliveryRecord> working = m_records;
    for (const DeliveryRecord& record : given) {
        const DeliveryKey key = record.key();
        const bool confirmed = std::any_of(working.cbegin(), working.cend(), [&](const DeliveryRecord& candidate) {
            return candidate.status == DeliveryStatus::confirmed && candidate.key() == key;
        });
        if (confirmed)
            continue;
        working.removeIf([&](const DeliveryRecord& candidate) { return candidate.key() == key; });
        working.append(DeliveryRecord(record.identity, record.triggerDate, DeliveryStatus::pending, record.deliveredAt));
    }
    if (working != m_records)
        save(working, m_snoozes);
}

void DeliveryStore::confirmDeliveries(const QList<DeliveryKey>& keys, Date at)
{
    assertMainThread();
    requireReadable();
    QList<DeliveryRecord> working = m_records;
    QSet<DeliveryKey> seen;
    for (const DeliveryKey& key : keys) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const auto first = std::find_if(working.begin(), working.end(),
                                        [&](const DeliveryRecord& record) { return record.key() == key; });
        const DeliveryRecord confirmed(key.identity, key.triggerDate, DeliveryStatus::confirmed, at);
        if (first == working.end())
            working.append(confirmed);
        else if (first->status == DeliveryStatus::pending)
            *first = confirmed;
    }
    if (working != m_records)
        save(working, m_snoozes);
}

void DeliveryStore::removePendingDeliveries(const QList<DeliveryKey>& keys)
{
    assertMainThread();
    requireReadable();
    const QSet<DeliveryKey> removed(keys.cbegin(), keys.cend());
    if (removed.isEmpty())
        return;
    QList<DeliveryRecord> working = m_records;
    working.removeIf([&](const DeliveryRecord& record) {
        return record.status == DeliveryStatus::pending && removed.contains(record.key());
    });
    if (working != m_records)
        save(working, m_snoozes);
}

void DeliveryStore::confirmDelivery(const MeetingIdentity& identity, Date triggerDate, Date at)
{
    assertMainThread();
    requireReadable();
    if (isConfirmed(identity, triggerDate))
        return;
    const DeliveryKey key(identity, triggerDate);
    QList<DeliveryRecord> working = m_records;
    working.removeIf([&](const DeliveryRecord& record) { return record.key() == key; });
    working.append(DeliveryRecord(identity, triggerDate, DeliveryStatus::confirmed, at));
    save(working, m_snoozes);
}

std::optional<SnoozeRecord> DeliveryStore::snooze(const MeetingIdentity& identity) const
{
    assertMainThread();
    const auto found = std::find_if(m_snoozes.cbegin(), m_snoozes.cend(),
                                    [&](const SnoozeRecord& snooze) { return snooze.identity == identity; });
    if (found == m_snoozes.cend())
        return std::nullopt;
    return *found;
}

void DeliveryStore::setSnooze(const SnoozeRecord& snooze)
{
    setSnoozes({snooze});
}

void DeliveryStore::setSnoozes(const QList<SnoozeRecord>& given)
{
    assertMainThread();
    requireReadable();
    if (given.isEmpty())
        return;
    QList<SnoozeRecord> working = m_snoozes;
    for (const SnoozeRecord& snooze : given) {
        working.removeIf([&](const SnoozeRecord& candidate) { return candidate.identity == snooze.identity; });
        working.append(snooze);
    }
    save(m_records, working);
}

void DeliveryStore::removeSnooze(const MeetingIdentity& identity)
{
    removeSnoozes({identity});
}

void DeliveryStore::removeSnoozes(const QList<MeetingIdentity>& identities)
{
    assertMainThread();
    requireReadable();
    if (identities.isEmpty())
        return;
    const QSet<MeetingIdentity> removed(identities.cbegin(), identities.cend());
    QList<SnoozeRecord> working = m_snoozes;
    working.removeIf([&](const SnoozeRecord& snooze) { return removed.contains(snooze.identity); });
    save(m_records, working);
}

void DeliveryStore::removeAll(const QSet<MeetingIdentity>& identities)
{
    assertMainThread();
    requireReadable();
    if (identities.isEmpty())
        return;
    QList<DeliveryRecord> records = m_records;
    records.removeIf([&](const DeliveryRecord& record) { return identities.contains(record.identity); });
    QList<SnoozeRecord> snoozes = m_snoozes;
    snoozes.removeIf([&](const SnoozeRecord& snooze) { return identities.contains(snooze.identity); });
    if (records != m_records || snoozes != m_snoozes)
        save(records, snoozes);
}

void DeliveryStore::migrateIdentities(const QList<CalendarIdentityMigration>& migrations)
{
    assertMainThread();
    requireReadable();
    const QHash<MeetingIdentity, MeetingIdentity> map = identityMigrationMap(migrations);
    if (map.isEmpty())
        return;
    QList<DeliveryRecord> records = m_records;
    for (DeliveryRecord& record : records) {
        const auto current = map.constFind(record.identity);
        if (current != map.constEnd())
            record.identity = *current;
    }
    QList<SnoozeRecord> snoozes = m_snoozes;
    for (SnoozeRecord& snooze : snoozes) {
        const auto current = map.constFind(snooze.identity);
        if (current != map.constEnd())
            snooze.identity = *current;
    }
    // The merges run over the whole lists, so duplicates stored before the call go too.
    records = mergeDuplicateRecords(records);
    snoozes = mergeDuplicateSnoozes(snoozes);
    if (records != m_records || snoozes != m_snoozes)
        save(records, snoozes);
}

void DeliveryStore::prune(Date recordsBefore, Date snoozesBefore)
{
    assertMainThread();
    requireReadable();
    QList<DeliveryRecord> records = m_records;
    records.removeIf([&](const DeliveryRecord& record) { return !(record.deliveredAt >= recordsBefore); });
    QList<SnoozeRecord> snoozes = m_snoozes;
    snoozes.removeIf([&](const SnoozeRecord& snooze) { return !(snooze.snoozedUntil >= snoozesBefore); });
    save(records, snoozes);
}

void DeliveryStore::recoverUnreadableData()
{
    assertMainThread();
    m_stored.recover(DeliveryState{});
    m_records.clear();
    m_snoozes.clear();
}

void DeliveryStore::requireReadable() const
{
    m_stored.requireReadable();
}

void DeliveryStore::save(const QList<DeliveryRecord>& records, const QList<SnoozeRecord>& snoozes)
{
    m_stored.save(DeliveryState{records, snoozes});
    m_records = records;
    m_snoozes = snoozes;
}

} // namespace quorvane
