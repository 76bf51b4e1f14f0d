#include "records/DeliveryStore.h"

#include "records/IdentityMigrationMap.h"
#include "records/MainThread.h"

#include <QHash>

#include <algorithm>
#include <vector>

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

// A list being rewritten key by key without scanning it per key: records are indexed by key
// once, a removal leaves a gap so that every other record keeps its place, and the gaps close
// when the list is taken. The records of one key are chained in list order.
template<class Record, class Key>
class KeyedList {
public:
    template<class KeyOf>
    KeyedList(const QList<Record>& records, KeyOf keyOf)
    {
        m_records.reserve(static_cast<std::size_t>(records.size()));
        m_chains.reserve(records.size());
        for (const Record& record : records)
            append(keyOf(record), record);
    }

    // The positions of the key's records, in list order.
    QList<qsizetype> positions(const Key& key) const
    {
        QList<qsizetype> result;
        const auto chain = m_chains.constFind(key);
        if (chain == m_chains.cend())
            return result;
        for (qsizetype position = chain->first; position >= 0; position = m_next[static_cast<std::size_t>(position)])
            result.append(position);
        return result;
    }

    Record& operator[](qsizetype position) { return m_records[static_cast<std::size_t>(position)]; }

    void removeAll(const Key& key)
    {
        const auto chain = m_chains.constFind(key);
        if (chain == m_chains.cend())
            return;
        for (qsizetype position = chain->first; position >= 0; position = m_next[static_cast<std::size_t>(position)])
            m_live[static_cast<std::size_t>(position)] = false;
        m_chains.erase(chain);
    }

    void append(const Key& key, Record record)
    {
        const auto position = static_cast<qsizetype>(m_records.size());
        m_records.push_back(std::move(record));
        m_live.push_back(true);
        m_next.push_back(-1);
        const auto chain = m_chains.find(key);
        if (chain == m_chains.end()) {
            m_chains.insert(key, Chain{position, position});
            return;
        }
        m_next[static_cast<std::size_t>(chain->last)] = position;
        chain->last = position;
    }

    QList<Record> list() const
    {
        QList<Record> result;
        result.reserve(static_cast<qsizetype>(m_records.size()));
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (m_live[i])
                result.append(m_records[i]);
        }
        return result;
    }

private:
    struct Chain {
        qsizetype first;
        qsizetype last;
    };
    std::vector<Record> m_records;
    std::vector<bool> m_live;
    std::vector<qsizetype> m_next;
    QHash<Key, Chain> m_chains;
};

DeliveryKey keyOf(const DeliveryRecord& record)
{
    return record.key();
}

MeetingIdentity identityOf(const SnoozeRecord& snooze)
{
    return snooze.identity;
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
    if (!m_confirmedKeys) {
        QSet<DeliveryKey> keys;
        keys.reserve(m_records.size());
        for (const DeliveryRecord& record : m_records) {
            if (record.status == DeliveryStatus::confirmed)
                keys.insert(record.key());
        }
        m_confirmedKeys = std::move(keys);
    }
    return m_confirmedKeys->contains(DeliveryKey(identity, triggerDate));
}

void DeliveryStore::recordPendingDeliveries(const QList<DeliveryRecord>& given)
{
    assertMainThread();
    requireReadable();
    if (given.isEmpty())
        return;
    // Records appended earlier in this call count: of two given records with one key, the later stays.
    KeyedList<DeliveryRecord, DeliveryKey> working(m_records, keyOf);
    for (const DeliveryRecord& record : given) {
        const DeliveryKey key = record.key();
        const QList<qsizetype> positions = working.positions(key);
        const bool confirmed = std::any_of(positions.cbegin(), positions.cend(), [&](qsizetype position) {
            return working[position].status == DeliveryStatus::confirmed;
        });
        if (confirmed)
            continue;
        working.removeAll(key);
        working.append(key, DeliveryRecord(record.identity, record.triggerDate, DeliveryStatus::pending,
                                           record.deliveredAt));
    }
    const QList<DeliveryRecord> records = working.list();
    if (records != m_records)
        save(records, m_snoozes);
}

void DeliveryStore::confirmDeliveries(const QList<DeliveryKey>& keys, Date at)
{
    assertMainThread();
    requireReadable();
    KeyedList<DeliveryRecord, DeliveryKey> working(m_records, keyOf);
    QSet<DeliveryKey> seen;
    seen.reserve(keys.size());
    for (const DeliveryKey& key : keys) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QList<qsizetype> positions = working.positions(key);
        const DeliveryRecord confirmed(key.identity, key.triggerDate, DeliveryStatus::confirmed, at);
        if (positions.isEmpty())
            working.append(key, confirmed);
        else if (working[positions.first()].status == DeliveryStatus::pending)
            working[positions.first()] = confirmed;
    }
    const QList<DeliveryRecord> records = working.list();
    if (records != m_records)
        save(records, m_snoozes);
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
    if (!m_snoozePositions) {
        QHash<MeetingIdentity, qsizetype> positions;
        positions.reserve(m_snoozes.size());
        for (qsizetype i = 0; i < m_snoozes.size(); ++i) {
            if (!positions.contains(m_snoozes[i].identity))
                positions.insert(m_snoozes[i].identity, i);
        }
        m_snoozePositions = std::move(positions);
    }
    const auto found = m_snoozePositions->constFind(identity);
    if (found == m_snoozePositions->cend())
        return std::nullopt;
    return m_snoozes[*found];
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
    KeyedList<SnoozeRecord, MeetingIdentity> working(m_snoozes, identityOf);
    for (const SnoozeRecord& snooze : given) {
        working.removeAll(snooze.identity);
        working.append(snooze.identity, snooze);
    }
    save(m_records, working.list());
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
    forgetIndexes();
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
    forgetIndexes();
}

void DeliveryStore::forgetIndexes()
{
    m_confirmedKeys.reset();
    m_snoozePositions.reset();
}

} // namespace quorvane
