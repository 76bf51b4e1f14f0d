/*
 * Checks how PreferenceRemoteCalendarAccountStore turns a versioned JSON envelope, kept under one
 * preference key, into a list of account metadata and back. The store runs against an
 * InMemoryPreferenceStore that can be seeded, made to fail writes, made unreadable, and asked how
 * many writes it took. Each test builds a fresh Fixture, so no stored value or write count carries
 * over between rows. Loads are expected to reject bad type, envelope, version, entries and
 * duplicates without ever writing. Saves are expected to validate and sort before one write, and
 * to leave the stored value untouched on any failure.
 */
#include "accounts/PreferenceRemoteCalendarAccountStore.h"
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "platform/InMemoryPreferenceStore.h"

#include "support/HeapText.h"
#include "support/RunTask.h"
#include "support/ThrownError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::heapText;
using quorvane::testing::runTask;
using quorvane::testing::thrownError;
using StoreError = RemoteCalendarAccountStoreError;
using Provider = RemoteCalendarProviderKind;

namespace {

// The preference key the tests seed and read back directly, so it must match the key the store
// uses.
const QString key = u"Vigilet.remoteCalendarAccounts"_s;

RemoteCalendarAccountMetadata account(const char* uuid, Provider provider, const char* providerAccount,
                                      std::optional<QString> tenant = std::nullopt)
{
    // Every helper-made account shares the same fifth argument and connectedAt value. Two accounts
    // therefore differ only by identifier, provider, provider account and tenant, the fields the
    // uniqueness and ordering cases vary.
    return RemoteCalendarAccountMetadata(QUuid::fromString(heapText(uuid)), provider, heapText(providerAccount),
                                         std::move(tenant), heapText("Ann"), std::nullopt, std::nullopt, Date(7.5));
}

// Three well-formed UUIDs that differ only in the last digit, so their text sorts A, B, C.
const char* const uuidA = "0F0F0F0F-1111-4111-8111-000000000001";
const char* const uuidB = "0F0F0F0F-1111-4111-8111-000000000002";
const char* const uuidC = "0F0F0F0F-1111-4111-8111-000000000003";

QByteArray accountJson(const char* uuid, const char* provider, const char* providerAccount)
{
    // Builds an entry by plain concatenation with no escaping, so arguments must not contain
    // quotes. JSON escapes a caller writes, such as the backslash-n in the blank row, are decoded
    // by the parser into a real line feed. For example, accountJson(uuidB, "google", "x") yields
    // {"id":"<uuidB>","provider":"google","providerAccountIdentifier":"x","connectedAt":12.25}.
    return QByteArray(R"({"id":")") + uuid + R"(","provider":")" + provider + R"(","providerAccountIdentifier":")"
           + providerAccount + R"(","connectedAt":12.25})";
}

// defaults is declared before store, so it exists when store is constructed from it. load and save
// go through runTask, so tests see results and thrown StoreErrors directly.
struct Fixture {
    InMemoryPreferenceStore defaults;
    PreferenceRemoteCalendarAccountStore store{defaults};

    QList<RemoteCalendarAccountMetadata> load() { return runTask(store.loadAccounts()); }
    void save(QList<RemoteCalendarAccountMetadata> accounts) { runTask(store.saveAccounts(std::move(accounts))); }
};

TEST(PreferenceRemoteCalendarAccountStore, LoadTable)
{
    struct Row {
        const char* name;
        QVariant stored;
        std::optional<StoreError> error;
        // count defaults to zero and is only compared when a load returns.
        qsizetype count = 0;
    };
    const QByteArray google = accountJson(uuidA, "google", "ann@example.com");
    // A string holding valid JSON still fails as invalidStoredType, so the type is checked before
    // any parsing. Version 0 with no accounts field gives unsupportedSchemaVersion rather than
    // invalidPayload, so the version is checked before the list. The two duplicate rows each make
    // only one thing collide: first the same id with another provider and account, then another id
    // with the same provider and account.
    const Row rows[] = {
        {"nothing stored", QVariant(), std::nullopt, 0},
        {"text", QVariant(u"{}"_s), StoreError::invalidStoredType()},
        {"number", QVariant(42), StoreError::invalidStoredType()},
        {"not JSON", QVariant(QByteArray("{")), StoreError::malformedEnvelope()},
        {"array", QVariant(QByteArray("[]")), StoreError::malformedEnvelope()},
        {"object without version", QVariant(QByteArray(R"({"accounts":[]})")), StoreError::malformedEnvelope()},
        {"version as text", QVariant(QByteArray(R"({"schemaVersion":"1","accounts":[]})")),
         StoreError::malformedEnvelope()},
        {"version 2", QVariant(QByteArray(R"({"schemaVersion":2,"accounts":[]})")),
         StoreError::unsupportedSchemaVersion(2)},
        {"version 0", QVariant(QByteArray(R"({"schemaVersion":0})")), StoreError::unsupportedSchemaVersion(0)},
        {"no accounts", QVariant(QByteArray(R"({"schemaVersion":1})")), StoreError::invalidPayload()},
        {"unknown provider",
         QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + accountJson(uuidA, "yahoo", "a") + "]}"),
         StoreError::invalidPayload()},
        {"id not a UUID",
         QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + accountJson("nope", "google", "a") + "]}"),
         StoreError::invalidPayload()},
        {"blank provider account",
         QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + accountJson(uuidA, "google", " \\n") + "]}"),
         StoreError::invalidAccountMetadata()},
        {"same id twice",
         QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + google + ","
                  + accountJson(uuidA, "microsoft", "bo@x.org") + "]}"),
         StoreError::duplicateAccountIdentifier()},
        {"same provider account twice",
         QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + google + ","
                  + accountJson(uuidB, "google", "ann@example.com") + "]}"),
         StoreError::duplicateProviderAccount()},
        {"empty list", QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[]})")), std::nullopt, 0},
        {"one account", QVariant(QByteArray(R"({"schemaVersion":1,"accounts":[)") + google + "]}"), std::nullopt, 1},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.defaults.seed(key, row.stored);
        std::optional<QList<RemoteCalendarAccountMetadata>> loaded;
        // loaded stays empty when the load throws, which is what skips the size check below.
        const auto error = thrownError<StoreError>([&] { loaded = f.load(); });
        EXPECT_EQ(error, row.error) << row.name;
        if (loaded)
            EXPECT_EQ(loaded->size(), row.count) << row.name;
        EXPECT_EQ(f.defaults.writeCount(), 0) << row.name << ": loading never writes";
        // Even rejected data stays stored exactly as seeded; a failed load does not clear it.
        EXPECT_EQ(f.defaults.value(key), PreferenceValue::fromVariant(row.stored)) << row.name;
    }
}

TEST(PreferenceRemoteCalendarAccountStore, SavesInStorageOrderAndLoadsTheSameList)
{
    Fixture f;
    const auto outlook = account(uuidA, Provider::microsoft, "bo@x.org", heapText("tenant"));
    const auto googleUpper = account(uuidB, Provider::google, "Zed");
    const auto googleLower = account(uuidC, Provider::google, "ann");
    const auto googleTenant = account("0F0F0F0F-1111-4111-8111-000000000004", Provider::google, "ann", heapText("t"));
    // Saved deliberately out of order, so the result shows the store sorts the list itself.
    f.save({outlook, googleLower, googleTenant, googleUpper});

    // Google entries come before the Microsoft one. 'Z' is 0x5A and 'a' is 0x61, which puts "Zed"
    // ahead of "ann".
    const QList<RemoteCalendarAccountMetadata> expected{googleUpper, googleLower, googleTenant, outlook};
    EXPECT_EQ(f.load(), expected) << "code-point order: upper case before lower case, absent tenant first";

    // value_or turns a non-data value into an empty parse, which the kind check next catches. The
    // first stored id being uuidB shows the sorted order is what gets written, not only what a
    // load returns.
    const QJsonObject stored = QJsonDocument::fromJson(f.defaults.value(key).data().value_or(QByteArray())).object();
    EXPECT_EQ(f.defaults.value(key).kind(), PreferenceValue::Kind::data);
    EXPECT_EQ(stored.value("schemaVersion"_L1).toInt(), 1);
    EXPECT_EQ(stored.value("accounts"_L1).toArray().at(0).toObject().value("id"_L1).toString(),
              QString::fromLatin1(uuidB));
}

TEST(PreferenceRemoteCalendarAccountStore, ProviderAccountKeys)
{
    struct Row {
        const char* name;
        RemoteCalendarAccountMetadata second;
        std::optional<StoreError> error;
    };
    const auto first = account(uuidA, Provider::google, "ann");
    // A provider account is identified by provider, exact identifier and tenant. An empty tenant
    // differs from an absent one, and a change of case or a trailing space makes a different
    // account. A whitespace-only identifier is rejected outright, and an id clash is reported even
    // when every other field differs.
    const Row rows[] = {
        {"same id, all else differs", account(uuidA, Provider::microsoft, "bo"),
         StoreError::duplicateAccountIdentifier()},
        {"same account, both tenants absent", account(uuidB, Provider::google, "ann"),
         StoreError::duplicateProviderAccount()},
        {"one with a tenant", account(uuidB, Provider::google, "ann", heapText("")), std::nullopt},
        {"differs by case", account(uuidB, Provider::google, "Ann"), std::nullopt},
        {"differs by white space", account(uuidB, Provider::google, "ann "), std::nullopt},
        {"other provider", account(uuidB, Provider::microsoft, "ann"), std::nullopt},
        {"blank", account(uuidB, Provider::google, " \t"), StoreError::invalidAccountMetadata()},
    };
    for (const Row& row : rows) {
        Fixture f;
        EXPECT_EQ(thrownError<StoreError>([&] { f.save({first, row.second}); }), row.error) << row.name;
        // A rejected save writes nothing; an accepted one writes exactly once.
        EXPECT_EQ(f.defaults.writeCount(), row.error ? 0 : 1) << row.name;
    }

    // Equal present tenants collide just as two absent ones do.
    Fixture tenants;
    EXPECT_EQ(thrownError<StoreError>([&] {
                  tenants.save({account(uuidA, Provider::microsoft, "bo", heapText("t1")),
                                account(uuidB, Provider::microsoft, "bo", heapText("t1"))});
              }),
              StoreError::duplicateProviderAccount());
}

TEST(PreferenceRemoteCalendarAccountStore, AFailedSaveLeavesTheStoredListAsItWas)
{
    Fixture f;
    f.save({account(uuidA, Provider::google, "ann")});
    const PreferenceValue before = f.defaults.value(key);

    // Writes are set to fail. The next three saves check that validation and encoding errors keep
    // their own kinds instead of becoming writeFailed.
    f.defaults.failNextWrites();
    EXPECT_EQ(thrownError<StoreError>([&] { f.save({account(uuidB, Provider::google, "bo")}); }),
              StoreError::writeFailed());
    EXPECT_EQ(thrownError<StoreError>([&] { f.save({account(uuidB, Provider::google, "")}); }),
              StoreError::invalidAccountMetadata());
    auto unencodable = account(uuidB, Provider::google, "bo");
    // An infinite timestamp cannot be written as a JSON number, so encoding it is reported as
    // invalidPayload.
    unencodable.connectedAt = Date(std::numeric_limits<double>::infinity());
    EXPECT_EQ(thrownError<StoreError>([&] { f.save({unencodable}); }), StoreError::invalidPayload());
    // None of the three failures touched the value saved first.
    EXPECT_EQ(f.defaults.value(key), before);

    // An unreadable list is replaced by a successful save.
    f.defaults.seed(key, QVariant(u"junk"_s));
    f.save({});
    EXPECT_TRUE(f.load().isEmpty());
}

TEST(PreferenceRemoteCalendarAccountStore, PreferencesThatCannotBeReadAreALoadErrorNeverAnEmptyList)
{
    Fixture f;
    f.save({account(uuidA, Provider::google, "ann"), account(uuidB, Provider::google, "bo")});
    f.defaults.makeUnreadable();
    EXPECT_EQ(thrownError<StoreError>([&] { f.load(); }), StoreError::unreadablePreferences());
    EXPECT_EQ(thrownError<StoreError>([&] { f.save({account(uuidC, Provider::google, "cy")}); }),
              StoreError::writeFailed())
        << "nothing is written over preferences that could not be read";
    // The only write counted is the first save; the save over unreadable preferences added none.
    EXPECT_EQ(f.defaults.writeCount(), 1);
}

} // namespace
