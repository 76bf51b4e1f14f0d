/*
 * Checks the keychain-backed refresh-token store against an in-memory fake keychain that keeps a
 * current and a legacy table, fails named operations on request and logs each call as "operation
 * table key". Each test builds a Fixture, seeds the tables, runs the store's tasks to completion
 * with runTask, and then inspects the fake's tables and log. Reads move a legacy item into the
 * current table, saves write the current item and clear the legacy one, and deletes clear both.
 * The last test queues all three operations at once to check that they run one at a time, in call
 * order.
 */
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthError.h"

#include "support/FakeOAuthKeychain.h"
#include "support/HeapText.h"
#include "support/RunTask.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::FakeOAuthKeychain;
using quorvane::testing::heapText;
using quorvane::testing::runTask;
using quorvane::testing::thrownError;
namespace Status = OAuthKeychainStatus;

namespace {

// Each test or table row gets its own fake and store, so seeded items, failure tables and logs
// never carry over.
struct Fixture {
    std::shared_ptr<FakeOAuthKeychain> keychain = std::make_shared<FakeOAuthKeychain>();
    // The store gets the service name and shares ownership of the fake, which the test keeps
    // through keychain to seed and inspect.
    KeychainOAuthRefreshTokenStore store{heapText("com.zentrel.Quorvane.calendar-oauth"), keychain};
    QString key = heapText("google:0f0f0f0f-1111-4111-8111-000000000001");
    // The fake files items under "service|account key", so item is the table key used to seed and
    // look up, while the log records only the account key.
    QString item = u"com.zentrel.Quorvane.calendar-oauth|"_s + key;

    // These helpers block until the store's task finishes; a failure comes out as an exception,
    // which thrownError catches in the failure tests.
    std::optional<QString> read() { return runTask(store.refreshToken(key)); }
    void save(const char* token) { runTask(store.saveRefreshToken(heapText(token), key)); }
    void remove() { runTask(store.deleteRefreshToken(key)); }
};

// The account key is the provider's raw name, a colon and the UUID in lower case: an upper-case
// input ending "0A" comes back ending "0a".
TEST(KeychainOAuthRefreshTokenStore, AccountKeysAreTheProviderAndTheLowerCaseUUID)
{
    const QUuid first = QUuid::fromString(heapText("0F0F0F0F-1111-4111-8111-00000000000A"));
    const QUuid second = QUuid::fromString(heapText("0F0F0F0F-1111-4111-8111-00000000000B"));
    EXPECT_EQ(refreshTokenAccountKey(RemoteCalendarProviderKind::google, first),
              u"google:0f0f0f0f-1111-4111-8111-00000000000a"_s);
    EXPECT_EQ(refreshTokenAccountKey(RemoteCalendarProviderKind::microsoft, second),
              u"microsoft:0f0f0f0f-1111-4111-8111-00000000000b"_s);
    EXPECT_EQ(KeychainOAuthRefreshTokenStore::defaultService(), u"com.zentrel.Quorvane.calendar-oauth"_s);
}

// When both tables hold the item, the current one wins and the legacy one is still removed. A
// legacy-only item is copied into current and then removed from legacy. With neither, the read
// returns no token, writes nothing, and the log shows it tried current before legacy.
TEST(KeychainOAuthRefreshTokenStore, ReadingMovesOlderItemsOver)
{
    Fixture both;
    both.keychain->current.insert(both.item, "current-token");
    both.keychain->legacy.insert(both.item, "legacy-token");
    EXPECT_EQ(both.read(), u"current-token"_s);
    EXPECT_TRUE(both.keychain->legacy.isEmpty());

    Fixture legacyOnly;
    legacyOnly.keychain->legacy.insert(legacyOnly.item, "legacy-token");
    EXPECT_EQ(legacyOnly.read(), u"legacy-token"_s);
    EXPECT_EQ(legacyOnly.keychain->current.value(legacyOnly.item), "legacy-token");
    EXPECT_TRUE(legacyOnly.keychain->legacy.isEmpty());

    Fixture none;
    EXPECT_EQ(none.read(), std::nullopt);
    EXPECT_TRUE(none.keychain->current.isEmpty());
    EXPECT_EQ(none.keychain->log, QStringList({u"copy current "_s + none.key, u"copy legacy "_s + none.key}));
}

// Each row seeds the tables, arms the failure and no-data switches, and expects one OAuthError
// from the read. The two flags say where the item must end up when only a legacy item was seeded.
TEST(KeychainOAuthRefreshTokenStore, ReadFailures)
{
    struct Row {
        const char* name;
        QByteArray current, legacy;
        QMap<QString, int> failOnce;
        QMap<QString, bool> withoutData;
        std::optional<OAuthError> error;
        bool legacyRemains = false;
        bool currentHolds = false;
    };
    // Bytes that are not valid UTF-8 make the store report a decode failure instead of returning a
    // garbled token.
    const QByteArray notUTF8("\xff\xfe token");
    const Row rows[] = {
        {"current item not UTF-8", notUTF8, {}, {}, {}, OAuthError::keychain(Status::decodeFailure)},
        {"legacy item not UTF-8 is not moved", {}, notUTF8, {}, {}, OAuthError::keychain(Status::decodeFailure), true},
        {"current read without data", "t", {}, {}, {{u"current"_s, true}}, OAuthError::keychain(Status::decodeFailure)},
        {"locked keyring is a failure, never absent",
         {},
         {},
         {{u"copy current"_s, Status::keyringLocked}},
         {},
         OAuthError::keychain(Status::keyringLocked)},
        {"legacy read fails",
         {},
         "t",
         {{u"copy legacy"_s, Status::otherFailure}},
         {},
         OAuthError::keychain(Status::otherFailure),
         true},
        {"moving fails, legacy stays",
         {},
         "t",
         {{u"add current"_s, Status::accessDenied}},
         {},
         OAuthError::keychain(Status::accessDenied),
         true},
        {"legacy delete fails after the move",
         {},
         "t",
         {{u"remove legacy"_s, Status::deleteFailed}},
         {},
         OAuthError::keychain(Status::deleteFailed),
         true,
         true},
    };
    for (const Row& row : rows) {
        Fixture f;
        // A null QByteArray in a row means "no item"; an empty but non-null one would still be
        // seeded.
        if (!row.current.isNull())
            f.keychain->current.insert(f.item, row.current);
        if (!row.legacy.isNull())
            f.keychain->legacy.insert(f.item, row.legacy);
        // The fake matches failures and no-data reads by operation name, such as "copy legacy" or
        // "add current".
        f.keychain->failOnce = row.failOnce;
        f.keychain->readsWithoutData = row.withoutData;
        EXPECT_EQ(thrownError<OAuthError>([&] { f.read(); }), row.error) << row.name;
        // Placement is checked only for rows with no current item. A legacy item that cannot be
        // decoded, read or copied stays where it is. One that was copied stays in current even
        // when deleting the legacy copy then fails.
        if (row.current.isNull()) {
            EXPECT_EQ(f.keychain->legacy.contains(f.item), row.legacyRemains) << row.name;
            EXPECT_EQ(f.keychain->current.contains(f.item), row.currentHolds) << row.name;
        }
    }
}

// Two saves leave only the latest token in current and remove the seeded legacy item.
TEST(KeychainOAuthRefreshTokenStore, SavingAndDeleting)
{
    Fixture f;
    f.keychain->legacy.insert(f.item, "old");
    f.save("first");
    f.save("second");
    EXPECT_EQ(f.keychain->current, (QHash<QString, QByteArray>{{f.item, "second"}}));
    EXPECT_TRUE(f.keychain->legacy.isEmpty());

    // A failing legacy delete after a save is reported, but the token written before it is kept.
    f.keychain->failOnce = {{u"remove legacy"_s, Status::deleteFailed}};
    EXPECT_EQ(thrownError<OAuthError>([&] { f.save("third"); }), OAuthError::keychain(Status::deleteFailed));
    EXPECT_EQ(f.keychain->current.value(f.item), "third") << "the new token stays written";

    // When the first write step fails, the save stops there and the previous token remains.
    f.keychain->failOnce = {{u"update current"_s, Status::keyringLocked}};
    EXPECT_EQ(thrownError<OAuthError>([&] { f.save("fourth"); }), OAuthError::keychain(Status::keyringLocked));
    EXPECT_EQ(f.keychain->current.value(f.item), "third");

    // Deleting an absent item is not an error, so the second remove returns normally.
    f.remove();
    EXPECT_TRUE(f.keychain->current.isEmpty());
    f.remove();

    f.keychain->legacy.insert(f.item, "old");
    // Both deletes are armed to fail. The store still runs the legacy delete after the current one
    // fails, and it reports the first failure.
    f.keychain->failOnce = {{u"remove current"_s, Status::keyringLocked}, {u"remove legacy"_s, Status::deleteFailed}};
    f.keychain->log.clear();
    EXPECT_EQ(thrownError<OAuthError>([&] { f.remove(); }), OAuthError::keychain(Status::keyringLocked))
        << "the first failure is reported";
    EXPECT_EQ(f.keychain->log, QStringList({u"remove current "_s + f.key, u"remove legacy "_s + f.key}))
        << "both deletes ran";
}

// Each fake call waits 5 ms, so any overlap would raise maximumInFlight above one. The three tasks
// are started without waiting for each other.
TEST(KeychainOAuthRefreshTokenStore, OperationsRunOneAtATimeInTheOrderAskedFor)
{
    Fixture f;
    f.keychain->delay = std::chrono::milliseconds(5);
    auto outcome1 = std::make_shared<quorvane::testing::TaskOutcome<void>>();
    auto outcome2 = std::make_shared<quorvane::testing::TaskOutcome<void>>();
    auto outcome3 = std::make_shared<quorvane::testing::TaskOutcome<std::optional<QString>>>();
    quorvane::testing::captureOutcome(f.store.saveRefreshToken(heapText("one"), f.key), outcome1);
    quorvane::testing::captureOutcome(f.store.deleteRefreshToken(f.key), outcome2);
    quorvane::testing::captureOutcome(f.store.refreshToken(f.key), outcome3);
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome3->done; }));
    EXPECT_EQ(f.keychain->maximumInFlight, 1);
    // The read finds nothing (an engaged outer optional holding no token) because it ran after the
    // delete, even though all three were queued together.
    EXPECT_EQ(outcome3->value, std::optional<std::optional<QString>>(std::optional<QString>()))
        << "the read comes after the delete";
    // With no current item present, the save logs an update and then an add before its legacy
    // delete; the delete then logs its two removes, and the read logs its two copies.
    const QStringList expected{u"update current "_s + f.key, u"add current "_s + f.key,   u"remove legacy "_s + f.key,
                               u"remove current "_s + f.key, u"remove legacy "_s + f.key, u"copy current "_s + f.key,
                               u"copy legacy "_s + f.key};
    EXPECT_EQ(f.keychain->log, expected);
}

} // namespace
