/*
 * Tests how the settings, exclusion and delivery stores behave when their stored value cannot be
 * used. Each store refuses any change, even one with empty input, with recoveryRequired carrying
 * the read failure, and writes nothing until recoverUnreadableData replaces the value with its own
 * current-version defaults. When the whole preference storage is unreadable, the first store to
 * recover sets the entire preferences aside once and starts them fresh, while the others stay
 * unreadable in memory until their own recovery. Busy storage is a separate state that asks the
 * user to try again and needs no recovery.
 */
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString key = QStringLiteral("Vigilet.stored");

// One unusable stored value, a name for the trace output, and the failure that every store must
// report for it.
struct Unreadable {
    const char* name;
    QVariant stored;
    PersistenceReadFailure failure;
};

// Builds the store over the unreadable value, asks a change with empty input of it, then
// recovers it.
template<class Store, class Change>
void expectKeptUntilRecovered(const Unreadable& value, Change emptyChange)
{
    InMemoryPreferenceStore defaults;
    defaults.seed(key, value.stored);
    Store store(defaults, key);
    EXPECT_EQ(store.readState(), PersistenceReadState::unreadable(value.failure));

    EXPECT_EQ(storeErrorOf([&] { emptyChange(store); }), PersistenceStoreError::recoveryRequired(value.failure));
    // The stored value is compared after conversion through fromVariant, and it is unchanged by
    // the refused change.
    EXPECT_EQ(defaults.value(key), PreferenceValue::fromVariant(value.stored));
    EXPECT_EQ(defaults.writeCount(), 0);

    store.recoverUnreadableData();
    // Each store loads at its own current version, which differs between stores: 2 for exclusions
    // and 3 for delivery below.
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(Store::currentSchemaVersion));
    EXPECT_EQ(defaults.writeCount(), 1);
    // Recovery writes an envelope as bytes, whatever kind of value was stored before.
    EXPECT_EQ(defaults.value(key).kind(), PreferenceValue::Kind::data);
    // A value of the wrong kind is that key's own trouble: nothing else is set aside.
    EXPECT_TRUE(defaults.setAside().isEmpty());
}

} // namespace

TEST(UnreadableStores, KeepTheirValueAndRefuseChangesUntilRecovered)
{
    // A version above every store's, text or a boolean where bytes belong, bytes that are not a
    // JSON object or that hold the version as a string, and a well-formed envelope whose payload
    // none of the three stores can decode.
    const Unreadable values[] = {
        {"a newer version", QVariant(envelope(4, QJsonObject())), PersistenceReadFailure::unsupportedSchemaVersion(4)},
        {"a text", QVariant(QStringLiteral("{\"schemaVersion\":2}")), PersistenceReadFailure::invalidStoredType()},
        {"a flag", QVariant(true), PersistenceReadFailure::invalidStoredType()},
        {"bytes that are not JSON", QVariant(QByteArrayLiteral("\x01\x02 not json")),
         PersistenceReadFailure::malformedEnvelope()},
        {"a JSON list", QVariant(QByteArrayLiteral("[{\"schemaVersion\":2}]")),
         PersistenceReadFailure::malformedEnvelope()},
        {"the version as text", QVariant(QByteArrayLiteral("{\"schemaVersion\":\"2\",\"payload\":[]}")),
         PersistenceReadFailure::malformedEnvelope()},
        {"a payload that does not decode", QVariant(envelope(2, QJsonObject{{"records", QJsonArray()}})),
         PersistenceReadFailure::invalidPayload()},
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        // Each call builds a fresh in-memory store, so the write counts start at zero for every
        // store and row.
        expectKeptUntilRecovered<SettingsStore>(value, [](SettingsStore& store) { store.resetToDefaults(); });
        expectKeptUntilRecovered<ExclusionStore>(value,
                                                 [](ExclusionStore& store) { store.removeExclusions(QSet<QUuid>{}); });
        expectKeptUntilRecovered<DeliveryStore>(value, [](DeliveryStore& store) { store.removeSnoozes({}); });
    }
}

namespace {

// Builds the three stores over preferences that cannot be read at all, then recovers the stores
// one by one.
struct UnreadablePreferences {
    InMemoryPreferenceStore defaults;
    UnreadablePreferences()
    {
        // Seeds a readable settings value and an unrelated key, then makes the whole storage
        // unreadable. This shows that neither value is read, and later that the unrelated key
        // survives only in the set-aside copy.
        defaults.seed(
            QStringLiteral("Vigilet.settings"),
            envelope(2, NotifierSettings(600, std::nullopt, EligibilityMode::meetingLike, false, false).toJson()));
        defaults.seed(QStringLiteral("Vigilet.other"), QStringLiteral("kept aside"));
        defaults.makeUnreadable();
    }
};

} // namespace

TEST(UnreadableStores, PreferencesThatCannotBeReadAreNeverTakenForAbsent)
{
    UnreadablePreferences preferences;
    InMemoryPreferenceStore& defaults = preferences.defaults;
    SettingsStore settings(defaults, QStringLiteral("Vigilet.settings"));
    ExclusionStore exclusions(defaults, QStringLiteral("Vigilet.exclusions"));
    DeliveryStore delivery(defaults, QStringLiteral("Vigilet.delivery"));
    // All three stores report the same storage-wide failure, distinct from the failures of a
    // single key.
    const auto unreadable = PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage());
    EXPECT_EQ(settings.readState(), unreadable);
    EXPECT_EQ(exclusions.readState(), unreadable);
    EXPECT_EQ(delivery.readState(), unreadable);
    EXPECT_EQ(settings.settings(), NotifierSettings::defaults());
    // Even pruning with zero dates is refused, because the check comes before any work.
    EXPECT_EQ(storeErrorOf([&] { delivery.prune(Date(0), Date(0)); }),
              PersistenceStoreError::recoveryRequired(PersistenceReadFailure::unreadableStorage()));
    // Other readers see a failure, never an empty value.
    EXPECT_THROW(defaults.boolean(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2")), PreferenceReadError);

    // The first recovery sets the whole of the preferences aside and writes its own defaults.
    exclusions.recoverUnreadableData();
    EXPECT_EQ(exclusions.readState(), PersistenceReadState::loaded(2));
    // Exactly one copy is set aside, and it still holds the unrelated key's text.
    ASSERT_EQ(defaults.setAside().size(), 1);
    EXPECT_EQ(defaults.setAside().first().value(QStringLiteral("Vigilet.other")), PreferenceValue::text("kept aside"));
    // The others stay unreadable in memory until their own recovery, which sets nothing more aside.
    EXPECT_EQ(settings.readState(), unreadable);
    EXPECT_EQ(delivery.readState(), unreadable);
    EXPECT_EQ(storeErrorOf([&] { settings.resetToDefaults(); }),
              PersistenceStoreError::recoveryRequired(PersistenceReadFailure::unreadableStorage()));
    delivery.recoverUnreadableData();
    // Delivery's current version is 3, and its recovery does not set the preferences aside a
    // second time.
    EXPECT_EQ(delivery.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(defaults.setAside().size(), 1);
    // Fresh preferences: the settings that could not be read are gone from them, not restored.
    EXPECT_EQ(defaults.value(QStringLiteral("Vigilet.settings")), PreferenceValue::absent());
    EXPECT_EQ(SettingsStore(defaults, QStringLiteral("Vigilet.settings")).readState(), PersistenceReadState::absent());
    // The settings store recovers to defaults, not to the 600-based settings that were seeded
    // before storage became unreadable.
    settings.recoverUnreadableData();
    EXPECT_EQ(settings.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(settings.settings(), NotifierSettings::defaults());
}

TEST(UnreadableStores, ARecoveryThatCannotSetThePreferencesAsideChangesNothing)
{
    UnreadablePreferences preferences;
    InMemoryPreferenceStore& defaults = preferences.defaults;
    SettingsStore settings(defaults, QStringLiteral("Vigilet.settings"));
    // The write that sets the preferences aside fails, so the storage stays unreadable, nothing is
    // set aside and the store stays unreadable. A retry then succeeds.
    defaults.failNextWrites();
    EXPECT_EQ(storeErrorOf([&] { settings.recoverUnreadableData(); }), PersistenceStoreError::writeFailed());
    EXPECT_EQ(settings.readState(), PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage()));
    EXPECT_TRUE(defaults.isUnreadable());
    EXPECT_TRUE(defaults.setAside().isEmpty());
    settings.recoverUnreadableData();
    EXPECT_EQ(settings.readState(), PersistenceReadState::loaded(2));
}

TEST(UnreadableStores, BusyPreferencesAreNotUnreadableAndAskToTryAgain)
{
    InMemoryPreferenceStore defaults;
    const NotifierSettings saved(600, std::nullopt, EligibilityMode::meetingLike, false, false);
    defaults.seed(QStringLiteral("Vigilet.settings"), envelope(2, saved.toJson()));
    // Busy is set before the stores are built, so their constructors see it.
    defaults.setBusy(true);
    SettingsStore settings(defaults, QStringLiteral("Vigilet.settings"));
    ExclusionStore exclusions(defaults, QStringLiteral("Vigilet.exclusions"));
    DeliveryStore delivery(defaults, QStringLiteral("Vigilet.delivery"));
    for (const PersistenceReadState& state : {settings.readState(), exclusions.readState(), delivery.readState()}) {
        EXPECT_EQ(state, PersistenceReadState::busy());
        // Busy is not unreadable, so it never leads into the recovery path.
        EXPECT_FALSE(state.isUnreadable());
    }

    // A change is refused with a plain "try again", and recovery has nothing to do.
    const std::optional<PersistenceStoreError> refused = storeErrorOf([&] { delivery.removeSnoozes({}); });
    EXPECT_EQ(refused, PersistenceStoreError::storageBusy());
    EXPECT_TRUE(refused && refused->message().contains(QStringLiteral("Try again")));
    EXPECT_EQ(storeErrorOf([&] { settings.resetToDefaults(); }), PersistenceStoreError::storageBusy());
    EXPECT_EQ(storeErrorOf([&] { settings.recoverUnreadableData(); }), PersistenceStoreError::recoveryNotRequired());
    EXPECT_EQ(defaults.writeCount(), 0);

    // Once the lock has gone, the stores read what was saved.
    defaults.setBusy(false);
    // readAgainIfBusy rereads once the lock has gone. Delivery had nothing stored, so it reads as
    // absent.
    settings.readAgainIfBusy();
    delivery.readAgainIfBusy();
    EXPECT_EQ(settings.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(settings.settings(), saved);
    EXPECT_EQ(delivery.readState(), PersistenceReadState::absent());
}
