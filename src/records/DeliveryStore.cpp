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

// How deliveries are keyed: by identity and trigger date, hashed and compared where they stand
// (a delivery record or key serves as its own key).
struct DeliveryKeying {
    template<class Keyed>
    static size_t hashOf(const Keyed& keyed)
    {
        return hashFields(QHashSeed::globalSeed(), keyed.identity, keyed.triggerDate);
    }
    template<class Keyed>
    static bool matches(const DeliveryRecord& record, const Keyed& keyed)
    {
        return record.triggerDate == keyed.triggerDate && record.identity == keyed.identity;
    }
};

// Snoozes are keyed by identity.
struct SnoozeKeying {
    static size_t hashOf(const SnoozeRecord& snooze) { return qHash(snooze.identity, QHashSeed::globalSeed()); }
    static bool matches(const SnoozeRecord& record, const SnoozeRecord& keyed)
    {
        return record.identity == keyed.identity;
    }
};

// A list being rewritten key by key without scanning it per key: records are indexed by key
// once, a removal leaves a gap so that every other record keeps its place, and the gaps close
// when the list is taken. The records of one key are chained in list order. Keys are given as
// anything `Keying` hashes and matches, so that no key is copied.
template<class Record, class Keying>
class KeyedList {
public:
    explicit KeyedList(const EncodedRecordList<Record>& records) : m_list(records)
    {
        const auto size = static_cast<std::size_t>(records.size());
        m_live.reserve(size);
        m_next.reserve(size);
        m_chains.reserve(size);
        m_chainIndex.reserve(records.size());
        for (qsizetype position = 0; position < records.size(); ++position) {
            const Record& record = records[position];
            const size_t hash = Keying::hashOf(record);
            link(findChain(record, hash), hash, position);
        }
    }

    // Where the key's first record stands, or -1.
    template<class Keyed>
    qsizetype first(const Keyed& key) const
    {
        const qsizetype chain = findChain(key, Keying::hashOf(key));
        return chain < 0 ? -1 : m_chains[static_cast<std::size_t>(chain)].first;
    }

    // Whether any of the key's records satisfies `predicate`; `hash` is the key's.
    template<class Keyed, class Predicate>
    bool anyOf(const Keyed& key, size_t hash, Predicate predicate) const
    {
        const qsizetype chain = findChain(key, hash);
        if (chain < 0)
            return false;
        for (qsizetype position = m_chains[static_cast<std::size_t>(chain)].first; position >= 0;
             position = m_next[static_cast<std::size_t>(position)]) {
            if (predicate(m_list[position]))
                return true;
        }
        return false;
    }

    const Record& operator[](qsizetype position) const { return m_list[position]; }
    void replace(qsizetype position, Record record) { m_list.replace(position, std::move(record)); }

    // The key's records give way to `record` at the end; `hash` is the key's.
    template<class Keyed>
    void replaceAll(const Keyed& key, size_t hash, Record record)
    {
        const qsizetype chain = findChain(key, hash);
        m_list.append(std::move(record));
        const qsizetype position = m_list.size() - 1;
        m_live.push_back(true);
        m_next.push_back(-1);
        if (chain < 0) {
            addChain(hash, position);
            return;
        }
        kill(m_chains[static_cast<std::size_t>(chain)].first);
        m_chains[static_cast<std::size_t>(chain)] = Chain{position, position};
    }

    template<class Keyed>
    void append(const Keyed& key, Record record)
    {
        const size_t hash = Keying::hashOf(key);
        const qsizetype chain = findChain(key, hash);
        m_list.append(std::move(record));
        link(chain, hash, m_list.size() - 1);
    }

    EncodedRecordList<Record> list() const
    {
        if (!m_hasGaps)
            return m_list;
        EncodedRecordList<Record> result;
        result.reserve(m_list.size());
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            if (m_live[static_cast<std::size_t>(i)])
                result.appendFrom(m_list, i);
        }
        return result;
    }

private:
    // The live records of one key, in list order.
    struct Chain {
        qsizetype first;
        qsizetype last;
    };

    // The key's chain, or -1; its last record is always live and so tells its key.
    template<class Keyed>
    qsizetype findChain(const Keyed& key, size_t hash) const
    {
        return m_chainIndex.find(hash, [&](qsizetype chain) {
            return Keying::matches(m_list[m_chains[static_cast<std::size_t>(chain)].last], key);
        });
    }

    void addChain(size_t hash, qsizetype position)
    {
        m_chainIndex.add(hash, static_cast<qsizetype>(m_chains.size()));
        m_chains.push_back(Chain{position, position});
    }

    // Marks the chain from `position` on as removed.
    void kill(qsizetype position)
    {
        for (; position >= 0; position = m_next[static_cast<std::size_t>(position)])
            m_live[static_cast<std::size_t>(position)] = false;
        m_hasGaps = true;
    }

    // Adds the record at `position` to `chain`, or to a new chain when that is -1.
    void link(qsizetype chain, size_t hash, qsizetype position)
    {
        m_live.push_back(true);
        m_next.push_back(-1);
        if (chain < 0) {
            addChain(hash, position);
            return;
        }
        Chain& extended = m_chains[static_cast<std::size_t>(chain)];
        m_next[static_cast<std::size_t>(extended.last)] = position;
        extended.last = position;
    }

    EncodedRecordList<Record> m_list;
    std::vector<bool> m_live;
    std::vector<qsizetype> m_next;
    std::vector<Chain> m_chains;
    RecordPositionIndex m_chainIndex;
    bool m_hasGaps = false;
};

} // namespace

DeliveryStore::DeliveryStore(PreferenceStoring& defaults, QString key)
    : m_stored(defaults, std::move(key), {.currentVersion = currentSchemaVersion, .acceptedVersions = {1, 2, 3}})
{
    assertMainThread();
    m_stored.setOnUnwritten([this] { tellUnwrittenChange(); });
    // Data that could not be written back stays readable at its old version; the next change
    // writes version 3.
    if (auto loaded = m_stored.load()) {
        m_records = EncodedRecordList<DeliveryRecord>(std::move(loaded->records));
        m_snoozes = EncodedRecordList<SnoozeRecord>(std::move(loaded->snoozes));
    }
}

void DeliveryStore::readAgainIfBusy()
{
    assertMainThread();
    if (!m_stored.mayLoadAgain())
        return;
    if (auto loaded = m_stored.load()) {
        m_records = EncodedRecordList<DeliveryRecord>(std::move(loaded->records));
        m_snoozes = EncodedRecordList<SnoozeRecord>(std::move(loaded->snoozes));
        forgetIndexes();
    }
}

QList<DeliveryRecord> DeliveryStore::records() const
{
    assertMainThread();
    return m_records.records();
}

QList<SnoozeRecord> DeliveryStore::snoozes() const
{
    assertMainThread();
    return m_snoozes.records();
}

PersistenceReadState DeliveryStore::readState() const
{
    assertMainThread();
    return m_stored.readState();
}

bool DeliveryStore::isConfirmed(const MeetingIdentity& identity, Date triggerDate) const
{
    assertMainThread();
    if (!m_confirmedPositions) {
        RecordPositionIndex positions;
        positions.reserve(m_records.size());
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            if (m_records[i].status == DeliveryStatus::confirmed)
                positions.add(DeliveryKeying::hashOf(m_records[i]), i);
        }
        m_confirmedPositions = std::move(positions);
    }
    const struct {
        const MeetingIdentity& identity;
        Date triggerDate;
    } key{identity, triggerDate};
    return m_confirmedPositions->find(DeliveryKeying::hashOf(key), [&](qsizetype position) {
        return DeliveryKeying::matches(m_records[position], key);
    }) >= 0;
}

void DeliveryStore::recordPendingDeliveries(const QList<DeliveryRecord>& given)
{
    assertMainThread();
    requireReadable();
    if (given.isEmpty())
        return;
    // Records appended earlier in this call count: of two given records with one key, the later stays.
    KeyedList<DeliveryRecord, DeliveryKeying> working(m_records);
    for (const DeliveryRecord& record : given) {
        const size_t hash = DeliveryKeying::hashOf(record);
        const bool confirmed = working.anyOf(
            record, hash, [](const DeliveryRecord& stored) { return stored.status == DeliveryStatus::confirmed; });
        if (confirmed)
            continue;
        // An alert handed to the screen, or offered again after the program ended while showing
        // it, stays marked so, however often it is written pending afterwards, until it is
        // confirmed or taken back.
        const bool reoffered = record.reoffered || working.anyOf(record, hash, [](const DeliveryRecord& stored) {
            return stored.reoffered;
        });
        const bool handed =
            record.handed || working.anyOf(record, hash, [](const DeliveryRecord& stored) { return stored.handed; });
        working.replaceAll(record, hash,
                           DeliveryRecord(record.identity, record.triggerDate, DeliveryStatus::pending,
                                          record.deliveredAt, reoffered, handed));
    }
    EncodedRecordList<DeliveryRecord> records = working.list();
    if (records.records() != m_records.records())
        save(std::move(records), m_snoozes);
}

void DeliveryStore::confirmDeliveries(const QList<DeliveryKey>& keys, Date at)
{
    assertMainThread();
    requireReadable();
    KeyedList<DeliveryRecord, DeliveryKeying> working(m_records);
    // A key given twice finds its record confirmed the second time and changes nothing.
    for (const DeliveryKey& key : keys) {
        const qsizetype first = working.first(key);
        if (first < 0)
            working.append(key, DeliveryRecord(key.identity, key.triggerDate, DeliveryStatus::confirmed, at));
        else if (working[first].status == DeliveryStatus::pending)
            working.replace(first, DeliveryRecord(key.identity, key.triggerDate, DeliveryStatus::confirmed, at));
    }
    EncodedRecordList<DeliveryRecord> records = working.list();
    if (records.records() != m_records.records())
        save(std::move(records), m_snoozes);
}

void DeliveryStore::removePendingDeliveries(const QList<DeliveryKey>& keys)
{
    assertMainThread();
    requireReadable();
    const QSet<DeliveryKey> removed(keys.cbegin(), keys.cend());
    if (removed.isEmpty())
        return;
    EncodedRecordList<DeliveryRecord> working = m_records;
    const qsizetype dropped = working.removeIf([&](const DeliveryRecord& record) {
        return record.status == DeliveryStatus::pending && removed.contains(record.key());
    });
    if (dropped > 0)
        save(std::move(working), m_snoozes);
}

void DeliveryStore::confirmDelivery(const MeetingIdentity& identity, Date triggerDate, Date at)
{
    assertMainThread();
    requireReadable();
    if (isConfirmed(identity, triggerDate))
        return;
    const DeliveryKey key(identity, triggerDate);
    EncodedRecordList<DeliveryRecord> working = m_records;
    working.removeIf([&](const DeliveryRecord& record) { return record.key() == key; });
    working.append(DeliveryRecord(identity, triggerDate, DeliveryStatus::confirmed, at));
    save(std::move(working), m_snoozes);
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
    KeyedList<SnoozeRecord, SnoozeKeying> working(m_snoozes);
    for (const SnoozeRecord& snooze : given) {
        working.replaceAll(snooze, SnoozeKeying::hashOf(snooze), snooze);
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
    EncodedRecordList<SnoozeRecord> working = m_snoozes;
    working.removeIf([&](const SnoozeRecord& snooze) { return removed.contains(snooze.identity); });
    save(m_records, std::move(working));
}

void DeliveryStore::removeAll(const QSet<MeetingIdentity>& identities)
{
    assertMainThread();
    requireReadable();
    if (identities.isEmpty())
        return;
    EncodedRecordList<DeliveryRecord> records = m_records;
    EncodedRecordList<SnoozeRecord> snoozes = m_snoozes;
    const qsizetype removed = records.removeIf([&](const DeliveryRecord& record) {
        return identities.contains(record.identity);
    }) + snoozes.removeIf([&](const SnoozeRecord& snooze) { return identities.contains(snooze.identity); });
    if (removed > 0)
        save(std::move(records), std::move(snoozes));
}

void DeliveryStore::migrateIdentities(const QList<CalendarIdentityMigration>& migrations)
{
    assertMainThread();
    requireReadable();
    const QHash<MeetingIdentity, MeetingIdentity> map = identityMigrationMap(migrations);
    if (map.isEmpty())
        return;
    QList<DeliveryRecord> records = m_records.records();
    for (DeliveryRecord& record : records) {
        const auto current = map.constFind(record.identity);
        if (current != map.constEnd())
            record.identity = *current;
    }
    QList<SnoozeRecord> snoozes = m_snoozes.records();
    for (SnoozeRecord& snooze : snoozes) {
        const auto current = map.constFind(snooze.identity);
        if (current != map.constEnd())
            snooze.identity = *current;
    }
    // The merges run over the whole lists, so duplicates stored before the call go too.
    records = mergeDuplicateRecords(records);
    snoozes = mergeDuplicateSnoozes(snoozes);
    // Migrations are rare: the migrated lists are encoded afresh.
    if (records != m_records.records() || snoozes != m_snoozes.records())
        save(EncodedRecordList<DeliveryRecord>(std::move(records)),
             EncodedRecordList<SnoozeRecord>(std::move(snoozes)));
}

void DeliveryStore::prune(Date recordsBefore, Date snoozesBefore)
{
    assertMainThread();
    requireReadable();
    // Most passes prune nothing: the lists' oldest dates tell so without walking them, and the
    // lists are stored again as they are.
    if (!m_oldestDates) {
        OldestDates oldest;
        for (const DeliveryRecord& record : m_records.records())
            oldest.delivery.add(record.deliveredAt);
        for (const SnoozeRecord& snooze : m_snoozes.records())
            oldest.snoozeEnd.add(snooze.snoozedUntil);
        m_oldestDates = oldest;
    }
    if (m_oldestDates->delivery.allAtOrAfter(recordsBefore) && m_oldestDates->snoozeEnd.allAtOrAfter(snoozesBefore)) {
        save(m_records, m_snoozes);
        return;
    }
    EncodedRecordList<DeliveryRecord> records = m_records;
    records.removeIf([&](const DeliveryRecord& record) { return !(record.deliveredAt >= recordsBefore); });
    EncodedRecordList<SnoozeRecord> snoozes = m_snoozes;
    snoozes.removeIf([&](const SnoozeRecord& snooze) { return !(snooze.snoozedUntil >= snoozesBefore); });
    save(std::move(records), std::move(snoozes));
}

void DeliveryStore::recoverUnreadableData()
{
    assertMainThread();
    DeliveryState recovered = m_stored.recover(DeliveryState{});
    m_records = EncodedRecordList<DeliveryRecord>(std::move(recovered.records));
    m_snoozes = EncodedRecordList<SnoozeRecord>(std::move(recovered.snoozes));
    forgetIndexes();
}

void DeliveryStore::requireReadable() const
{
    m_stored.requireReadable();
}

void DeliveryStore::save(EncodedRecordList<DeliveryRecord> records, EncodedRecordList<SnoozeRecord> snoozes)
{
    // What the alerts depend on never waits for the file: a change it cannot take just now is
    // kept in memory and written later.
    constexpr auto writeLater = VersionedValue<DeliveryState>::WhenUnwritable::writeLater;
    // Lists that did not change are stored in the very bytes they were last stored as; otherwise
    // only the records that are new or changed are encoded.
    if (m_stored.canSaveAgain() && records.isSharedWith(m_records) && snoozes.isSharedWith(m_snoozes)) {
        m_stored.saveAgain(writeLater);
        return;
    }
    QByteArray payload;
    try {
        payload = DeliveryState::encodedJson(records, snoozes);
    } catch (const JsonEncodingError&) {
        throw PersistenceStoreError::encodingFailed();
    }
    m_stored.saveEncoded(payload, writeLater);
    m_records = std::move(records);
    m_snoozes = std::move(snoozes);
    forgetIndexes();
}

void DeliveryStore::forgetIndexes()
{
    m_confirmedPositions.reset();
    m_snoozePositions.reset();
    m_oldestDates.reset();
}

} // namespace quorvane
