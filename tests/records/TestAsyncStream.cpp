/*
 * Exercises AsyncStream, whose make() returns a stream paired with a continuation that yields and
 * finishes it. The tests drive coroutine readers with runTask and let QTimer callbacks yield from
 * the event loop while a reader waits. They check that values keep their order and that cancel or
 * going out of scope runs the termination handler once. merge and mergePending combine inputs,
 * ending only after every input ends and terminating each input when their consumer stops.
 */
#include "records/AsyncStream.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::drainEvents;
using quorvane::testing::runTask;

namespace {

// Reads until next() gives an empty optional, which is how both a finished and a cancelled stream
// report their end.
QCoro::Task<QList<int>> readAll(AsyncStream<int>* stream)
{
    QList<int> values;
    while (auto value = co_await stream->next())
        values.append(*value);
    co_return values;
}

// Stops after count values so a test can read part of a merged stream that has not ended yet; an
// earlier end also stops it, returning fewer values.
QCoro::Task<QList<int>> readCount(AsyncStream<int>* stream, int count)
{
    QList<int> values;
    while (values.size() < count) {
        auto value = co_await stream->next();
        if (!value)
            break;
        values.append(*value);
    }
    co_return values;
}

// An input that arrives only once `gate` gives a value, as a source's stream does once the
// source has answered.
QCoro::Task<AsyncStream<int>> arrivesAfter(AsyncStream<int>* gate, AsyncStream<int> input)
{
    // The gate's value is ignored; only its arrival releases the input.
    co_await gate->next();
    co_return std::move(input);
}

} // namespace

TEST(AsyncStream, DeliversEveryValueInOrderWithoutMerging)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    for (int i = 0; i < 5; ++i)
        continuation.yield(i);
    // A repeated value is delivered separately, as the expected list with two 4s shows.
    continuation.yield(4);
    continuation.finish();
    continuation.yield(99); // after the end: dropped
    // All six values are queued before reading starts, so the reader never waits; 99 came after
    // finish and is absent.
    EXPECT_EQ(runTask(readAll(&stream)), (QList<int>{0, 1, 2, 3, 4, 4}));
}

TEST(AsyncStream, WakesAWaitingReaderFromTheEventLoop)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    // The continuation is copied into each lambda; both copies feed the same stream, and readAll
    // is already suspended when the timers fire.
    QTimer::singleShot(5, [c = continuation] { c.yield(7); });
    QTimer::singleShot(10, [c = continuation] {
        c.yield(8);
        c.finish();
    });
    EXPECT_EQ(runTask(readAll(&stream)), (QList<int>{7, 8}));
}

TEST(AsyncStream, TerminationRunsExactlyOnceWhenTheConsumerStopsOrDrops)
{
    int calls = 0;
    {
        auto [stream, continuation] = AsyncStream<int>::make();
        continuation.setOnTermination([&] { ++calls; });
        // Cancelling twice must still run the handler only once.
        stream.cancel();
        stream.cancel();
        EXPECT_TRUE(continuation.isTerminated());
        continuation.yield(1); // a no-op
        continuation.finish();
    }
    EXPECT_EQ(calls, 1);
    {
        // Nothing is cancelled here: the pair just leaves scope, and that alone counts as
        // termination, bringing calls to 2.
        auto [stream, continuation] = AsyncStream<int>::make();
        continuation.setOnTermination([&] { ++calls; });
    }
    EXPECT_EQ(calls, 2);
}

TEST(AsyncStream, CancelEndsAPendingRead)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    // The cancel comes from the event loop while readAll is suspended in next(), so the pending
    // read must resume with no value.
    QTimer::singleShot(5, [s = &stream] { s->cancel(); });
    EXPECT_TRUE(runTask(readAll(&stream)).isEmpty());
}

TEST(AsyncStream, MergeForwardsEveryValueAndEndsAfterAllInputsEnd)
{
    auto [first, firstContinuation] = AsyncStream<int>::make();
    auto [second, secondContinuation] = AsyncStream<int>::make();
    std::vector<AsyncStream<int>> inputs;
    inputs.push_back(std::move(first));
    inputs.push_back(std::move(second));
    auto merged = AsyncStream<int>::merge(std::move(inputs));

    // Values are yielded before anyone reads, so the merge must hold them; only the count is
    // checked because the test does not fix the order between inputs.
    firstContinuation.yield(1);
    firstContinuation.yield(1);
    secondContinuation.yield(2);
    firstContinuation.finish();
    // Three values are in: 1, 1 and 2. The first input has finished but the second has not, so
    // readAll would wait; readCount stops at three.
    EXPECT_EQ(runTask(readCount(&merged, 3)).size(), 3);

    QTimer::singleShot(5, [c = secondContinuation] {
        c.yield(3);
        c.finish();
    });
    // Only the later 3 remains, and the merged stream ends once the second input finishes too.
    EXPECT_EQ(runTask(readAll(&merged)), (QList<int>{3}));
}

TEST(AsyncStream, MergeStopsReadingItsInputsWhenItsConsumerStops)
{
    auto [first, firstContinuation] = AsyncStream<int>::make();
    auto [second, secondContinuation] = AsyncStream<int>::make();
    int terminations = 0;
    firstContinuation.setOnTermination([&] { ++terminations; });
    secondContinuation.setOnTermination([&] { ++terminations; });
    std::vector<AsyncStream<int>> inputs;
    inputs.push_back(std::move(first));
    inputs.push_back(std::move(second));
    {
        auto merged = AsyncStream<int>::merge(std::move(inputs));
        // Queued events run both before and after the merged stream is dropped, so terminations
        // the merge starts through the event loop are counted.
        drainEvents();
    }
    drainEvents();
    EXPECT_EQ(terminations, 2);
    EXPECT_TRUE(firstContinuation.isTerminated());
    EXPECT_TRUE(secondContinuation.isTerminated());
}

TEST(AsyncStream, MergeOfNothingAndTheFinishedStreamEndAtOnce)
{
    // With no inputs the merge ends at once instead of waiting for values that cannot come.
    auto merged = AsyncStream<int>::merge({});
    EXPECT_TRUE(runTask(readAll(&merged)).isEmpty());
    auto finished = AsyncStream<int>::finished();
    EXPECT_TRUE(runTask(readAll(&finished)).isEmpty());
}

TEST(AsyncStream, MergeReadsInputsThatArriveLater)
{
    auto [gate, gateContinuation] = AsyncStream<int>::make();
    auto [input, inputContinuation] = AsyncStream<int>::make();
    std::vector<QCoro::Task<AsyncStream<int>>> pending;
    pending.push_back(arrivesAfter(&gate, std::move(input)));
    auto merged = AsyncStream<int>::mergePending(std::move(pending));

    // The input already holds 7 and has finished before the gate opens; the merge must still read
    // it once the pending task yields the stream.
    inputContinuation.yield(7);
    inputContinuation.finish();
    gateContinuation.yield(1);
    EXPECT_EQ(runTask(readAll(&merged)), (QList<int>{7}));
}

TEST(AsyncStream, MergeDropsAnInputThatArrivesAfterItsConsumerStopped)
{
    auto [gate, gateContinuation] = AsyncStream<int>::make();
    auto [input, inputContinuation] = AsyncStream<int>::make();
    int terminations = 0;
    inputContinuation.setOnTermination([&] { ++terminations; });
    std::vector<QCoro::Task<AsyncStream<int>>> pending;
    pending.push_back(arrivesAfter(&gate, std::move(input)));
    auto merged = AsyncStream<int>::mergePending(std::move(pending));

    // The consumer cancels before the pending input arrives; when the gate then lets it through,
    // the merge must terminate that input rather than read it.
    merged.cancel();
    gateContinuation.yield(1);
    drainEvents();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(inputContinuation.isTerminated());
}
