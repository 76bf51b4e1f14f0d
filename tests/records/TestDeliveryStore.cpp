/*
 * Tests a store that keeps delivery records and snoozes under one key of a preference store, as an
 * envelope at schema version 3, with `InMemoryPreferenceStore` counting the writes. The fixture
 * seeds the envelope, builds the store and then takes a write baseline, so every test can compare
 * the lists in memory, the decoded file contents and the number of writes made afterwards. A table
 * of cases drives the record changes. Separate tests cover snoozes, pruning, identity migrations
 * and their merge rules, recovery from unreadable data, upgrading older versions, failed writes
 * held in memory, encoding failures and the exact bytes written.
 */
#include "records/DeliveryState.h"
#include "records/DeliveryStore.h"
#include "records/VersionedDefaults.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The single preference key that every store in these tests reads and writes; seeding it again
// replaces whatever an earlier case left there.
const QString key = QStringLiteral("Vigilet.delivery");
constexpr auto pending = DeliveryStatus::pending;
constexpr auto confirmed = DeliveryStatus::confirmed;

// Every part of the identity is fixed except the series, which is "local:" plus the name. Two
// calls with the same name therefore compare equal, and different names give different meetings.
MeetingIdentity meeting(const char* name)
{
    return MeetingIdentity(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("local:") + QLatin1String(name),
                           Date(1000));
}

// A record's key is its meeting together with its trigger date, as the case "another trigger date
// is another key" shows; status and delivery date are the values stored against that key.
DeliveryRecord delivery(const char* name, double trigger, DeliveryStatus status, double deliveredAt)
{
    return DeliveryRecord(meeting(name), Date(trigger), status, Date(deliveredAt));
}

// A pending record of an alert offered once more after the program ended before showing it.
DeliveryRecord reoffered(const char* name, double trigger, double deliveredAt)
{
    // The trailing `true` is the mark that the cases check: it survives a later pending write of
    // the same key, and confirming the key drops it.
    return DeliveryRecord(meeting(name), Date(trigger), DeliveryStatus::pending, Date(deliveredAt), true);
}

// The key form taken by confirmDeliveries and removePendingDeliveries. It matches a record only
// when both the meeting and the exact trigger date are equal.
DeliveryKey keyOf(const char* name, double trigger)
{
    return DeliveryKey(meeting(name), Date(trigger));
}

// The creation date defaults to 0 because only the migration tie-break cases, which compare
// snoozes with equal end dates, depend on it.
SnoozeRecord snoozeOf(const char* name, double until, double createdAt = 0)
{
    return SnoozeRecord(meeting(name), Date(until), Date(createdAt));
}

using Records = QList<DeliveryRecord>;
using Snoozes = QList<SnoozeRecord>;

class DeliveryStoreTest : public ::testing::Test {
protected:
    InMemoryPreferenceStore defaults;
    // Write count taken right after construction, so writes made while the store loads are never
    // charged to the change under test.
    int writesBefore = 0;

    // Order matters: seed, then construct, then take the baseline. Calling this again in a loop
    // reseeds the same key and resets the baseline, so each case starts fresh.
    std::unique_ptr<DeliveryStore> storeWith(const Records& records, const Snoozes& snoozes = {})
    {
        defaults.seed(key, envelope(3, DeliveryState{records, snoozes}.toJson()));
        auto store = std::make_unique<DeliveryStore>(defaults, key);
        writesBefore = defaults.writeCount();
        return store;
    }
    // Counts only writes that succeeded; the failed-write test expects 1 here after four refused
    // attempts and one success.
    int writes() const { return defaults.writeCount() - writesBefore; }
    // Dereferences the stored bytes, so call it only once something is stored. It also asserts
    // that the envelope carries schema version 3 before decoding the payload.
    DeliveryState stored() const
    {
        const QJsonObject envelope = jsonObjectOf(*defaults.data(key));
        EXPECT_EQ(envelope.value(QStringLiteral("schemaVersion")), QJsonValue(3));
        return DeliveryState::fromJson(envelope.value(QStringLiteral("payload")));
    }
};

// One table row: a label printed on failure, the seeded records, the change to apply, the records
// expected both in memory and in the file, and the exact number of writes.
struct RecordCase {
    const char* name;
    Records before;
    std::function<void(DeliveryStore&)> change;
    Records after;
    int writes;
};

// Each delivery change with the records before and after it and how many writes it made.
const RecordCase deliveryChanges[] = {
    {"pending for a confirmed key: nothing",
     {delivery("a", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("a", 10, pending, 5)}); },
     {delivery("a", 10, confirmed, 1)},
     0},
    {"pending in the middle moves to the end",
     {delivery("a", 10, pending, 1), delivery("b", 10, pending, 1), delivery("c", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("b", 10, pending, 1)}); },
     {delivery("a", 10, pending, 1), delivery("c", 10, confirmed, 1), delivery("b", 10, pending, 1)},
     1},
    {"pending already last with equal fields: nothing",
     {delivery("a", 10, confirmed, 1), delivery("b", 10, pending, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("b", 10, pending, 1)}); },
     {delivery("a", 10, confirmed, 1), delivery("b", 10, pending, 1)},
     0},
    {"two of one key in one call: the later stays",
     {},
     [](DeliveryStore& s) {
         // Both records share key ("a", 10); the one given later, delivered at 2, is the one kept,
         // and a single write covers the call.
         s.recordPendingDeliveries({delivery("a", 10, pending, 1), delivery("a", 10, pending, 2)});
     },
     {delivery("a", 10, pending, 2)},
     1},
    {"a confirmed record given is stored pending",
     {},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("a", 10, confirmed, 3)}); },
     {delivery("a", 10, pending, 3)},
     1},
    {"another trigger date is another key",
     {delivery("a", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("a", 20, pending, 3)}); },
     {delivery("a", 10, confirmed, 1), delivery("a", 20, pending, 3)},
     1},
    {"no pending records: nothing",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({}); },
     {delivery("a", 10, pending, 1)},
     0},
    {"a re-offered record is stored marked",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({reoffered("a", 10, 5)}); },
     {reoffered("a", 10, 5)},
     1},
    {"a re-offered key stays marked when written pending again",
     {reoffered("a", 10, 1), delivery("b", 10, pending, 1)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("a", 10, pending, 5)}); },
     {delivery("b", 10, pending, 1), reoffered("a", 10, 5)},
     1},
    {"a handed key stays marked when written pending again",
     {DeliveryRecord(meeting("a"), Date(10), pending, Date(1), false, true)},
     [](DeliveryStore& s) { s.recordPendingDeliveries({delivery("a", 10, pending, 5)}); },
     {DeliveryRecord(meeting("a"), Date(10), pending, Date(5), false, true)},
     1},
    {"confirming a re-offered record drops the mark",
     {reoffered("a", 10, 1)},
     [](DeliveryStore& s) { s.confirmDeliveries({keyOf("a", 10)}, Date(50)); },
     {delivery("a", 10, confirmed, 50)},
     1},

    {"confirming a key listed twice changes it once",
     {delivery("x", 10, confirmed, 1), delivery("a", 10, pending, 1), delivery("y", 10, pending, 1)},
     [](DeliveryStore& s) {
         // The repeated key is confirmed once, with one write, and "a" keeps its place between "x"
         // and "y". confirmDelivery of a single key instead moves the record to the end, as a
         // later case shows.
         s.confirmDeliveries({keyOf("a", 10), keyOf("a", 10)}, Date(50));
     },
     {delivery("x", 10, confirmed, 1), delivery("a", 10, confirmed, 50), delivery("y", 10, pending, 1)},
     1},
    {"confirming keeps a confirmed date",
     {delivery("a", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.confirmDeliveries({keyOf("a", 10)}, Date(50)); },
     {delivery("a", 10, confirmed, 1)},
     0},
    {"confirming touches only the first record of a key",
     {delivery("a", 10, pending, 1), delivery("a", 10, pending, 2)},
     [](DeliveryStore& s) { s.confirmDeliveries({keyOf("a", 10)}, Date(50)); },
     {delivery("a", 10, confirmed, 50), delivery("a", 10, pending, 2)},
     1},
    {"confirming a key without a record appends one",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.confirmDeliveries({keyOf("b", 10)}, Date(50)); },
     {delivery("a", 10, pending, 1), delivery("b", 10, confirmed, 50)},
     1},
    {"confirming no keys: nothing", {}, [](DeliveryStore& s) { s.confirmDeliveries({}, Date(50)); }, {}, 0},

    {"removing pending never removes a confirmed record",
     {delivery("a", 10, confirmed, 1), delivery("b", 10, pending, 1), delivery("c", 10, pending, 1)},
     [](DeliveryStore& s) {
         // Only "b" goes, because "a" is confirmed; "c" is not listed. One write covers the call
         // because something was removed.
         s.removePendingDeliveries({keyOf("a", 10), keyOf("b", 10)});
     },
     {delivery("a", 10, confirmed, 1), delivery("c", 10, pending, 1)},
     1},
    {"removing pending of confirmed keys only: nothing",
     {delivery("a", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.removePendingDeliveries({keyOf("a", 10)}); },
     {delivery("a", 10, confirmed, 1)},
     0},
    {"removing no keys: nothing",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.removePendingDeliveries({}); },
     {delivery("a", 10, pending, 1)},
     0},

    {"confirming one confirmed key: nothing",
     {delivery("a", 10, confirmed, 1)},
     [](DeliveryStore& s) { s.confirmDelivery(meeting("a"), Date(10), Date(50)); },
     {delivery("a", 10, confirmed, 1)},
     0},
    {"confirming one pending key moves it to the end",
     {delivery("a", 10, pending, 1), delivery("b", 10, pending, 1)},
     [](DeliveryStore& s) { s.confirmDelivery(meeting("a"), Date(10), Date(50)); },
     {delivery("b", 10, pending, 1), delivery("a", 10, confirmed, 50)},
     1},

    {"removing everything of no identity: nothing",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.removeAll({}); },
     {delivery("a", 10, pending, 1)},
     0},
    {"removing everything of identities with nothing stored: nothing",
     {delivery("a", 10, pending, 1)},
     [](DeliveryStore& s) { s.removeAll({meeting("z")}); },
     {delivery("a", 10, pending, 1)},
     0},
    {"removing everything of an identity",
     {delivery("a", 10, pending, 1), delivery("b", 10, confirmed, 1), delivery("a", 20, confirmed, 1)},
     [](DeliveryStore& s) { s.removeAll({meeting("a")}); },
     {delivery("b", 10, confirmed, 1)},
     1},

    {"pruning keeps a record delivered exactly at the limit",
     {delivery("a", 10, confirmed, 99), delivery("b", 10, confirmed, 100), delivery("c", 1, pending, 101)},
     [](DeliveryStore& s) { s.prune(Date(100), Date(0)); },
     {delivery("b", 10, confirmed, 100), delivery("c", 1, pending, 101)},
     1},
    {"pruning writes even when nothing goes",
     {delivery("a", 10, confirmed, 500)},
     [](DeliveryStore& s) { s.prune(Date(100), Date(0)); },
     {delivery("a", 10, confirmed, 500)},
     1},
};

} // namespace

// The prune rows show that the delivery limit is checked against the delivery date and not the
// trigger. With limit 100, a record delivered at 99 is dropped, one at 100 is kept, and "c" with
// trigger 1 but delivered at 101 is kept.
TEST_F(DeliveryStoreTest, DeliveryChangesFollowTheirOwnWriteRules)
{
    for (const auto& c : deliveryChanges) {
        // Each case gets its own store over the reseeded key, so no state carries over from the
        // previous row.
        const auto store = storeWith(c.before);
        c.change(*store);
        EXPECT_EQ(store->records(), c.after) << c.name;
        EXPECT_EQ(writes(), c.writes) << c.name;
        // With no write expected, the file still holds the seeded envelope, so only the in-memory
        // list is checked.
        if (c.writes > 0) {
            EXPECT_EQ(stored().records, c.after) << c.name;
        }
    }
}

// Answered from the loaded records. A different trigger (11 instead of 10) is another key, and a
// pending record does not count as confirmed.
TEST_F(DeliveryStoreTest, ConfirmationIsAnsweredFromMemory)
{
    const auto store = storeWith({delivery("a", 10, confirmed, 1), delivery("b", 10, pending, 1)});
    EXPECT_TRUE(store->isConfirmed(meeting("a"), Date(10)));
    EXPECT_FALSE(store->isConfirmed(meeting("a"), Date(11)));
    EXPECT_FALSE(store->isConfirmed(meeting("b"), Date(10)));
}

// Snoozes are keyed by meeting alone. Empty lists cause no write, but setting a value equal to the
// stored one or removing an absent meeting each write once. The equal set still moves "a" behind
// "b".
TEST_F(DeliveryStoreTest, SnoozeChangesWriteUnlessGivenNothing)
{
    const auto store = storeWith({}, {snoozeOf("a", 100, 1), snoozeOf("b", 200, 1)});
    EXPECT_EQ(store->snooze(meeting("b")), snoozeOf("b", 200, 1));
    EXPECT_EQ(store->snooze(meeting("z")), std::nullopt);

    store->setSnoozes({});
    store->removeSnoozes({});
    EXPECT_EQ(writes(), 0);

    // Equal to what is stored, or removing nothing: written all the same.
    store->setSnooze(snoozeOf("a", 100, 1));
    EXPECT_EQ(store->snoozes(), (Snoozes{snoozeOf("b", 200, 1), snoozeOf("a", 100, 1)}));
    store->removeSnooze(meeting("z"));
    EXPECT_EQ(writes(), 2);

    // Input [b300, c400, b350] leaves "a" in place, appends "c", and keeps only the later "b"
    // (350, created at 3), placed after "c". Writes reach 4: the two earlier ones plus this set
    // and the following remove.
    store->setSnoozes({snoozeOf("b", 300, 2), snoozeOf("c", 400, 2), snoozeOf("b", 350, 3)});
    EXPECT_EQ(store->snoozes(), (Snoozes{snoozeOf("a", 100, 1), snoozeOf("c", 400, 2), snoozeOf("b", 350, 3)}));
    store->removeSnoozes({meeting("a"), meeting("c")});
    EXPECT_EQ(store->snoozes(), Snoozes{snoozeOf("b", 350, 3)});
    EXPECT_EQ(stored().snoozes, Snoozes{snoozeOf("b", 350, 3)});
    EXPECT_EQ(writes(), 4);
}

// The second prune limit applies to snooze end dates: the snooze ending at 99 is dropped and those
// ending at 100 and 101 are kept. Delivery limit 0 leaves the record delivered at 1.
TEST_F(DeliveryStoreTest, PruningDropsSnoozesThatEndedBeforeTheLimit)
{
    const auto store =
        storeWith({delivery("a", 10, confirmed, 1)}, {snoozeOf("a", 99), snoozeOf("b", 100), snoozeOf("c", 101)});
    store->prune(Date(0), Date(100));
    EXPECT_EQ(store->snoozes(), (Snoozes{snoozeOf("b", 100), snoozeOf("c", 101)}));
    EXPECT_EQ(store->records(), Records{delivery("a", 10, confirmed, 1)});
}

// With nothing seeded, the read state is absent and constructing writes nothing. The first prune
// writes an envelope with empty "records" and "snoozes" arrays and moves the state to loaded at
// version 3.
TEST_F(DeliveryStoreTest, TheFirstPruneOfAnAbsentStoreWritesTheEnvelope)
{
    DeliveryStore store(defaults, key);
    EXPECT_EQ(store.readState(), PersistenceReadState::absent());
    EXPECT_EQ(defaults.writeCount(), 0);
    store.prune(Date(0), Date(0));
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(jsonObjectOf(*defaults.data(key)),
              jsonObjectOf(envelope(3, QJsonObject{{"records", QJsonArray()}, {"snoozes", QJsonArray()}})));
}

namespace {

// Two spellings of one meeting that a migration joins: the first had no source recorded, the
// second no fingerprint; both become the identity with both.
const MeetingIdentity withoutSource(QString(), QStringLiteral("cal"), QStringLiteral("external:m"), Date(1000));
// The same meeting as withoutSource, but with the source filled in; neither one carries a
// fingerprint.
const MeetingIdentity withoutFingerprint(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("external:m"),
                                         Date(1000));
// The target of both spellings. It differs from withoutFingerprint only in the fingerprint and the
// arguments that follow it.
const MeetingIdentity
    joined(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("external:m"), Date(1000), std::nullopt,
           CalendarFingerprint(CalendarSourceKind::calDAV, QStringLiteral("Server"), QStringLiteral("Team")), false);
// Both entries point at one target, so a record or snooze stored under each spelling ends up with
// the same key and must be merged.
const QList<CalendarIdentityMigration> joining{CalendarIdentityMigration(withoutSource, joined),
                                               CalendarIdentityMigration(withoutFingerprint, joined)};

// The trigger is fixed at 10, so records that differ only in identity fall onto one key once their
// identities are joined.
DeliveryRecord deliveryOf(const MeetingIdentity& identity, DeliveryStatus status, double deliveredAt)
{
    return DeliveryRecord(identity, Date(10), status, Date(deliveredAt));
}

SnoozeRecord snoozeOf(const MeetingIdentity& identity, double until, double createdAt)
{
    return SnoozeRecord(identity, Date(until), Date(createdAt));
}

} // namespace

// A confirmed record beats a pending one whatever the delivery dates. Between equal statuses the
// later delivery date wins; in the last row, 5 beats 2 even though it is listed first.
TEST_F(DeliveryStoreTest, MigrationsMergeDuplicatesByTheWinnerRules)
{
    const DeliveryRecord other = delivery("other", 10, pending, 1);
    struct Case {
        const char* name;
        DeliveryRecord first;
        DeliveryRecord second;
        DeliveryRecord winner;
    };
    const Case recordCases[] = {
        {"confirmed beats an earlier pending with a later date", deliveryOf(withoutSource, pending, 9),
         deliveryOf(withoutFingerprint, confirmed, 1), deliveryOf(joined, confirmed, 1)},
        {"a later pending does not beat confirmed", deliveryOf(withoutSource, confirmed, 1),
         deliveryOf(withoutFingerprint, pending, 9), deliveryOf(joined, confirmed, 1)},
        {"of two confirmed the later delivery wins", deliveryOf(withoutSource, confirmed, 1),
         deliveryOf(withoutFingerprint, confirmed, 3), deliveryOf(joined, confirmed, 3)},
        {"of two pending the later delivery wins", deliveryOf(withoutSource, pending, 5),
         deliveryOf(withoutFingerprint, pending, 2), deliveryOf(joined, pending, 5)},
    };
    for (const auto& c : recordCases) {
        // The two spellings sit at positions 0 and 2 around an unrelated record. After merging,
        // the winner takes position 0 and "other" follows.
        const auto store = storeWith({c.first, other, c.second});
        store->migrateIdentities(joining);
        // The winner stands where its key first appeared.
        EXPECT_EQ(store->records(), (Records{c.winner, other})) << c.name;
        EXPECT_EQ(writes(), 1) << c.name;
    }

    struct SnoozeCase {
        const char* name;
        SnoozeRecord first;
        SnoozeRecord second;
        SnoozeRecord winner;
    };
    // For snoozes, the later end wins. Only on equal ends does the later creation date decide, and
    // it does so whichever spelling comes first.
    const SnoozeCase snoozeCases[] = {
        {"the later end wins", snoozeOf(withoutSource, 200, 9), snoozeOf(withoutFingerprint, 300, 1),
         snoozeOf(joined, 300, 1)},
        {"an earlier end loses whatever its creation", snoozeOf(withoutSource, 300, 1),
         snoozeOf(withoutFingerprint, 200, 9), snoozeOf(joined, 300, 1)},
        {"on equal ends the later creation wins", snoozeOf(withoutSource, 300, 5), snoozeOf(withoutFingerprint, 300, 7),
         snoozeOf(joined, 300, 7)},
        {"on equal ends an earlier creation loses", snoozeOf(withoutSource, 300, 7),
         snoozeOf(withoutFingerprint, 300, 5), snoozeOf(joined, 300, 7)},
    };
    for (const auto& c : snoozeCases) {
        // "other" is created at 0 and is untouched by the migration. It ends up after the winner,
        // which again takes the first key's position.
        const auto store = storeWith({}, {c.first, snoozeOf("other", 1), c.second});
        store->migrateIdentities(joining);
        EXPECT_EQ(store->snoozes(), (Snoozes{c.winner, snoozeOf("other", 1)})) << c.name;
        EXPECT_EQ(stored().snoozes, (Snoozes{c.winner, snoozeOf("other", 1)})) << c.name;
    }
}

TEST_F(DeliveryStoreTest, MigrationsWriteOnlyWhenTheMergedListsChanged)
{
    // None of these identities appear in the migration map and nothing is duplicated, so neither
    // call writes.
    const auto store = storeWith({delivery("a", 10, pending, 1)}, {snoozeOf("a", 5)});
    store->migrateIdentities({});
    store->migrateIdentities(joining);
    EXPECT_EQ(writes(), 0);

    // Duplicates already stored are merged by any migration that is applied.
    const auto duplicated = storeWith({delivery("a", 10, pending, 1), delivery("a", 10, confirmed, 1)});
    duplicated->migrateIdentities(joining);
    EXPECT_EQ(duplicated->records(), Records{delivery("a", 10, confirmed, 1)});
    EXPECT_EQ(writes(), 1);
}

// Each stored identity is mapped once by its own entry. withoutSource becomes withoutFingerprint
// and withoutFingerprint becomes joined, so the two records stay distinct instead of collapsing.
TEST_F(DeliveryStoreTest, AMigrationMapIsAppliedOnceWithoutFollowingChains)
{
    // withoutSource -> withoutFingerprint and withoutFingerprint -> joined: each entry moves one
    // step, so nothing is merged.
    const QList<CalendarIdentityMigration> chain{CalendarIdentityMigration(withoutSource, withoutFingerprint),
                                                 CalendarIdentityMigration(withoutFingerprint, joined)};
    const auto store = storeWith({deliveryOf(withoutSource, confirmed, 1), deliveryOf(withoutFingerprint, pending, 2)},
                                 {snoozeOf(withoutSource, 300, 1), snoozeOf(withoutFingerprint, 200, 1)});
    // Records and snoozes change together under one write, and the decoded file matches both
    // lists.
    store->migrateIdentities(chain);
    const Records records{deliveryOf(withoutFingerprint, confirmed, 1), deliveryOf(joined, pending, 2)};
    const Snoozes snoozes{snoozeOf(withoutFingerprint, 300, 1), snoozeOf(joined, 200, 1)};
    EXPECT_EQ(store->records(), records);
    EXPECT_EQ(store->snoozes(), snoozes);
    EXPECT_EQ(stored(), (DeliveryState{records, snoozes}));
    EXPECT_EQ(writes(), 1);
}

TEST_F(DeliveryStoreTest, MigrationsAreRefusedWholeAndChangeNothing)
{
    // Seeded with the withoutSource spelling, which the first entry of joining would otherwise
    // rename.
    const auto store = storeWith({deliveryOf(withoutSource, pending, 1)}, {snoozeOf(withoutSource, 5, 1)});
    // A local series cannot follow into another calendar.
    const CalendarIdentityMigration invalid(
        meeting("a"),
        MeetingIdentity(QStringLiteral("src"), QStringLiteral("elsewhere"), QStringLiteral("local:a"), Date(1000)));
    // The valid first entry is refused along with the invalid one: the whole list is rejected.
    EXPECT_EQ(storeErrorOf([&] {
                  store->migrateIdentities({joining.first(), invalid});
              }),
              PersistenceStoreError::invalidIdentityMigration());
    EXPECT_EQ(
        storeErrorOf([&] {
            // withoutSource would map both to joined and to withoutFingerprint, which is reported
            // as a conflict.
            store->migrateIdentities({joining.first(), CalendarIdentityMigration(withoutSource, withoutFingerprint)});
        }),
        PersistenceStoreError::conflictingIdentityMigration());
    // After both refusals, memory still holds the original spelling and nothing was written.
    EXPECT_EQ(store->records(), Records{deliveryOf(withoutSource, pending, 1)});
    EXPECT_EQ(store->snoozes(), Snoozes{snoozeOf(withoutSource, 5, 1)});
    EXPECT_EQ(writes(), 0);
}

// Reads on unreadable data answer as if nothing were stored. Every change, including empty ones
// and an invalid migration, reports recoveryRequired with the read failure rather than its own
// error, so that check comes first.
TEST_F(DeliveryStoreTest, UnreadableDataRefusesEveryChangeFirstAndIsKeptUntilRecovered)
{
    // "records" without "snoozes" does not decode.
    const QByteArray unreadable = envelope(3, QJsonObject{{"records", QJsonArray()}});
    defaults.seed(key, unreadable);
    DeliveryStore store(defaults, key);
    const auto failure = PersistenceReadFailure::invalidPayload();
    EXPECT_EQ(store.readState(), PersistenceReadState::unreadable(failure));
    EXPECT_FALSE(store.isConfirmed(meeting("a"), Date(10)));
    EXPECT_EQ(store.snooze(meeting("a")), std::nullopt);

    const CalendarIdentityMigration invalid(
        meeting("a"),
        MeetingIdentity(QStringLiteral("src"), QStringLiteral("elsewhere"), QStringLiteral("local:a"), Date(1000)));
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"record pending", [&] { store.recordPendingDeliveries({delivery("a", 10, pending, 1)}); }},
        {"record no pending", [&] { store.recordPendingDeliveries({}); }},
        {"confirm", [&] { store.confirmDeliveries({keyOf("a", 10)}, Date(1)); }},
        {"confirm no keys", [&] { store.confirmDeliveries({}, Date(1)); }},
        {"remove pending", [&] { store.removePendingDeliveries({}); }},
        {"confirm one", [&] { store.confirmDelivery(meeting("a"), Date(10), Date(1)); }},
        {"set snooze", [&] { store.setSnooze(snoozeOf("a", 1)); }},
        {"set no snoozes", [&] { store.setSnoozes({}); }},
        {"remove snooze", [&] { store.removeSnooze(meeting("a")); }},
        {"remove no snoozes", [&] { store.removeSnoozes({}); }},
        {"remove all of nothing", [&] { store.removeAll({}); }},
        {"migrate nothing", [&] { store.migrateIdentities({}); }},
        {"migrate invalid", [&] { store.migrateIdentities({invalid}); }},
        {"prune", [&] { store.prune(Date(0), Date(0)); }},
    };
    for (const auto& [name, change] : changes)
        EXPECT_EQ(storeErrorOf(change), PersistenceStoreError::recoveryRequired(failure)) << name;
    // The unreadable bytes stay exactly as seeded, and no write is attempted until recovery.
    EXPECT_EQ(defaults.data(key), unreadable);
    EXPECT_EQ(defaults.writeCount(), 0);

    // Recovery replaces the data with an empty version-3 state in one write. A second call is
    // refused with recoveryNotRequired and does not write, leaving the count at 1.
    store.recoverUnreadableData();
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(3));
    EXPECT_EQ(stored(), DeliveryState{});
    EXPECT_EQ(storeErrorOf([&] { store.recoverUnreadableData(); }), PersistenceStoreError::recoveryNotRequired());
    EXPECT_EQ(defaults.writeCount(), 1);
}

TEST_F(DeliveryStoreTest, OlderVersionsAreRewrittenWithTheStatusSpelledOut)
{
    // Each version gets its own preference store, so the expected single write is counted per
    // version.
    for (const qint64 version : {1, 2}) {
        InMemoryPreferenceStore old;
        QJsonObject written = delivery("a", 10, confirmed, 1).toJson();
        // Version 1 and 2 records without a status field decode as confirmed. The store rewrites
        // them once at construction as version 3 with the status written out.
        written.remove(QStringLiteral("status"));
        old.seed(key, envelope(version, QJsonObject{{"records", QJsonArray{written}}, {"snoozes", QJsonArray()}}));
        const DeliveryStore store(old, key);
        EXPECT_EQ(store.readState(), PersistenceReadState::loaded(3)) << version;
        EXPECT_EQ(store.records(), Records{delivery("a", 10, confirmed, 1)}) << version;
        const QJsonObject rewritten = jsonObjectOf(*old.data(key));
        EXPECT_EQ(rewritten.value(QStringLiteral("schemaVersion")), QJsonValue(3));
        EXPECT_EQ(rewritten[QStringLiteral("payload")][QStringLiteral("records")][0][QStringLiteral("status")],
                  QJsonValue(QStringLiteral("confirmed")));
        EXPECT_EQ(old.writeCount(), 1);
    }

    // When the upgrade rewrite is refused, the store still loads the older data and reports loaded
    // at version 2, and the file keeps the version-2 bytes untouched.
    InMemoryPreferenceStore failing;
    const QByteArray version2 = envelope(2, DeliveryState{{delivery("a", 10, pending, 1)}, {}}.toJson());
    failing.seed(key, version2);
    failing.failNextWrites();
    const DeliveryStore kept(failing, key);
    EXPECT_EQ(kept.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(kept.records(), Records{delivery("a", 10, pending, 1)});
    EXPECT_EQ(failing.data(key), version2);
}

TEST_F(DeliveryStoreTest, AChangeTheFileCannotTakeWaitsInMemoryAndIsWrittenLater)
{
    const auto store = storeWith({delivery("a", 10, pending, 1)}, {snoozeOf("a", 5)});
    const QByteArray before = *defaults.data(key);
    // Four refused writes: one for each of the three changes, then one for the first retry below.
    defaults.failNextWrites(4);
    store->confirmDeliveries({keyOf("a", 10)}, Date(9));
    store->setSnooze(snoozeOf("b", 7));
    // Delivery limit 1 keeps "a", delivered at 9. Snooze limit 6 drops "a" (ending at 5) and keeps
    // "b" (ending at 7).
    store->prune(Date(1), Date(6));
    const Records records{delivery("a", 10, confirmed, 9)};
    const Snoozes snoozes{snoozeOf("b", 7)};
    // Memory is what the program goes by at once; the file keeps what it held.
    EXPECT_EQ(store->records(), records);
    EXPECT_EQ(store->snoozes(), snoozes);
    EXPECT_TRUE(store->isConfirmed(meeting("a"), Date(10)));
    EXPECT_EQ(defaults.data(key), before);
    EXPECT_TRUE(store->hasUnwrittenChanges());

    // While the file still refuses, the change waits on.
    EXPECT_EQ(storeErrorOf([&] { store->writeUnwrittenChanges(); }), PersistenceStoreError::writeFailed());
    EXPECT_TRUE(store->hasUnwrittenChanges());
    store->writeUnwrittenChanges();
    EXPECT_FALSE(store->hasUnwrittenChanges());
    EXPECT_EQ(stored().records, records);
    EXPECT_EQ(stored().snoozes, snoozes);
    EXPECT_EQ(writes(), 1);
    // Nothing waits: nothing is written again.
    store->writeUnwrittenChanges();
    EXPECT_EQ(writes(), 1);
}

TEST_F(DeliveryStoreTest, AWrittenChangeCarriesTheOnesThatWaitedSoNoOlderStateLandsLater)
{
    const auto store = storeWith({delivery("a", 10, pending, 1)});
    defaults.failNextWrites(1);
    // This confirm's write is refused. The next change writes the whole current state, so the file
    // gets the confirm and the new record together and nothing is left waiting.
    store->confirmDeliveries({keyOf("a", 10)}, Date(9));
    store->recordPendingDeliveries({delivery("b", 20, pending, 2)});
    const Records both{delivery("a", 10, confirmed, 9), delivery("b", 20, pending, 2)};
    EXPECT_EQ(stored().records, both);
    EXPECT_FALSE(store->hasUnwrittenChanges());

    // A prune that changes nothing stores the newest value, not the last one written.
    defaults.failNextWrites(1);
    store->removePendingDeliveries({keyOf("b", 20)});
    // A prune that removes nothing still writes. It writes the newest memory, without "b", not the
    // state of the last successful write.
    store->prune(Date(0), Date(0));
    EXPECT_EQ(stored().records, Records{delivery("a", 10, confirmed, 9)});
    EXPECT_FALSE(store->hasUnwrittenChanges());
}

TEST_F(DeliveryStoreTest, AChangeThatCannotBeEncodedChangesNothing)
{
    const auto store = storeWith({delivery("a", 10, pending, 1)});
    const QByteArray before = *defaults.data(key);
    EXPECT_EQ(storeErrorOf([&] {
                  // An infinite trigger date cannot be encoded. The call fails with
                  // encodingFailed, and the change is dropped from memory too, so no unwritten
                  // change remains.
                  store->recordPendingDeliveries({delivery("b", std::numeric_limits<double>::infinity(), pending, 1)});
              }),
              PersistenceStoreError::encodingFailed());
    EXPECT_EQ(store->records(), Records{delivery("a", 10, pending, 1)});
    EXPECT_EQ(defaults.data(key), before);
    EXPECT_FALSE(store->hasUnwrittenChanges());
}

TEST_F(DeliveryStoreTest, EveryWriteStoresTheEnvelopeAsTheEncoderWritesItWhole)
{
    // Texts the encoder escapes or writes as they stand, and dates of every shape.
    const MeetingIdentity unusual(
        QStringLiteral("src \"quoted\" \\ back"), QStringLiteral("cal\n\t\u0001é"), QStringLiteral("series 🙂 日本"),
        Date(-12.5), Date(1e12 + 0.25),
        CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("Work ✓"), QStringLiteral("Ex\u00e1mple")), true);
    const auto store = storeWith({delivery("a", 10, confirmed, 1), delivery("b", 20, pending, 2)}, {snoozeOf("a", 5)});
    // Compares the stored bytes after each step with the encoder's output for a version-3 envelope
    // of the current memory, so every write must carry the full state.
    const auto expectWhole = [&](const char* step) {
        const DeliveryState state{store->records(), store->snoozes()};
        EXPECT_EQ(*defaults.data(key), json::toBytes(VersionedDefaults::Envelope<DeliveryState>{3, state}.toJson()))
            << step;
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"record", [&] { store->recordPendingDeliveries({DeliveryRecord(unusual, Date(0.1), pending, Date(3))}); }},
        {"confirm",
         [&] {
             // Confirms the unusual record's key and appends a new confirmed "c", both delivered
             // at one third.
             store->confirmDeliveries({DeliveryKey(unusual, Date(0.1)), keyOf("c", 30)}, Date(1.0 / 3));
         }},
        {"snooze", [&] { store->setSnooze(SnoozeRecord(unusual, Date(123456789.125), Date(-0.0))); }},
        {"prune nothing", [&] { store->prune(Date(-100), Date(-100)); }},
        {"remove pending", [&] { store->removePendingDeliveries({keyOf("b", 20)}); }},
        {"confirm one", [&] { store->confirmDelivery(meeting("d"), Date(40), Date(4)); }},
        {"remove snooze", [&] { store->removeSnooze(meeting("a")); }},
        {"prune", [&] { store->prune(Date(0.5), Date(0)); }},
        {"remove all", [&] { store->removeAll({meeting("d")}); }},
    };
    // The final prune (records limit 0.5) drops the unusual record and "c", both delivered at one
    // third, and removing "d" leaves only "a". The unusual snooze outlives snooze limit 0, so one
    // snooze remains.
    for (const auto& [name, step] : steps) {
        step();
        expectWhole(name);
    }
    EXPECT_EQ(store->records(), Records{delivery("a", 10, confirmed, 1)});
    EXPECT_EQ(store->snoozes().size(), 1);
}
