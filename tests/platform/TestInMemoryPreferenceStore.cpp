/*
 * Checks the in-memory preference store. Values keep their kind, so a typed read of another kind
 * answers nullopt instead of converting. Injected write failures throw and leave data unchanged,
 * and write counts include only writes that went through. An unreadable store refuses reads and
 * writes until a reset sets its contents aside.
 */
#include "platform/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(InMemoryPreferenceStore, KeepsValueKindsAndCountsOnlySuccessfulWrites)
{
    InMemoryPreferenceStore store;
    // seed stores a QVariant kind the store does not model, without counting as a write, so value
    // reports otherType and data gives nullopt.
    store.seed(QStringLiteral("number"), QVariant(7));
    EXPECT_EQ(store.value(QStringLiteral("number")), PreferenceValue::otherType());
    EXPECT_EQ(store.data(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(store.writeCount(), 0);

    store.setData(QStringLiteral("a"), QByteArrayLiteral("x"));
    store.setBool(QStringLiteral("b"), true);
    store.setString(QStringLiteral("c"), QStringLiteral("true"));
    EXPECT_EQ(store.value(QStringLiteral("b")), PreferenceValue::flag(true));
    EXPECT_EQ(store.boolean(QStringLiteral("b")), true);
    // The string "true" is not read as a flag, because kinds are never converted.
    EXPECT_EQ(store.boolean(QStringLiteral("c")), std::nullopt);
    EXPECT_EQ(store.string(QStringLiteral("b")), std::nullopt);

    // The next two writes fail, so setData and remove both throw and "x" stays. The remove at the
    // end of this step is the first write to go through.
    store.failNextWrites(2);
    EXPECT_THROW(store.setData(QStringLiteral("a"), QByteArrayLiteral("y")), PreferenceWriteError);
    EXPECT_THROW(store.remove(QStringLiteral("a")), PreferenceWriteError);
    EXPECT_EQ(store.data(QStringLiteral("a")), QByteArrayLiteral("x"));
    store.remove(QStringLiteral("a"));
    EXPECT_TRUE(store.value(QStringLiteral("a")).isAbsent());

    // Four writes landed: setData "a", setBool "b", setString "c" and the final remove of "a". The
    // two failed ones are not counted, which leaves 2 for "a".
    EXPECT_EQ(store.writeCount(), 4);
    EXPECT_EQ(store.writeCount(QStringLiteral("a")), 2);
    EXPECT_EQ(store.writeCount(QStringLiteral("missing")), 0);
}

TEST(InMemoryPreferenceStore, UnreadableUntilSetAside)
{
    InMemoryPreferenceStore store;
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    store.makeUnreadable();
    EXPECT_TRUE(store.value(QStringLiteral("k")).isUnreadable());
    // Once unreadable, even a key never stored reads unreadable, not absent.
    EXPECT_TRUE(store.value(QStringLiteral("missing")).isUnreadable());
    EXPECT_THROW(store.string(QStringLiteral("k")), PreferenceReadError);
    EXPECT_THROW(store.setBool(QStringLiteral("k"), true), PreferenceWriteError);

    // The reset empties the live store and keeps one snapshot of the old contents in setAside.
    store.resetUnreadableStorage();
    EXPECT_TRUE(store.value(QStringLiteral("k")).isAbsent());
    ASSERT_EQ(store.setAside().size(), 1);
    EXPECT_EQ(store.setAside().first().value(QStringLiteral("k")), PreferenceValue::text(QStringLiteral("v")));
    // A reset of readable preferences does nothing.
    store.setBool(QStringLiteral("k"), true);
    store.resetUnreadableStorage();
    EXPECT_EQ(store.boolean(QStringLiteral("k")), true);
    EXPECT_EQ(store.setAside().size(), 1);
}
