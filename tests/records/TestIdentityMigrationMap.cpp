/*
 * Tests identityMigrationMap, which turns a list of CalendarIdentityMigration into a hash from
 * each original identity to its current one. The list is refused at its first fault, whether
 * invalid or conflicting, whichever comes first. An identical repeat collapses into one entry, and
 * each original maps one step forward without following chains.
 */
#include "records/IdentityMigrationMap.h"

#include "records/PersistenceTesting.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Every identity shares the local series and start 1000 and differs only by calendar and source.
MeetingIdentity inCalendar(const char* calendar, const char* source = "src")
{
    return MeetingIdentity(QString::fromUtf8(source), QString::fromUtf8(calendar), QStringLiteral("local:event-1"),
                           Date(1000));
}

// The same calendar after its source was recorded: valid by the same-calendar rule.
CalendarIdentityMigration sourceFilledIn(const char* calendar, const char* source)
{
    return CalendarIdentityMigration(inCalendar(calendar, ""), inCalendar(calendar, source));
}

// A local series moved to another calendar: nothing ties the two, so it is never valid.
const CalendarIdentityMigration invalid(inCalendar("cal-a"), inCalendar("cal-b"));

// An empty error means the list is accepted. size is the expected map size, which is 0 when the
// list is refused.
struct Case {
    const char* name;
    QList<CalendarIdentityMigration> migrations;
    std::optional<PersistenceStoreError> error;
    qsizetype size;
};

} // namespace

TEST(IdentityMigrationMap, RefusesInvalidAndConflictingListsAtTheFirstFault)
{
    const Case cases[] = {
        {"empty", {}, std::nullopt, 0},
        {"one", {sourceFilledIn("cal-a", "s1")}, std::nullopt, 1},
        {"identical repeat", {sourceFilledIn("cal-a", "s1"), sourceFilledIn("cal-a", "s1")}, std::nullopt, 1},
        {"two originals", {sourceFilledIn("cal-a", "s1"), sourceFilledIn("cal-b", "s1")}, std::nullopt, 2},
        {"invalid among valid",
         {sourceFilledIn("cal-a", "s1"), invalid, sourceFilledIn("cal-b", "s1")},
         PersistenceStoreError::invalidIdentityMigration(),
         0},
        {"one original, two currents",
         {sourceFilledIn("cal-a", "s1"), sourceFilledIn("cal-a", "s2")},
         PersistenceStoreError::conflictingIdentityMigration(),
         0},
        {"conflict before invalid",
         {sourceFilledIn("cal-a", "s1"), sourceFilledIn("cal-a", "s2"), invalid},
         PersistenceStoreError::conflictingIdentityMigration(),
         0},
        {"invalid before conflict",
         {invalid, sourceFilledIn("cal-a", "s1"), sourceFilledIn("cal-a", "s2")},
         PersistenceStoreError::invalidIdentityMigration(),
         0},
    };
    for (const auto& c : cases) {
        QHash<MeetingIdentity, MeetingIdentity> map;
        // map is assigned only if the call returns, so a refused list leaves it empty.
        EXPECT_EQ(storeErrorOf([&] { map = identityMigrationMap(c.migrations); }), c.error) << c.name;
        EXPECT_EQ(map.size(), c.size) << c.name;
    }
}

TEST(IdentityMigrationMap, MapsEachOriginalToItsCurrentIdentityWithoutFollowingChains)
{
    const MeetingIdentity a = inCalendar("cal-a", "");
    const MeetingIdentity b = inCalendar("cal-a", "s1");
    const auto map = identityMigrationMap({CalendarIdentityMigration(a, b)});
    EXPECT_EQ(map.value(a), b);
    // Only originals become keys. The current identity b is never a key, even though another
    // migration might start from it.
    EXPECT_FALSE(map.contains(b));
}
