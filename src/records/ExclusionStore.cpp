/*
 * Keeps the user's exclusions in memory and mirrors every change to one preference key through a
 * VersionedValue. Each change first requires a readable store and then builds a changed copy of
 * the list. It hands that copy to save(), which writes it or keeps it for later, and only then
 * replaces the list in memory. A throwing write therefore leaves the memory list as it was.
 * Queries answer from memory alone.
 */
#include "records/ExclusionStore.h"

#include "records/IdentityMigrationMap.h"
#include "records/MainThread.h"

#include <algorithm>

namespace quorvane {

ExclusionStore::ExclusionStore(PreferenceStoring& defaults, QString key)
    : m_stored(defaults, std::move(key), {.currentVersion = currentSchemaVersion, .acceptedVersions = {1, 2}})
{
    assertMainThread();
    // This is set before load(), since loading can already leave a write-back pending.
    m_stored.setOnUnwritten([this] { tellUnwrittenChange(); });
    // A list that could not be written back stays readable at its old version; the next change
    // writes version 2.
    if (auto loaded = m_stored.load())
        m_records = std::move(*loaded);
}

void ExclusionStore::readAgainIfBusy()
{
    assertMainThread();
    // Only a read that failed because the preferences were busy is retried; otherwise the list in
    // memory stays as it is.
    if (!m_stored.mayLoadAgain())
        return;
    if (auto loaded = m_stored.load())
        m_records = std::move(*loaded);
}

QList<ExclusionRecord> ExclusionStore::records() const
{
    assertMainThread();
    return m_records;
}

PersistenceReadState ExclusionStore::readState() const
{
    assertMainThread();
    return m_stored.readState();
}

bool ExclusionStore::isExcluded(const MeetingIdentity& identity) const
{
    assertMainThread();
    return std::any_of(m_records.cbegin(), m_records.cend(),
                       [&](const ExclusionRecord& record) { return record.covers(identity); });
}

ExclusionRecord ExclusionStore::addExclusion(const MeetingIdentity& identity, ExclusionScope scope, Date createdAt)
{
    return addExclusion(identity, scope, std::nullopt, std::nullopt, createdAt);
}

ExclusionRecord ExclusionStore::addExclusion(const MeetingIdentity& identity, ExclusionScope scope,
                                             std::optional<QString> eventTitle, std::optional<QString> calendarTitle,
                                             Date createdAt)
{
    assertMainThread();
    requireReadable();

    // An exclusion of the other scope never stands in: a series exclusion is not an occurrence
    // exclusion, nor the reverse.
    const auto found = std::find_if(m_records.cbegin(), m_records.cend(), [&](const ExclusionRecord& record) {
        // For example, adding a series exclusion for a meeting that has only an occurrence
        // exclusion creates a second record.
        return record.scope == scope && record.covers(identity);
    });
    if (found == m_records.cend()) {
        const ExclusionRecord created(QUuid::createUuid(), identity, scope, createdAt, std::move(eventTitle),
                                      std::move(calendarTitle));
        // A copy is changed, so m_records stays untouched if save() throws.
        QList<ExclusionRecord> updated = m_records;
        updated.append(created);
        save(updated);
        return created;
    }

    // With no titles given, or with titles equivalent to the stored ones, the existing record is
    // returned without a write.
    const bool noTitleGiven = !eventTitle && !calendarTitle;
    if (noTitleGiven || (equivalent(eventTitle, found->eventTitle) && equivalent(calendarTitle, found->calendarTitle)))
        return *found;

    ExclusionRecord retitled = *found;
    // Only the titles that were given replace the stored ones; an absent one keeps its stored
    // value.
    if (eventTitle)
        retitled.eventTitle = std::move(eventTitle);
    if (calendarTitle)
        retitled.calendarTitle = std::move(calendarTitle);
    QList<ExclusionRecord> updated = m_records;
    for (ExclusionRecord& record : updated) {
        if (record.id == retitled.id)
            record = retitled;
    }
    save(updated);
    return retitled;
}

void ExclusionStore::removeExclusion(const QUuid& id)
{
    removeExclusions(QSet<QUuid>{id});
}

void ExclusionStore::removeExclusions(const QSet<QUuid>& ids)
{
    assertMainThread();
    requireReadable();
    // An empty set returns before any copy or write, though an unreadable store has already
    // thrown.
    if (ids.isEmpty())
        return;
    QList<ExclusionRecord> remaining = m_records;
    remaining.removeIf([&](const ExclusionRecord& record) { return ids.contains(record.id); });
    if (remaining != m_records)
        save(remaining);
}

void ExclusionStore::removeExclusions(const MeetingIdentity& matching, std::optional<ExclusionScope> scope)
{
    assertMainThread();
    requireReadable();
    QList<ExclusionRecord> remaining = m_records;
    remaining.removeIf(
        [&](const ExclusionRecord& record) { return (!scope || record.scope == *scope) && record.covers(matching); });
    save(remaining);
}

void ExclusionStore::migrateIdentities(const QList<CalendarIdentityMigration>& migrations)
{
    assertMainThread();
    requireReadable();
    const QHash<MeetingIdentity, MeetingIdentity> map = identityMigrationMap(migrations);
    // identityMigrationMap throws on an invalid or conflicting migration before anything changes,
    // and an empty migration list writes nothing.
    if (map.isEmpty())
        return;
    QList<ExclusionRecord> migrated = m_records;
    for (ExclusionRecord& record : migrated) {
        const auto current = map.constFind(record.identity);
        if (current != map.constEnd())
            record.identity = *current;
    }
    if (migrated != m_records)
        save(migrated);
}

void ExclusionStore::recoverUnreadableData()
{
    assertMainThread();
    // Unlike the changes above, this call does not require a readable store; it replaces whatever
    // is stored by an empty list.
    m_records = m_stored.recover({});
}

void ExclusionStore::requireReadable() const
{
    m_stored.requireReadable();
}

void ExclusionStore::save(const QList<ExclusionRecord>& records)
{
    m_stored.save(records, VersionedValue<QList<ExclusionRecord>>::WhenUnwritable::writeLater);
    // This line is reached only when save() did not throw, and with writeLater a change the file
    // cannot take now still gets here.
    m_records = records;
}

} // namespace quorvane
