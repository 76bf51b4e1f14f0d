// The pacing of the writes that wait for the preferences file: tried from a timer, ever less
// often while the file refuses, never given up, and quiet once everything is written.

#include "records/PersistenceStoreError.h"
#include "scheduling/WriteBehindPacer.h"
#include "support/ManualAlertTimerScheduler.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A store with one change waiting that the file refuses a given number of times.
class WaitingStore final : public WritesBehind {
public:
    bool waiting = false;
    int refusals = 0;
    int tries = 0;

    // A change the file refuses, taken into memory as the stores take it.
    void takeChange()
    {
        waiting = true;
        tellUnwrittenChange();
    }

    bool hasUnwrittenChanges() const override { return waiting; }
    void writeUnwrittenChanges() override
    {
        if (!waiting)
            return;
        ++tries;
        if (refusals > 0) {
            --refusals;
            throw PersistenceStoreError::writeFailed();
        }
        waiting = false;
    }
};

} // namespace

TEST(WriteBehindPacer, TriesAgainEverLessOftenUntilTheFileTakesTheChangeThenRestsAndStartsAfresh)
{
    auto timers = std::make_shared<ManualAlertTimerScheduler>(Date(0));
    auto refused = std::make_shared<WaitingStore>();
    auto other = std::make_shared<WaitingStore>();
    WriteBehindPacer pacer({refused, other}, timers);

    pacer.follow();
    EXPECT_EQ(timers->armedCount(), 0) << "armed with nothing waiting";

    refused->waiting = true;
    refused->refusals = 6;
    other->waiting = true;
    pacer.follow();
    pacer.follow();
    EXPECT_EQ(timers->armedCount(), 1);
    timers->advanceTo(Date(10'000));
    // 5, 10, 20, 40, 60 and 60 s apart; the store the file took does not hold the other back.
    EXPECT_EQ(timers->scheduledDates,
              (QList<Date>{Date(5), Date(15), Date(35), Date(75), Date(135), Date(195), Date(255)}));
    EXPECT_EQ(refused->tries, 7);
    EXPECT_EQ(other->tries, 1);
    EXPECT_FALSE(pacer.hasUnwrittenChanges());
    EXPECT_EQ(timers->armedCount(), 0);

    // A new wait starts with the short delay again.
    refused->waiting = true;
    pacer.follow();
    EXPECT_EQ(timers->armedDates(), QList<Date>{Date(10'005)});
}

// As the program ends, what waits is tried at once rather than at the next paced try, so that the
// next start does not show its alerts again; nothing is tried when nothing waits.
TEST(WriteBehindPacer, AsTheProgramEndsWhatWaitsIsTriedAtOnce)
{
    auto timers = std::make_shared<ManualAlertTimerScheduler>(Date(0));
    auto store = std::make_shared<WaitingStore>();
    WriteBehindPacer pacer({store}, timers);

    pacer.writeNow();
    EXPECT_EQ(store->tries, 0);

    store->waiting = true;
    store->refusals = 1;
    pacer.follow();
    timers->advanceTo(Date(5));
    ASSERT_TRUE(store->waiting) << "the paced try was refused";
    pacer.writeNow();
    EXPECT_FALSE(store->waiting);
    EXPECT_EQ(store->tries, 2);
    EXPECT_EQ(timers->armedCount(), 0) << "a try stayed armed after everything was written";
}

// A change taken into memory is followed as it is made, by whoever made it (an exclusion the model
// adds while the scheduler waits for another store, a day from its next pass), and each wait is
// measured from its start on a clock nobody sets: a wall clock set back an hour delays nothing.
TEST(WriteBehindPacer, AChangeIsFollowedAsItIsMadeAndItsWaitIsNotMovedBySettingTheClock)
{
    auto timers = std::make_shared<ManualAlertTimerScheduler>(Date(100'000));
    auto store = std::make_shared<WaitingStore>();
    WriteBehindPacer pacer({store}, timers);
    store->refusals = 1;
    store->takeChange();
    ASSERT_EQ(timers->armedCount(), 1) << "the change waits for the next pass";

    timers->jumpClock(-3600);
    timers->advance(5);
    EXPECT_EQ(store->tries, 1) << "setting the clock back held the write back";
    timers->jumpClock(86'400);
    EXPECT_EQ(store->tries, 1) << "setting the clock ahead cut the wait short";
    timers->advance(10);
    EXPECT_EQ(store->tries, 2);
    EXPECT_FALSE(store->waiting);
    EXPECT_EQ(timers->armedCount(), 0);
}
