/*
 * Tests how VersionedDefaults reads and writes NotifierSettings in an envelope, a JSON object
 * whose only keys are schemaVersion and payload, kept as binary data in an
 * InMemoryPreferenceStore. read takes the store, a key and the accepted versions, and returns a
 * PersistenceReadState together with an optional decoded payload. write takes a value, a version,
 * the store and a key, and reports failure as a PersistenceStoreError. The tests check that
 * reading never writes, and that a failed write leaves the earlier stored bytes in place.
 */
#include "records/NotifierSettings.h"
#include "records/VersionedDefaults.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Every test seeds, writes and reads under this one key.
const QString key = QStringLiteral("Vigilet.settings");

// The default lead time of 300 decodes; 7200.5 makes the payload break the record's rules, as the
// table below expects.
QJsonObject settingsJson(double leadTime = 300)
{
    return QJsonObject{{QStringLiteral("alertLeadTime"), leadTime},
                       {QStringLiteral("eligibilityMode"), QStringLiteral("meetingLike")},
                       {QStringLiteral("launchAtLogin"), true},
                       {QStringLiteral("showsOnAllDisplays"), false}};
}

// One table row: a label printed on failure, the raw value seeded into the store, and the state
// the read must report.
struct ReadCase {
    const char* name;
    QVariant stored;
    PersistenceReadState expected;
};

} // namespace

TEST(VersionedDefaults, ReadingClassifiesWhatIsStored)
{
    const auto unreadable = [](const PersistenceReadFailure& failure) {
        return PersistenceReadState::unreadable(failure);
    };
    // Wrapping bytes in a QVariant stores binary data, unlike the "a text" row, whose QString is
    // rejected as the wrong stored type before any JSON parsing.
    const auto data = [](const QByteArray& bytes) { return QVariant(bytes); };
    // The rows follow the order of the checks. The stored type must be binary data, and the bytes
    // must parse to a JSON object with a whole schemaVersion that fits in qint64.
    // 9223372036854775808 is one past the qint64 maximum, so it is malformed; 9007199254740993 has
    // no exact double. A version outside {1, 2}, including 0 and negatives, is unsupported before
    // the payload is looked at. Only then must the payload be present, non-null and decodable.
    // Extra envelope keys are ignored.
    const ReadCase cases[] = {
        {"nothing", QVariant(), PersistenceReadState::absent()},
        {"a text", QVariant(QStringLiteral("{}")), unreadable(PersistenceReadFailure::invalidStoredType())},
        {"a number", QVariant(2), unreadable(PersistenceReadFailure::invalidStoredType())},
        {"empty data", data({}), unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"not JSON", data("\xff\x00garbage"), unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"a JSON list", data("[1,2]"), unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"a bare number", data("2"), unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"version as text", data(jsonBytes({{"schemaVersion", "2"}, {"payload", settingsJson()}})),
         unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"version missing", data(jsonBytes({{"payload", settingsJson()}})),
         unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"version null", data(jsonBytes({{"schemaVersion", QJsonValue::Null}, {"payload", settingsJson()}})),
         unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"version not whole", data(jsonBytes({{"schemaVersion", 1.5}, {"payload", settingsJson()}})),
         unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"version beyond 64 bits", data("{\"schemaVersion\":9223372036854775808,\"payload\":{}}"),
         unreadable(PersistenceReadFailure::malformedEnvelope())},
        {"newer version", data(envelope(3, settingsJson())),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(3))},
        // Large versions are reported exactly as stored, not rounded through a double.
        {"largest 64-bit version", data("{\"schemaVersion\":9223372036854775807,\"payload\":{}}"),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(std::numeric_limits<qint64>::max()))},
        {"version above 2^53", data("{\"schemaVersion\":9007199254740993,\"payload\":{}}"),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(9007199254740993))},
        {"version 0", data(envelope(0, settingsJson())),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(0))},
        {"negative version", data(envelope(-4, settingsJson())),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(-4))},
        {"newer version, payload of its own", data(envelope(3, QStringLiteral("anything"))),
         unreadable(PersistenceReadFailure::unsupportedSchemaVersion(3))},
        {"payload missing", data(jsonBytes({{"schemaVersion", 2}})),
         unreadable(PersistenceReadFailure::invalidPayload())},
        {"payload null", data(envelope(2, QJsonValue::Null)), unreadable(PersistenceReadFailure::invalidPayload())},
        {"payload breaks the record's rules", data(envelope(2, settingsJson(7200.5))),
         unreadable(PersistenceReadFailure::invalidPayload())},
        {"older accepted version", data(envelope(1, settingsJson())), PersistenceReadState::loaded(1)},
        {"current version with extra keys",
         data(jsonBytes({{"extra", true}, {"schemaVersion", 2}, {"payload", settingsJson()}})),
         PersistenceReadState::loaded(2)},
    };
    for (const auto& c : cases) {
        // A fresh store per row, so writeCount starts at zero for each case.
        InMemoryPreferenceStore defaults;
        defaults.seed(key, c.stored);
        const auto result = VersionedDefaults::read<NotifierSettings>(defaults, key, {1, 2});
        EXPECT_EQ(result.state, c.expected) << c.name;
        // A payload comes back exactly when the state is loaded, and never alongside any
        // unreadable state.
        EXPECT_EQ(result.payload.has_value(), c.expected.kind() == PersistenceReadState::Kind::loaded) << c.name;
        // Even a malformed or unsupported value is only reported, never rewritten by the read.
        EXPECT_EQ(defaults.writeCount(), 0) << c.name;
    }
}

TEST(VersionedDefaults, PreferencesThatCannotBeReadMakeTheValueUnreadable)
{
    InMemoryPreferenceStore defaults;
    defaults.seed(key, envelope(2, settingsJson()));
    // Once the store as a whole cannot be read, any key reads as unreadableStorage, whatever was
    // seeded.
    defaults.makeUnreadable();
    const auto result = VersionedDefaults::read<NotifierSettings>(defaults, key, {1, 2});
    EXPECT_EQ(result.state, PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage()));
    EXPECT_FALSE(result.payload);
    // Whatever was stored under a key nobody wrote is unknown too, never absent.
    EXPECT_EQ(VersionedDefaults::read<NotifierSettings>(defaults, QStringLiteral("Vigilet.other"), {2}).state,
              PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage()));
}

TEST(VersionedDefaults, ReadingGivesTheDecodedPayload)
{
    InMemoryPreferenceStore defaults;
    // A version 1 envelope, older but accepted, decodes through the same payload rules as the
    // current one.
    defaults.seed(key, envelope(1, settingsJson(600)));
    const auto result = VersionedDefaults::read<NotifierSettings>(defaults, key, {1, 2});
    ASSERT_TRUE(result.payload);
    // settingsJson has no key for the second constructor argument, and the decoded value has
    // std::nullopt there.
    EXPECT_EQ(*result.payload, NotifierSettings(600, std::nullopt, EligibilityMode::meetingLike, true, false));
}

TEST(VersionedDefaults, WritingStoresOnlyTheTwoEnvelopeKeysAsBinaryData)
{
    InMemoryPreferenceStore defaults;
    const NotifierSettings settings(120, std::nullopt, EligibilityMode::allTimedEvents, false, true);
    VersionedDefaults::write(settings, 2, defaults, key);

    // data() gives a value only when the stored value is binary data, so this also checks the
    // stored type.
    const std::optional<QByteArray> stored = defaults.value(key).data();
    ASSERT_TRUE(stored);
    const QJsonObject object = jsonObjectOf(*stored);
    // QJsonObject::keys is sorted, so this list means exactly these two keys and nothing more.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("payload"), QStringLiteral("schemaVersion")}));
    EXPECT_EQ(object.value(QStringLiteral("schemaVersion")), QJsonValue(2));
    EXPECT_EQ(object.value(QStringLiteral("payload")).toObject(), settings.toJson());
    // Round trip: what write stores is read back whole when only version 2 is accepted.
    EXPECT_EQ(VersionedDefaults::read<NotifierSettings>(defaults, key, {2}).payload, settings);
}

TEST(VersionedDefaults, AFailedWriteStoresNothing)
{
    InMemoryPreferenceStore defaults;
    // Arbitrary old bytes, kept only to show that neither failing write replaces them.
    defaults.seed(key, QByteArrayLiteral("old"));

    // A date without a JSON form cannot be encoded.
    EXPECT_EQ(storeErrorOf([&] {
                  // A NaN date fails while encoding, before the store is touched, and is reported
                  // as encodingFailed.
                  VersionedDefaults::write(QList<Date>{Date(std::numeric_limits<double>::quiet_NaN())}, 2, defaults,
                                           key);
              }),
              PersistenceStoreError::encodingFailed());
    // This time encoding succeeds but the store rejects the write, which is reported as
    // writeFailed.
    defaults.failNextWrites();
    EXPECT_EQ(storeErrorOf([&] { VersionedDefaults::write(QList<Date>{Date(1)}, 2, defaults, key); }),
              PersistenceStoreError::writeFailed());

    EXPECT_EQ(defaults.data(key), QByteArrayLiteral("old"));
    // Seeding is not counted as a write, and neither failed write is.
    EXPECT_EQ(defaults.writeCount(), 0);
}
