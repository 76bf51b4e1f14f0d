/*
 * Exercises ExclusionStore over an in-memory preference store. Adding reuses a matching record of
 * the same scope instead of duplicating it, coverage follows scope, and removals and migrations
 * write only where these tests say they do. An unreadable list blocks every change until it is
 * recovered. The fixture seeds a versioned envelope under one key, builds the store, and only then
 * records the write count, so writes() counts just what the test itself causes. storedRecords
 * reads back the payload actually persisted, so the tests can compare memory against storage.
 */
#include "records/ExclusionStore.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QString key = QStringLiteral("Vigilet.exclusions");

// A negative scheduled start means none. The defaults put each occurrence in cal-1, source src-1
// and a local series, so a test varies only the piece it names.
MeetingIdentity occurrence(double start, double scheduled = -1, const char* calendar = "cal-1",
                           const char* source = "src-1", const char* series = "local:weekly")
{
    return MeetingIdentity(QString::fromUtf8(source), QString::fromUtf8(calendar), QString::fromUtf8(series),
                           Date(start), scheduled < 0 ? std::nullopt : std::optional(Date(scheduled)));
}

// Every stored record is created at Date(50). A reused record is recognisable because it keeps 50
// rather than the date passed to addExclusion.
ExclusionRecord stored(const char* uuid, const MeetingIdentity& identity, ExclusionScope scope,
                       std::optional<QString> eventTitle = std::nullopt,
                       std::optional<QString> calendarTitle = std::nullopt)
{
    return ExclusionRecord(QUuid::fromString(QString::fromUtf8(uuid)), identity, scope, Date(50), std::move(eventTitle),
                           std::move(calendarTitle));
}

const char* const firstId = "11111111-1111-4111-8111-111111111111";
const char* const secondId = "22222222-2222-4222-8222-222222222222";

class ExclusionStoreTest : public ::testing::Test {
protected:
    InMemoryPreferenceStore defaults;

    // The envelope is seeded before construction because the store reports its read state from
    // what it found at construction. The version defaults to 2, the version a loaded store
    // reports.
    std::unique_ptr<ExclusionStore> storeWith(const QList<ExclusionRecord>& records, qint64 version = 2)
    {
        defaults.seed(key, envelope(version, json::encode(records)));
        auto store = std::make_unique<ExclusionStore>(defaults, key);
        // The baseline is taken after construction, so a rewrite made while loading an older
        // version is not counted by writes().
        writesBefore = defaults.writeCount();
        return store;
    }
    int writes() const { return defaults.writeCount() - writesBefore; }
    QList<ExclusionRecord> storedRecords() const
    {
        // This unwraps the envelope's "payload" field. It dereferences data(key), so call it only
        // once something is stored.
        return json::decode<QList<ExclusionRecord>>(jsonObjectOf(*defaults.data(key)).value(QStringLiteral("payload")));
    }

    int writesBefore = 0;
};

} // namespace

TEST_F(ExclusionStoreTest, ExcludingTheSameOccurrenceTwiceGivesOneRecordAndOneWrite)
{
    ExclusionStore store(defaults, key);
    // A key that was never written reads as absent, not as unreadable.
    EXPECT_EQ(store.readState(), PersistenceReadState::absent());
    const ExclusionRecord first = store.addExclusion(occurrence(100), ExclusionScope::occurrence, Date(10));
    // Moved since: the occurrence start still names it.
    const ExclusionRecord second = store.addExclusion(occurrence(100, 160), ExclusionScope::occurrence, Date(20));

    EXPECT_EQ(second, first);
    EXPECT_EQ(first.identity, occurrence(100));
    EXPECT_EQ(first.createdAt, Date(10));
    EXPECT_FALSE(first.id.isNull());
    // Counted absolutely here, because this store was built without the fixture's baseline.
    EXPECT_EQ(defaults.writeCount(), 1);
    EXPECT_EQ(store.records(), QList<ExclusionRecord>{first});
    EXPECT_EQ(storedRecords(), QList<ExclusionRecord>{first});
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
}

TEST_F(ExclusionStoreTest, AnExclusionOfTheOtherScopeIsNeverReused)
{
    // The stored record is occurrence-scoped, so a series-scoped add for the same meeting appends
    // a new record after it.
    const auto store = storeWith({stored(firstId, occurrence(100), ExclusionScope::occurrence)});
    const ExclusionRecord series = store->addExclusion(occurrence(100), ExclusionScope::series, Date(10));
    EXPECT_EQ(series.scope, ExclusionScope::series);
    EXPECT_EQ(store->records(),
              (QList<ExclusionRecord>{stored(firstId, occurrence(100), ExclusionScope::occurrence), series}));
    EXPECT_EQ(writes(), 1);

    // And a series exclusion does not stand in for an occurrence one of the same meeting.
    const auto other = storeWith({stored(firstId, occurrence(100), ExclusionScope::series)});
    // The stored series record would cover occurrence 300, yet an occurrence-scoped add still
    // makes its own record with a new id.
    EXPECT_NE(other->addExclusion(occurrence(300), ExclusionScope::occurrence, Date(10)).id,
              QUuid::fromString(QString::fromUtf8(firstId)));
    EXPECT_EQ(other->records().size(), 2);
}

// `after` sits in cal-2 with a local series, so it never matches meetings in cal-1. Only
// `untitled` can be found.
TEST_F(ExclusionStoreTest, GivenTitlesUpdateTheFoundRecordInPlace)
{
    const ExclusionRecord untitled = stored(firstId, occurrence(100), ExclusionScope::series);
    const ExclusionRecord after = stored(secondId, occurrence(100, -1, "cal-2"), ExclusionScope::series);
    const auto store = storeWith({untitled, after});

    // Series scope lets occurrence 700, scheduled at 720, find the record stored at 100. This
    // overload takes the event title, then the calendar title, then the date.
    const ExclusionRecord titled = store->addExclusion(occurrence(700, 720), ExclusionScope::series,
                                                       QStringLiteral("Standup"), QStringLiteral("Work"), Date(999));
    // Same id, identity, creation date and place; only the titles changed.
    EXPECT_EQ(titled, stored(firstId, occurrence(100), ExclusionScope::series, QStringLiteral("Standup"),
                             QStringLiteral("Work")));
    EXPECT_EQ(store->records(), (QList<ExclusionRecord>{titled, after}));
    EXPECT_EQ(writes(), 1);

    // Equal titles, or none given: the record as it is, nothing written.
    EXPECT_EQ(store->addExclusion(occurrence(700), ExclusionScope::series, QStringLiteral("Standup"),
                                  QStringLiteral("Work"), Date(1)),
              titled);
    // The overload without titles returns the found record and writes nothing.
    EXPECT_EQ(store->addExclusion(occurrence(700), ExclusionScope::series, Date(1)), titled);
    EXPECT_EQ(writes(), 1);

    // Only the calendar title given: an absent event title differs from a present one, so the
    // unchanged record is written again.
    EXPECT_EQ(
        store->addExclusion(occurrence(700), ExclusionScope::series, std::nullopt, QStringLiteral("Work"), Date(1)),
        titled);
    EXPECT_EQ(writes(), 2);
    // Passing nullopt for the event title did not clear "Standup"; the record keeps it.
    EXPECT_EQ(store->records(), (QList<ExclusionRecord>{titled, after}));
}

// The occurrence record covers start 100 even after it moves to 400. The local:daily series record
// covers any start in cal-1.
TEST_F(ExclusionStoreTest, CoveringFollowsTheScope)
{
    const auto store =
        storeWith({stored(firstId, occurrence(100), ExclusionScope::occurrence),
                   stored(secondId, occurrence(0, -1, "cal-1", "src-1", "local:daily"), ExclusionScope::series)});
    EXPECT_TRUE(store->isExcluded(occurrence(100, 400)));
    EXPECT_FALSE(store->isExcluded(occurrence(200)));
    EXPECT_TRUE(store->isExcluded(occurrence(5000, -1, "cal-1", "src-1", "local:daily")));
    // A local series never crosses calendars.
    EXPECT_FALSE(store->isExcluded(occurrence(5000, -1, "cal-2", "src-1", "local:daily")));
}

TEST_F(ExclusionStoreTest, RemovingByIdWritesOnlyWhenSomethingWasRemoved)
{
    const ExclusionRecord first = stored(firstId, occurrence(100), ExclusionScope::occurrence);
    const ExclusionRecord second = stored(secondId, occurrence(200), ExclusionScope::occurrence);
    const auto store = storeWith({first, second});

    // An empty set and an id nobody holds both leave the records alone, and neither writes.
    store->removeExclusions(QSet<QUuid>{});
    store->removeExclusions(QSet<QUuid>{QUuid::createUuid()});
    EXPECT_EQ(writes(), 0);

    // The remove reaches storage as well as memory, at the cost of one write.
    store->removeExclusion(first.id);
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{second});
    EXPECT_EQ(storedRecords(), QList<ExclusionRecord>{second});
    EXPECT_EQ(writes(), 1);
}

TEST_F(ExclusionStoreTest, RemovingByMeetingWritesEveryTime)
{
    const ExclusionRecord occurrenceRecord = stored(firstId, occurrence(100), ExclusionScope::occurrence);
    const ExclusionRecord seriesRecord = stored(secondId, occurrence(300), ExclusionScope::series);
    const auto store = storeWith({occurrenceRecord, seriesRecord});

    // With occurrence scope, only the occurrence record at 100 is removed.
    store->removeExclusions(occurrence(100), ExclusionScope::occurrence);
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{seriesRecord});
    // No record matches cal-9, yet the call still counts a write.
    store->removeExclusions(occurrence(100, -1, "cal-9"), std::nullopt);
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{seriesRecord});
    EXPECT_EQ(writes(), 2);
    // A nullopt scope removes records of any scope that cover the meeting. The series record
    // stored at 300 covers occurrence 100 in the same calendar and series.
    store->removeExclusions(occurrence(100), std::nullopt);
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_EQ(writes(), 3);
}

TEST_F(ExclusionStoreTest, MigrationsAreRefusedWholeWhenOneIsInvalidOrTheyDisagree)
{
    // The original has an empty source. `valid` fills in src-1 in the same calendar, `invalid`
    // moves a local series to another calendar, and `disagreeing` maps the same original to src-2.
    const MeetingIdentity original = occurrence(100, -1, "cal-a", "");
    const ExclusionRecord record = stored(firstId, original, ExclusionScope::occurrence);
    const auto store = storeWith({record});

    // An empty list is accepted and writes nothing.
    store->migrateIdentities({});
    const CalendarIdentityMigration valid(original, occurrence(100, -1, "cal-a", "src-1"));
    const CalendarIdentityMigration invalid(occurrence(100), occurrence(100, -1, "cal-z"));
    const CalendarIdentityMigration disagreeing(original, occurrence(100, -1, "cal-a", "src-2"));
    EXPECT_EQ(storeErrorOf([&] {
                  store->migrateIdentities({valid, invalid});
              }),
              PersistenceStoreError::invalidIdentityMigration());
    EXPECT_EQ(storeErrorOf([&] {
                  store->migrateIdentities({valid, disagreeing});
              }),
              PersistenceStoreError::conflictingIdentityMigration());
    // A refused list changes neither memory nor storage.
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{record});
    EXPECT_EQ(writes(), 0);

    // The same migration twice is one instruction.
    store->migrateIdentities({valid, valid});
    EXPECT_EQ(store->records().first().identity, valid.currentIdentity);
    EXPECT_EQ(writes(), 1);
    // Nothing left under the original: nothing changes, nothing is written.
    store->migrateIdentities({valid});
    EXPECT_EQ(writes(), 1);
}

// The map is applied in a single step. The record at a becomes b rather than c, and the record
// already at b becomes c.
TEST_F(ExclusionStoreTest, AMigrationMapIsAppliedOnceWithoutFollowingChains)
{
    // a -> b fills in the source; b -> c adds the calendar's fingerprint.
    const MeetingIdentity a = occurrence(100, -1, "cal-a", "");
    const MeetingIdentity b = occurrence(100, -1, "cal-a", "src-1");
    MeetingIdentity c = b;
    c.calendarFingerprint =
        CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("On This Computer"), QStringLiteral("Work"));
    const auto store = storeWith({stored(firstId, a, ExclusionScope::occurrence, QStringLiteral("Title")),
                                  stored(secondId, b, ExclusionScope::series)});

    store->migrateIdentities({CalendarIdentityMigration(a, b), CalendarIdentityMigration(b, c)});
    // Both now cover the same meeting and stay side by side, with their ids, scopes and titles.
    const QList<ExclusionRecord> expected{stored(firstId, b, ExclusionScope::occurrence, QStringLiteral("Title")),
                                          stored(secondId, c, ExclusionScope::series)};
    EXPECT_EQ(store->records(), expected);
    EXPECT_EQ(storedRecords(), expected);
    // Both records change in one write.
    EXPECT_EQ(writes(), 1);
}

TEST_F(ExclusionStoreTest, ARespelledRemoteCalendarIdentifierIsMigrated)
{
    // Reconciliation rewrites an identifier stored with an upper-case account UUID into the
    // spelling written today; both name the same calendar of the same account.
    const auto remote = [](const char* account) {
        // The source and series identifiers are fixed. Only the spelling of the account inside the
        // calendar identifier differs.
        return MeetingIdentity(
            QStringLiteral("quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:source:YQ"),
            QStringLiteral("quorvane.remote.v1:google:%1:calendar:cHJpbWFyeQ").arg(QLatin1String(account)),
            QStringLiteral("external:quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:series:cw"),
            Date(100));
    };
    const MeetingIdentity upper = remote("5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F");
    const MeetingIdentity lower = remote("5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f");
    const CalendarIdentityMigration respelling(upper, lower);
    // Asserted first, because the store refuses an invalid migration with
    // invalidIdentityMigration.
    ASSERT_TRUE(respelling.isValid());
    const auto store = storeWith({stored(firstId, upper, ExclusionScope::series)});

    store->migrateIdentities({respelling});
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{stored(firstId, lower, ExclusionScope::series)});
    EXPECT_EQ(writes(), 1);
}

TEST_F(ExclusionStoreTest, AnUnreadableListRefusesEveryChangeUntilRecovered)
{
    // The payload is an object where a list belongs, which gives invalidPayload.
    const QByteArray unreadable = envelope(2, QJsonObject{{"not", "a list"}});
    defaults.seed(key, unreadable);
    ExclusionStore store(defaults, key);
    const auto failure = PersistenceReadFailure::invalidPayload();
    EXPECT_EQ(store.readState(), PersistenceReadState::unreadable(failure));
    // While unreadable, the store behaves as if empty and excludes nothing.
    EXPECT_TRUE(store.records().isEmpty());
    EXPECT_FALSE(store.isExcluded(occurrence(100)));

    // Every change path is listed, including ones that would change nothing. Each must throw
    // recoveryRequired with the same failure.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"add", [&] { store.addExclusion(occurrence(100), ExclusionScope::occurrence, Date(1)); }},
        {"add with titles",
         [&] {
             store.addExclusion(occurrence(100), ExclusionScope::series, QStringLiteral("T"), std::nullopt, Date(1));
         }},
        {"remove one id", [&] { store.removeExclusion(QUuid::createUuid()); }},
        {"remove no ids", [&] { store.removeExclusions(QSet<QUuid>{}); }},
        {"remove matching", [&] { store.removeExclusions(occurrence(100), std::nullopt); }},
        {"migrate nothing", [&] { store.migrateIdentities({}); }},
        {"migrate invalid",
         [&] { store.migrateIdentities({CalendarIdentityMigration(occurrence(100), occurrence(100, -1, "cal-z"))}); }},
    };
    for (const auto& [name, change] : changes)
        EXPECT_EQ(storeErrorOf(change), PersistenceStoreError::recoveryRequired(failure)) << name;
    // The unreadable bytes stay exactly as seeded, and nothing is written.
    EXPECT_EQ(defaults.data(key), unreadable);
    EXPECT_EQ(defaults.writeCount(), 0);

    // Recovery replaces the data with an empty list at version 2 in one write. A second recovery
    // throws recoveryNotRequired and does not write.
    store.recoverUnreadableData();
    EXPECT_EQ(store.readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(jsonObjectOf(*defaults.data(key)), jsonObjectOf(envelope(2, QJsonArray())));
    EXPECT_EQ(storeErrorOf([&] { store.recoverUnreadableData(); }), PersistenceStoreError::recoveryNotRequired());
    EXPECT_EQ(defaults.writeCount(), 1);
}

TEST_F(ExclusionStoreTest, VersionOneIsRewrittenAtVersionTwoUnlessTheWriteFails)
{
    const QList<ExclusionRecord> records{stored(firstId, occurrence(100), ExclusionScope::occurrence)};
    // Loading version 1 rewrites it as version 2 before the baseline is taken, hence the absolute
    // write count of 1.
    const auto store = storeWith(records, 1);
    EXPECT_EQ(store->readState(), PersistenceReadState::loaded(2));
    EXPECT_EQ(store->records(), records);
    EXPECT_EQ(jsonObjectOf(*defaults.data(key)).value(QStringLiteral("schemaVersion")), QJsonValue(2));
    EXPECT_EQ(defaults.writeCount(), 1);

    InMemoryPreferenceStore failing;
    failing.seed(key, envelope(1, json::encode(records)));
    // When the rewrite fails, construction does not throw. The records still load and the state
    // stays loaded(1).
    failing.failNextWrites();
    const ExclusionStore kept(failing, key);
    EXPECT_EQ(kept.readState(), PersistenceReadState::loaded(1));
    EXPECT_EQ(kept.records(), records);
}

TEST_F(ExclusionStoreTest, AChangeTheFileCannotTakeWaitsInMemoryAndIsWrittenLater)
{
    const QList<ExclusionRecord> records{stored(firstId, occurrence(100), ExclusionScope::occurrence)};
    const auto store = storeWith(records);
    const QByteArray before = *defaults.data(key);
    // Three failures are queued. The add and the remove each fail one write without throwing, and
    // the explicit flush fails the third and throws writeFailed.
    defaults.failNextWrites(3);
    const ExclusionRecord added = store->addExclusion(occurrence(200), ExclusionScope::series, Date(1));
    store->removeExclusion(records.first().id);
    // Memory already holds both changes, while storage still has the bytes from before.
    EXPECT_EQ(store->records(), QList<ExclusionRecord>{added});
    EXPECT_TRUE(store->isExcluded(occurrence(200)));
    EXPECT_EQ(defaults.data(key), before);
    EXPECT_EQ(storeErrorOf([&] { store->writeUnwrittenChanges(); }), PersistenceStoreError::writeFailed());
    EXPECT_TRUE(store->hasUnwrittenChanges());

    // The fourth write succeeds. A fresh store over the same defaults reads only the added record.
    store->writeUnwrittenChanges();
    EXPECT_FALSE(store->hasUnwrittenChanges());
    EXPECT_EQ(ExclusionStore(defaults, key).records(), QList<ExclusionRecord>{added});
}
