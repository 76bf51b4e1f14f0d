#pragma once

#include "records/ExclusionStoring.h"
#include "records/PreferenceStoring.h"
#include "records/VersionedValue.h"

#include <QString>

namespace quorvane {

// Keeps the exclusions under one preference key as a versioned envelope holding the list
// (written at version 2; versions 1 and 2 read). A list that cannot be read is kept as it is on
// disk: the store then answers from an empty list and refuses every change until
// recoverUnreadableData(). A change the file cannot take just now (another program holds it, the
// disk is full or failing) is kept in memory and written later. Main thread only.
class ExclusionStore final : public ExclusionStoring {
public:
    static constexpr qint64 currentSchemaVersion = 2;

    // Reads the key once; a list read at version 1 is written back at once at version 2.
    ExclusionStore(PreferenceStoring& defaults, QString key);
    // When the key could not be read only because the preferences were busy, reads it again, as
    // at construction; the state then says what was found. Does nothing otherwise.
    void readAgainIfBusy() override;

    QList<ExclusionRecord> records() const override;
    PersistenceReadState readState() const override;
    bool isExcluded(const MeetingIdentity& identity) const override;

    ExclusionRecord addExclusion(const MeetingIdentity& identity, ExclusionScope scope, Date createdAt) override;
    // An existing exclusion of the same scope that covers the meeting is reused and keeps its id,
    // identity and creation date; given titles replace its own, and only a difference is written.
    ExclusionRecord addExclusion(const MeetingIdentity& identity, ExclusionScope scope,
                                 std::optional<QString> eventTitle, std::optional<QString> calendarTitle,
                                 Date createdAt);
    void removeExclusion(const QUuid& id) override;
    void removeExclusions(const QSet<QUuid>& ids) override;
    // Writes on every call, also when nothing was removed.
    void removeExclusions(const MeetingIdentity& matching, std::optional<ExclusionScope> scope) override;
    // Records that cover the same meeting after a migration stay side by side.
    void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) override;
    void recoverUnreadableData() override;

    bool hasUnwrittenChanges() const override { return m_stored.hasUnwritten(); }
    void writeUnwrittenChanges() override { m_stored.writeUnwritten(); }

    const QString& key() const { return m_stored.key(); }

private:
    void requireReadable() const;
    // The one way the list changes: written first, or kept to be written once the file can
    // take it; taken into memory either way.
    void save(const QList<ExclusionRecord>& records);

    VersionedValue<QList<ExclusionRecord>> m_stored;
    QList<ExclusionRecord> m_records;
};

} // namespace quorvane
