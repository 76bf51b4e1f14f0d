/*
 * Tests SettingsStore, which keeps NotifierSettings under one preference key in an envelope
 * holding a schemaVersion and a payload. The backing in-memory preference store counts writes and
 * can be made to fail them. The constructor reads the key and sets a read state: absent, loaded at
 * a version, or unreadable with a failure. Version 1 is migrated to 2 and written back at once.
 * Newer versions are left alone and block changes until recoverUnreadableData replaces them with
 * defaults. A failed write leaves memory and storage as they were, except for saveBehind, which
 * keeps its change in memory for a later writeUnwrittenChanges.
 */
#include "records/SettingsStore.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString key = QStringLiteral("Vigilet.settings");

// A non-default value, so a save that did not stick would show up as a difference from defaults().
NotifierSettings chosenSettings()
{
    return NotifierSettings(
        900, QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("cal-1"), std::nullopt)},
        EligibilityMode::meetingLike, true, true);
}

} // namespace

TEST(SettingsStore, NothingStoredGivesDefaultsAndWritesOnlyOnTheFirstSave)
{
    InMemoryPreferenceStore defaults;
    SettingsStore store(defaults, key);
    // Nothing stored reads as absent rather than as loaded defaults, and the constructor writes
    // nothing.
    EXPECT_EQ(store.readState(), PersistenceReadState::absent());
    EXPECT_EQ(store.settings(), NotifierSettings::defaults());
    EXPECT_EQ(defaults.writeCount(), 0);

    store.save(chosenSettings());
    // The first save moves the state to loaded(2) and stores an envelope at version 2.
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(store.settings(), chosenSettings());
    EXPECT_EQ(jsonObjectOf(*defaults.data(key)).value(QStringLiteral("schemaVersion")), QJsonValue(2));

    // A second store over the same backing data reads what the first one wrote.
    SettingsStore reread(defaults, key);
    EXPECT_EQ(reread.settings(), chosenSettings());
    EXPECT_EQ(reread.readState(), PersistenceReadState::loaded(2));
}

TEST(SettingsStore, SavingWritesEveryTimeEvenWithoutAChange)
{
    InMemoryPreferenceStore defaults;
    SettingsStore store(defaults, key);
    store.save(chosenSettings());
    store.save(chosenSettings());
    store.resetToDefaults();
    // Three calls give three writes. No comparison with the stored value skips a write, and
    // resetToDefaults counts as a save.
    EXPECT_EQ(defaults.writeCount(key), 3);
    EXPECT_EQ(store.settings(), NotifierSettings::defaults());
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
}

TEST(SettingsStore, VersionOneIsRewrittenAtVersionTwoWhenBuilt)
{
    InMemoryPreferenceStore defaults;
    // The old form: a bare identifier list in place of the selections.
    defaults.seed(key, envelope(1, QJsonObject{{"alertLeadTime", 60},
                                               {"enabledCalendarIdentifiers", QJsonArray{"b", "a"}},
                                               {"eligibilityMode", "allTimedEvents"},
                                               {"launchAtLogin", false},
                                               {"showsOnAllDisplays", false}}));
    // The constructor migrates and writes at once, before any save, which is the single write
    // counted below.
    SettingsStore store(defaults, key);

    // The identifier list becomes a set, so the stored order "b", "a" is not kept; the other four
    // fields carry over unchanged.
    const NotifierSettings expected = NotifierSettings::withEnabledCalendarIdentifiers(
        60, QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}, EligibilityMode::allTimedEvents, false, false);
    EXPECT_EQ(store.settings(), expected);
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(defaults.writeCount(), 1);
    const QJsonObject stored = jsonObjectOf(*defaults.data(key));
    EXPECT_EQ(stored.value(QStringLiteral("schemaVersion")), QJsonValue(2));
    // The rewritten payload is exactly the version 2 JSON of the migrated settings.
    EXPECT_EQ(stored.value(QStringLiteral("payload")).toObject(), expected.toJson());
}

TEST(SettingsStore, AFailedRewriteAtStartKeepsTheOldVersionReadable)
{
    InMemoryPreferenceStore defaults;
    const QByteArray old = envelope(1, chosenSettings().toJson());
    defaults.seed(key, old);
    // The migration write made by the constructor fails, yet construction goes ahead without
    // throwing.
    defaults.failNextWrites();
    SettingsStore store(defaults, key);

    // The disk still holds version 1; the next save writes version 2.
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(1));
    EXPECT_EQ(store.settings(), chosenSettings());
    // The stored bytes are still the original version 1 envelope.
    EXPECT_EQ(defaults.data(key), old);
    store.save(chosenSettings());
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
}

TEST(SettingsStore, NewerSettingsAreKeptUntouchedUntilRecovered)
{
    InMemoryPreferenceStore defaults;
    const QByteArray newer = envelope(3, QJsonObject{{"somethingNew", true}});
    defaults.seed(key, newer);
    SettingsStore store(defaults, key);

    // The failure carries the version it found (3), which is above the supported 2.
    const auto failure = PersistenceReadFailure::unsupportedSchemaVersion(3);
    EXPECT_EQ(store.readState(), PersistenceReadState::unreadable(failure));
    // While unreadable, settings() still answers with defaults held in memory.
    EXPECT_EQ(store.settings(), NotifierSettings::defaults());
    // Both kinds of change are refused with recoveryRequired carrying the same failure, and
    // neither writes.
    EXPECT_EQ(storeErrorOf([&] { store.save(chosenSettings()); }), PersistenceStoreError::recoveryRequired(failure));
    EXPECT_EQ(storeErrorOf([&] { store.resetToDefaults(); }), PersistenceStoreError::recoveryRequired(failure));
    EXPECT_EQ(defaults.data(key), newer);
    EXPECT_EQ(defaults.writeCount(), 0);

    // Recovery overwrites the newer data with a version 2 envelope of the defaults, discarding the
    // unreadable payload.
    store.recoverUnreadableData();
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(store.settings(), NotifierSettings::defaults());
    EXPECT_EQ(jsonObjectOf(*defaults.data(key)), jsonObjectOf(envelope(2, NotifierSettings::defaults().toJson())));
}

TEST(SettingsStore, RecoveryIsRefusedUnlessTheDataIsUnreadable)
{
    // Recovery is refused both when nothing is stored and when loaded data is stored, and neither
    // case writes.
    for (const bool stored : {false, true}) {
        InMemoryPreferenceStore defaults;
        if (stored)
            defaults.seed(key, envelope(2, chosenSettings().toJson()));
        SettingsStore store(defaults, key);
        EXPECT_EQ(storeErrorOf([&] { store.recoverUnreadableData(); }), PersistenceStoreError::recoveryNotRequired());
        EXPECT_EQ(defaults.writeCount(), 0);
    }
}

TEST(SettingsStore, AFailedSaveChangesNothing)
{
    InMemoryPreferenceStore defaults;
    SettingsStore store(defaults, key);
    store.save(chosenSettings());
    const QByteArray before = *defaults.data(key);

    defaults.failNextWrites();
    // The reset's write fails: it throws writeFailed, and the in-memory settings and stored bytes
    // both stay at the earlier save.
    EXPECT_EQ(storeErrorOf([&] { store.resetToDefaults(); }), PersistenceStoreError::writeFailed());
    EXPECT_EQ(store.settings(), chosenSettings());
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(defaults.data(key), before);
}

TEST(SettingsStore, TheProgramsOwnChangeWaitsForTheFileWhileTheUsersIsRefused)
{
    InMemoryPreferenceStore defaults;
    SettingsStore store(defaults, key);
    store.save(NotifierSettings::defaults());
    const QByteArray before = *defaults.data(key);

    // The three failures are used up by saveBehind, the refused save and the first
    // writeUnwrittenChanges, so the second writeUnwrittenChanges goes through.
    defaults.failNextWrites(3);
    // saveBehind does not throw when its write fails; it updates memory and keeps the change
    // pending.
    store.saveBehind(chosenSettings());
    EXPECT_EQ(store.settings(), chosenSettings());
    EXPECT_EQ(defaults.data(key), before);
    // The user's change refused meanwhile leaves the waiting one in memory.
    EXPECT_EQ(storeErrorOf([&] { store.save(NotifierSettings::defaults()); }), PersistenceStoreError::writeFailed());
    EXPECT_EQ(store.settings(), chosenSettings());
    // The pending change stays pending after a failed flush.
    EXPECT_EQ(storeErrorOf([&] { store.writeUnwrittenChanges(); }), PersistenceStoreError::writeFailed());

    store.writeUnwrittenChanges();
    EXPECT_FALSE(store.hasUnwrittenChanges());
    // A fresh store reading the same data shows that the pending change reached storage.
    EXPECT_EQ(SettingsStore(defaults, key).settings(), chosenSettings());
}

TEST(SettingsStore, AFailedRecoveryLeavesTheStoreUnreadable)
{
    InMemoryPreferenceStore defaults;
    // Text is stored where the store expects bytes, which reads as invalidStoredType.
    defaults.seed(key, QStringLiteral("not data"));
    SettingsStore store(defaults, key);
    defaults.failNextWrites();
    // A recovery whose write fails throws, and leaves both the unreadable state and the stored
    // text in place.
    EXPECT_EQ(storeErrorOf([&] { store.recoverUnreadableData(); }), PersistenceStoreError::writeFailed());
    EXPECT_EQ(store.readState(), PersistenceReadState::unreadable(PersistenceReadFailure::invalidStoredType()));
    EXPECT_EQ(defaults.string(key), QStringLiteral("not data"));
}
