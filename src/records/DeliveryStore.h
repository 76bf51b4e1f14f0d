#pragma once

#include "records/DeliveryState.h"
#include "records/DeliveryStoring.h"
#include "records/EncodedRecordList.h"
#include "records/PreferenceStoring.h"
#include "records/RecordPositionIndex.h"
#include "records/VersionedValue.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvane {

// Keeps the delivery records and snoozes under one preference key as a versioned envelope
// (written at version 3; versions 1 to 3 read), so that an alert is neither lost nor shown twice
// across restarts. Each change states when it writes: some always, some only on a change. Data
// that cannot be read is kept as it is on disk: the store then answers from empty lists and
// refuses every change until recoverUnreadableData(). A change the file cannot take just now
// (another program holds it, the disk is full or failing) is kept in memory and written later,
// so that an alert is shown on time whatever the file does. Main thread only.
class DeliveryStore final : public DeliveryStoring {
public:
    static constexpr qint64 currentSchemaVersion = 3;

    // Reads the key once; data read at an older version is written back at once at version 3.
    DeliveryStore(PreferenceStoring& defaults, QString key);
    // When the key could not be read only because the preferences were busy, reads it again, as
    // at construction; the state then says what was found. Does nothing otherwise.
    void readAgainIfBusy() override;

    QList<DeliveryRecord> records() const override;
    QList<SnoozeRecord> snoozes() const override;
    PersistenceReadState readState() const override;
    bool isConfirmed(const MeetingIdentity& identity, Date triggerDate) const override;

    // A key with a confirmed record is skipped; otherwise its records give way to one pending
    // record at the end, marked re-offered or handed when the given record or a replaced one
    // was. Writes only on a change.
    void recordPendingDeliveries(const QList<DeliveryRecord>& records) override;
    // The first record of each key becomes confirmed in place (a confirmed one keeps its date);
    // a key without a record gets one at the end. Writes only on a change.
    void confirmDeliveries(const QList<DeliveryKey>& keys, Date at) override;
    // Writes only on a change.
    void removePendingDeliveries(const QList<DeliveryKey>& keys) override;
    // Nothing when already confirmed; otherwise one confirmed record at the end, always written.
    void confirmDelivery(const MeetingIdentity& identity, Date triggerDate, Date at) override;

    std::optional<SnoozeRecord> snooze(const MeetingIdentity& identity) const override;
    void setSnooze(const SnoozeRecord& snooze) override;
    // Always writes unless the list is empty.
    void setSnoozes(const QList<SnoozeRecord>& snoozes) override;
    void removeSnooze(const MeetingIdentity& identity) override;
    // Always writes unless the list is empty, also when no snooze matched.
    void removeSnoozes(const QList<MeetingIdentity>& identities) override;

    // Writes only on a change.
    void removeAll(const QSet<MeetingIdentity>& identities) override;
    // Per key a confirmed record beats a pending one, then the later delivery wins; per identity
    // the later snooze end wins, then the later creation; on a tie the one that stood first.
    // Writes only on a change.
    void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) override;
    // Dates equal to the limits stay. Always writes.
    void prune(Date recordsBefore, Date snoozesBefore) override;
    void recoverUnreadableData() override;

    bool hasUnwrittenChanges() const override { return m_stored.hasUnwritten(); }
    void writeUnwrittenChanges() override { m_stored.writeUnwritten(); }

    const QString& key() const { return m_stored.key(); }

private:
    // Every change starts here, before any other check, empty input included.
    void requireReadable() const;
    // Written first, or kept to be written once the file can take it; taken into memory either way.
    void save(EncodedRecordList<DeliveryRecord> records, EncodedRecordList<SnoozeRecord> snoozes);
    // The look-ups below are built from the lists on first use and dropped whenever they change.
    void forgetIndexes();

    VersionedValue<DeliveryState> m_stored;
    EncodedRecordList<DeliveryRecord> m_records;
    EncodedRecordList<SnoozeRecord> m_snoozes;
    // Where the confirmed records stand by key, so that isConfirmed answers at once.
    mutable std::optional<RecordPositionIndex> m_confirmedPositions;
    // Where each identity's first snooze stands.
    mutable std::optional<QHash<MeetingIdentity, qsizetype>> m_snoozePositions;
    // The earliest delivery date of the records and end of the snoozes, for prune.
    struct EarliestDate {
        std::optional<Date> earliest;
        // A date that is not a number compares with nothing: a prune would drop it.
        bool hasUnordered = false;
        void add(Date date)
        {
            if (!(date >= date))
                hasUnordered = true;
            else if (!earliest || date < *earliest)
                earliest = date;
        }
        bool allAtOrAfter(Date limit) const { return !hasUnordered && (!earliest || *earliest >= limit); }
    };
    struct OldestDates {
        EarliestDate delivery;
        EarliestDate snoozeEnd;
    };
    mutable std::optional<OldestDates> m_oldestDates;
};

} // namespace quorvane
