/*
 * Tests the change stream that `composite.changes()` hands out. It opens one stream on each input,
 * local and accounts, and forwards every notice of either input one for one. It ends only once
 * both inputs have ended, and cancelling it terminates both input streams. Each call gives its own
 * independent stream, and that stream is returned even while an input is still opening its own.
 * The tests push notices through the fakes' `changeStreams` with `notify` and `finishAll`, let the
 * event loop run with `processEventsUntil` or `drainEvents`, and count what arrives with
 * `readNotices`.
 */
#include "calendar/CompositeTesting.h"
#include "support/ReadNotices.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Whether the stream ends with its next read (after what is buffered has been read by the caller).
QCoro::Task<bool> endsNext(ChangeStream& stream)
{
    // `next()` gives an empty optional once the stream has ended; any value means a notice was
    // still pending, so the result is false.
    co_return !(co_await stream.next()).has_value();
}

struct ChangeFixture : CompositeFixture {
    // Waits until both inputs have handed out as many streams as were asked for.
    bool inputsOpened(size_t count = 1) const
    {
        // `handedOut` grows by one for each stream an input gives out; both inputs must reach
        // `count`, and the result is whatever `processEventsUntil` reports.
        return processEventsUntil([&] {
            return local->changeStreams.handedOut.size() == count && accounts->changeStreams.handedOut.size() == count;
        });
    }
};

TEST(CompositeChangeStream, EveryNoticeOfEitherInputIsForwardedOneForOne)
{
    ChangeFixture f;
    // Every source starts with an issue, so the final health comparison would show any issue the
    // merge added or removed.
    f.recordFailureOfEverySource();
    const auto before = f.health();
    ChangeStream stream = runTask(f.composite.changes());
    ASSERT_TRUE(f.inputsOpened());

    f.local->changeStreams.notify();
    f.accounts->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(stream, 2)), 2);

    // A burst, read late, arrives whole.
    f.local->changeStreams.notify(3);
    // The three notices reach the composite before any read, so they must be buffered, not
    // dropped.
    drainEvents();
    EXPECT_EQ(runTask(readNotices(stream, 3)), 3);
    // The merge never touches health.
    EXPECT_EQ(f.health(), before);
}

TEST(CompositeChangeStream, TheStreamEndsOnlyWhenBothInputsHaveEnded)
{
    ChangeFixture f;
    ChangeStream stream = runTask(f.composite.changes());
    ASSERT_TRUE(f.inputsOpened());

    // After the local input ends, the merged stream must go on carrying the accounts input alone.
    f.local->changeStreams.finishAll();
    f.accounts->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(stream, 1)), 1);

    f.accounts->changeStreams.notify();
    f.accounts->changeStreams.finishAll();
    EXPECT_EQ(runTask(readNotices(stream, 1)), 1);
    // Both inputs have now finished and every forwarded notice has been read, so the merged stream
    // must end next.
    EXPECT_TRUE(runTask(endsNext(stream)));
}

TEST(CompositeChangeStream, WhenTheConsumerStopsNeitherInputIsReadAnyMore)
{
    ChangeFixture f;
    ChangeStream stream = runTask(f.composite.changes());
    ASSERT_TRUE(f.inputsOpened());
    f.local->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(stream, 1)), 1);

    stream.cancel();
    // Cancelling must reach every stream that either input handed out.
    EXPECT_TRUE(processEventsUntil(
        [&] { return f.local->changeStreams.allTerminated() && f.accounts->changeStreams.allTerminated(); }));
    // Notices sent now go nowhere and harm nothing.
    f.local->changeStreams.notify();
    f.accounts->changeStreams.notify();
    drainEvents();
}

TEST(CompositeChangeStream, TwoCallsGiveTwoIndependentStreams)
{
    ChangeFixture f;
    ChangeStream first = runTask(f.composite.changes());
    ChangeStream second = runTask(f.composite.changes());
    // Two calls give two subscriptions on each input, one per merged stream.
    ASSERT_TRUE(f.inputsOpened(2));

    f.local->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(first, 1)), 1);
    EXPECT_EQ(runTask(readNotices(second, 1)), 1);

    // Cancelling the first stream leaves the second one subscribed, and it still gets the next
    // accounts notice.
    first.cancel();
    f.accounts->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(second, 1)), 1);
}

TEST(CompositeChangeStream, TheStreamIsHandedOutBeforeAnInputHasGivenItsOwn)
{
    ChangeFixture f;
    // An engaged `changesGate` holds the local input's `changes()` call open until `release()`.
    // The composite's stream is returned while that call still waits.
    f.local->changesGate.emplace();
    const CallGate gate = *f.local->changesGate;
    ChangeStream stream = runTask(f.composite.changes());
    ASSERT_TRUE(processEventsUntil([&] { return f.accounts->changeStreams.handedOut.size() == 1; }));
    // The local call has started but has not given its stream, yet notices of the other input
    // already flow.
    EXPECT_TRUE(gate.isWaiting());

    f.accounts->changeStreams.notify();
    EXPECT_EQ(runTask(readNotices(stream, 1)), 1);

    gate.release();
    // Once released, the local input opens its stream, and its notices join the same merged
    // stream.
    ASSERT_TRUE(processEventsUntil([&] { return f.local->changeStreams.handedOut.size() == 1; }));
    f.local->changeStreams.notify();
    drainEvents();
    EXPECT_EQ(runTask(readNotices(stream, 1)), 1);
}

} // namespace
