#include "platform/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(InMemoryPreferenceStore, KeepsValueTypesAndCountsOnlySuccessfulWrites)
{
    InMemoryPreferenceStore store;
    store.seed(QStringLiteral("number"), QVariant(7));
    EXPECT_EQ(store.value(QStringLiteral("number")).typeId(), QMetaType::Int);
    EXPECT_EQ(store.data(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(store.writeCount(), 0);

    store.setData(QStringLiteral("a"), QByteArrayLiteral("x"));
    store.setBool(QStringLiteral("b"), true);
    store.setString(QStringLiteral("c"), QStringLiteral("true"));
    EXPECT_EQ(store.value(QStringLiteral("b")).typeId(), QMetaType::Bool);
    EXPECT_EQ(store.boolean(QStringLiteral("b")), true);
    EXPECT_EQ(store.boolean(QStringLiteral("c")), true);
    EXPECT_EQ(store.string(QStringLiteral("b")), std::nullopt);

    store.failNextWrites(2);
    EXPECT_THROW(store.setData(QStringLiteral("a"), QByteArrayLiteral("y")), PreferenceWriteError);
    EXPECT_THROW(store.remove(QStringLiteral("a")), PreferenceWriteError);
    EXPECT_EQ(store.data(QStringLiteral("a")), QByteArrayLiteral("x"));
    store.remove(QStringLiteral("a"));
    EXPECT_FALSE(store.value(QStringLiteral("a")).isValid());

    EXPECT_EQ(store.writeCount(), 4);
    EXPECT_EQ(store.writeCount(QStringLiteral("a")), 2);
    EXPECT_EQ(store.writeCount(QStringLiteral("missing")), 0);
}
