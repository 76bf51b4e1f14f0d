#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString key = QStringLiteral("Vigilet.stored");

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
    EXPECT_EQ(defaults.value(key), value.stored);
    EXPECT_EQ(defaults.writeCount(), 0);

    store.recoverUnreadableData();
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(Store::currentSchemaVersion));
    EXPECT_EQ(defaults.writeCount(), 1);
    EXPECT_EQ(defaults.value(key).typeId(), QMetaType::QByteArray);
}

} // namespace

TEST(UnreadableStores, KeepTheirValueAndRefuseChangesUntilRecovered)
{
    const Unreadable values[] = {
        {"a newer version", QVariant(envelope(4, QJsonObject())), PersistenceReadFailure::unsupportedSchemaVersion(4)},
        {"a text", QVariant(QStringLiteral("{\"schemaVersion\":2}")), PersistenceReadFailure::invalidStoredType()},
        {"a flag", QVariant(true), PersistenceReadFailure::invalidStoredType()},
        {"bytes that are not JSON", QVariant(QByteArrayLiteral("\x01\x02 not json")), PersistenceReadFailure::malformedEnvelope()},
        {"a JSON list", QVariant(QByteArrayLiteral("[{\"schemaVersion\":2}]")), PersistenceReadFailure::malformedEnvelope()},
        {"the version as text", QVariant(QByteArrayLiteral("{\"schemaVersion\":\"2\",\"payload\":[]}")),
         PersistenceReadFailure::malformedEnvelope()},
        {"a payload that does not decode", QVariant(envelope(2, QJsonObject{{"records", QJsonArray()}})),
         PersistenceReadFailure::invalidPayload()},
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        expectKeptUntilRecovered<SettingsStore>(value, [](SettingsStore& store) { store.resetToDefaults(); });
        expectKeptUntilRecovered<ExclusionStore>(value, [](ExclusionStore& store) { store.removeExclusions(QSet<QUuid>{}); });
        expectKeptUntilRecovered<DeliveryStore>(value, [](DeliveryStore& store) { store.removeSnoozes({}); });
    }
}
