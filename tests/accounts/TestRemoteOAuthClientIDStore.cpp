/*
 * Checks how RemoteOAuthClientIDStore picks an OAuth client identifier per provider. A non-blank
 * fixed entry from the information map given at construction wins; otherwise a trimmed user
 * override stored in preferences under a per-provider key is used. The secret comes only from the
 * information map, and only for Google. Fixture wires a fresh InMemoryPreferenceStore to the store
 * and runs its calls through runTask. Tests then seed, lock or break that preference store to see
 * how reads and writes react.
 */
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "accounts/RemoteOAuthClientIDStore.h"
#include "platform/InMemoryPreferenceStore.h"

#include "support/HeapText.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::heapText;
using quorvane::testing::runTask;
using Provider = RemoteCalendarProviderKind;

namespace {

struct Fixture {
    // defaults is declared before store, so it already exists when the initializer list builds
    // store from it.
    explicit Fixture(QHash<QString, QString> info) : store(defaults, std::move(info)) {}

    InMemoryPreferenceStore defaults;
    RemoteOAuthClientIDStore store;

    std::optional<QString> clientID(Provider p) { return runTask(store.clientID(p)); }
    std::optional<QString> bundled(Provider p) { return runTask(store.bundledClientID(p)); }
    std::optional<QString> secret(Provider p) { return runTask(store.clientSecret(p)); }
    void set(const char* value, Provider p) { runTask(store.setClientID(heapText(value), p)); }
};

TEST(RemoteOAuthClientIDStore, AFixedIdentifierWinsAndRemovesTheOverride)
{
    Fixture f({{u"QuorvaneGoogleOAuthClientID"_s, heapText("  fixed.apps.googleusercontent.com\n")}});
    f.defaults.seed(u"Vigilet.oauthClientID.google"_s, heapText("typed"));
    EXPECT_EQ(f.clientID(Provider::google), u"fixed.apps.googleusercontent.com"_s);
    EXPECT_EQ(f.bundled(Provider::google), u"fixed.apps.googleusercontent.com"_s);

    // With a fixed identifier present, setting one removes the stored override instead of saving
    // the new value, and the fixed one still wins.
    f.set("other", Provider::google);
    EXPECT_TRUE(f.defaults.value(u"Vigilet.oauthClientID.google"_s).isAbsent());
    EXPECT_EQ(f.clientID(Provider::google), u"fixed.apps.googleusercontent.com"_s);
}

TEST(RemoteOAuthClientIDStore, TheUsersIdentifierIsKeptTrimmed)
{
    Fixture f({{u"QuorvaneMicrosoftOAuthClientID"_s, heapText(" \t ")}});
    EXPECT_EQ(f.bundled(Provider::microsoft), std::nullopt) << "a blank fixed entry counts as none";
    // The value is trimmed before storing; a blank value removes the key instead of storing an
    // empty string.
    f.set("  1234-abcd\n", Provider::microsoft);
    EXPECT_EQ(f.defaults.value(u"Vigilet.oauthClientID.microsoft"_s), PreferenceValue::text(u"1234-abcd"_s));
    EXPECT_EQ(f.clientID(Provider::microsoft), u"1234-abcd"_s);
    EXPECT_EQ(f.clientID(Provider::google), std::nullopt) << "each provider has its own key";

    f.set(" \n", Provider::microsoft);
    EXPECT_TRUE(f.defaults.value(u"Vigilet.oauthClientID.microsoft"_s).isAbsent());
    EXPECT_EQ(f.clientID(Provider::microsoft), std::nullopt);

    // A non-text stored value is treated as no override.
    f.defaults.seed(u"Vigilet.oauthClientID.microsoft"_s, QVariant(7));
    EXPECT_EQ(f.clientID(Provider::microsoft), std::nullopt) << "a stored value of another type is none";
}

TEST(RemoteOAuthClientIDStore, TheSecretComesFromTheInformationFileForGoogleOnly)
{
    Fixture f({{u"QuorvaneGoogleOAuthClientSecret"_s, heapText(" s3cret ")}});
    EXPECT_EQ(f.secret(Provider::google), u"s3cret"_s);
    EXPECT_EQ(f.secret(Provider::microsoft), std::nullopt);
    Fixture blank({{u"QuorvaneGoogleOAuthClientSecret"_s, heapText("  ")}});
    EXPECT_EQ(blank.secret(Provider::google), std::nullopt);
    Fixture none({});
    EXPECT_EQ(none.secret(Provider::google), std::nullopt);
}

TEST(RemoteOAuthClientIDStore, OnlyTextEntriesOfTheInformationFileCount)
{
    const QVariantMap information{
        {u"QuorvaneGoogleOAuthClientID"_s, 42},
        {u"QuorvaneMicrosoftOAuthClientID"_s, QVariantList{heapText("a"), heapText("b")}},
        {u"QuorvaneGoogleOAuthClientSecret"_s, heapText("s3cret")},
    };
    // textEntries keeps only the string values, so the number and the list are dropped and the
    // stored override is used for Google.
    Fixture f(RemoteOAuthClientIDStore::textEntries(information));
    f.defaults.seed(u"Vigilet.oauthClientID.google"_s, heapText("typed"));
    EXPECT_EQ(f.bundled(Provider::google), std::nullopt);
    EXPECT_EQ(f.clientID(Provider::google), u"typed"_s);
    EXPECT_EQ(f.bundled(Provider::microsoft), std::nullopt);
    EXPECT_EQ(f.secret(Provider::google), u"s3cret"_s);
}

TEST(RemoteOAuthClientIDStore, AFailedWriteIsPassedOnAndChangesNothing)
{
    Fixture f({});
    f.set("first", Provider::google);
    f.defaults.failNextWrites();
    // The write error propagates as PreferenceWriteError, and the earlier value stays.
    EXPECT_THROW(f.set("second", Provider::google), PreferenceWriteError);
    EXPECT_EQ(f.clientID(Provider::google), u"first"_s);
}

TEST(RemoteOAuthClientIDStore, PreferencesThatCannotBeReadAreNeverTakenForNoOverride)
{
    Fixture f({{u"QuorvaneMicrosoftOAuthClientID"_s, heapText("fixed")}});
    f.set("typed", Provider::google);
    f.defaults.makeUnreadable();
    // With unreadable preferences, a provider without a fixed entry throws instead of returning
    // none, and setting a value fails too.
    EXPECT_THROW(f.clientID(Provider::google), PreferenceReadError);
    EXPECT_EQ(f.clientID(Provider::microsoft), u"fixed"_s) << "a fixed identifier needs no preferences";
    EXPECT_THROW(f.set("other", Provider::google), PreferenceWriteError);
}

// Another program holding the preferences locked: the identifier last read or written stands,
// and one never read is not taken for none.
TEST(RemoteOAuthClientIDStore, ALockKeepsTheIdentifierLastReadOrWrittenAndNeverMakesOneUp)
{
    Fixture f({});
    f.defaults.seed(RemoteOAuthClientIDStore::overrideKey(Provider::microsoft), u"read"_s);
    EXPECT_EQ(f.clientID(Provider::microsoft), u"read"_s);
    f.set("written", Provider::google);
    // While busy, identifiers already read or written are served from memory.
    f.defaults.setBusy(true);
    EXPECT_EQ(f.clientID(Provider::microsoft), u"read"_s);
    EXPECT_EQ(f.clientID(Provider::google), u"written"_s);

    Fixture unread({});
    unread.defaults.seed(RemoteOAuthClientIDStore::overrideKey(Provider::google), u"stored"_s);
    unread.defaults.setBusy(true);
    // A key never read before cannot be answered while busy and throws. Once the lock clears, the
    // stored value is read.
    EXPECT_THROW(unread.clientID(Provider::google), RemoteCalendarAccountStoreError);
    unread.defaults.setBusy(false);
    EXPECT_EQ(unread.clientID(Provider::google), u"stored"_s);
}

} // namespace
