/*
 * Tests the static backend provider, which hands out a fixed list of backends and merges their
 * change streams into one. FakeBackend puts each stream under the test's control: every changes()
 * call stores a continuation in streams, and notify and finish push notices into the newest stream
 * or end it. An optional gate holds changes() back until openGate is called. readUntilEnd drains a
 * merged stream into a shared Reading, and the tests pump the event loop with processEventsUntil
 * until the expected counts appear. Together the tests check that every notice is forwarded, that
 * the merge ends only after every input ends, that a slow backend holds back no other, and that
 * the merge lets go when the consumer cancels or drops its stream.
 */
#include "calendar/StaticRemoteCalendarBackendProvider.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::drainEvents;
using quorvane::testing::processEventsUntil;
using quorvane::testing::runTask;

namespace {

// A backend whose change streams the test drives by hand. With a gate, `changes()` answers
// only once the gate lets it through.
class FakeBackend : public RemoteCalendarBackend {
public:
    // The account gets a fresh random identifier and the given name; the gate exists only for
    // gated backends, so m_gate stays empty otherwise.
    explicit FakeBackend(QString name, bool gated = false)
        : m_account(QUuid::createUuid(), RemoteCalendarProviderKind::google, std::move(name), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, Date(0))
    {
        if (gated) {
            // The stream half is awaited in changes(), and the continuation half is kept so
            // openGate can release it.
            auto [gate, opener] = AsyncStream<int>::make();
            m_gate.emplace(std::move(gate));
            m_opener = opener;
        }
    }

    RemoteCalendarAccountMetadata account() const override { return m_account; }
    QCoro::Task<QList<RemoteCalendarGroup>> calendarGroups() override { co_return QList<RemoteCalendarGroup>{}; }
    QCoro::Task<QList<RemoteMeetingOccurrence>> meetings(DateInterval, std::optional<QSet<QString>>) override
    {
        co_return QList<RemoteMeetingOccurrence>{};
    }
    QCoro::Task<ChangeStream> changes() override
    {
        // A gated backend suspends here until openGate yields, so its streams list stays empty
        // until then.
        if (m_gate)
            co_await m_gate->next();
        auto [stream, continuation] = ChangeStream::make();
        // Only the continuation is kept; the stream goes to the caller, and the tests later read
        // isTerminated on the continuation to see whether the caller has let go.
        streams.push_back(continuation);
        co_return std::move(stream);
    }

    void openGate() { m_opener.yield(1); }
    void notify(int count = 1)
    {
        // Each notice is yielded separately into the newest stream, so notify(3) must reach the
        // reader as three notices; changes() must have recorded a stream first.
        for (int i = 0; i < count; ++i)
            streams.back().yield(ChangeNotice{});
    }
    void finish() { streams.back().finish(); }

    // One continuation per changes() call, oldest first; the tests index it to tell merges apart.
    std::vector<ChangeStream::Continuation> streams;

private:
    RemoteCalendarAccountMetadata m_account;
    std::optional<AsyncStream<int>> m_gate;
    AsyncStream<int>::Continuation m_opener;
};

// Held through a shared pointer because readUntilEnd is often started without being awaited and
// may still be suspended when the test body moves on.
struct Reading {
    int notices = 0;
    bool ended = false;
};

// Counts notices until next() yields an empty optional, which marks the stream's end, then sets
// ended; the event loop pumping in the tests drives it forward.
QCoro::Task<void> readUntilEnd(ChangeStream* stream, std::shared_ptr<Reading> reading)
{
    while (true) {
        const std::optional<ChangeNotice> notice = co_await stream->next();
        if (!notice)
            break;
        ++reading->notices;
    }
    reading->ended = true;
}

} // namespace

// With no backends the merged stream ends at once, so readUntilEnd completes inside runTask with
// zero notices.
TEST(StaticRemoteCalendarBackendProvider, WithoutBackendsListsNothingAndItsStreamEndsAtOnce)
{
    StaticRemoteCalendarBackendProvider provider;
    EXPECT_TRUE(runTask(provider.backends()).isEmpty());
    ChangeStream stream = runTask(provider.changes());
    auto reading = std::make_shared<Reading>();
    runTask(readUntilEnd(&stream, reading));
    EXPECT_TRUE(reading->ended);
    EXPECT_EQ(reading->notices, 0);
}

TEST(StaticRemoteCalendarBackendProvider, BackendsAreTheGivenListInOrder)
{
    const QList<std::shared_ptr<RemoteCalendarBackend>> backends{std::make_shared<FakeBackend>(u"b"_s),
                                                                 std::make_shared<FakeBackend>(u"a"_s)};
    StaticRemoteCalendarBackendProvider provider(backends);
    // The same backends in the same order, compared pointer by pointer.
    EXPECT_EQ(runTask(provider.backends()), backends);
    EXPECT_EQ(runTask(provider.backends()), backends); // asked afresh for every operation
}

TEST(StaticRemoteCalendarBackendProvider, ForwardsEveryNoticeAndEndsAfterTheLastInputEnds)
{
    auto first = std::make_shared<FakeBackend>(u"first"_s);
    auto second = std::make_shared<FakeBackend>(u"second"_s);
    StaticRemoteCalendarBackendProvider provider({first, second});
    ChangeStream merged = runTask(provider.changes());
    auto reading = std::make_shared<Reading>();
    readUntilEnd(&merged, reading);
    // The merge asks each backend for its stream asynchronously, so the test waits until both have
    // recorded one before it notifies.
    ASSERT_TRUE(processEventsUntil([&] { return first->streams.size() == 1 && second->streams.size() == 1; }));

    first->notify(3); // in quick succession: three notices, not one
    ASSERT_TRUE(processEventsUntil([&] { return reading->notices == 3; }));
    second->notify();
    ASSERT_TRUE(processEventsUntil([&] { return reading->notices == 4; }));

    // After first ends, second still forwards: 4 + 2 = 6 notices, and the merged stream stays open
    // because second is still live.
    first->finish();
    second->notify(2);
    ASSERT_TRUE(processEventsUntil([&] { return reading->notices == 6; }));
    // Pending events are drained so that an early end of the merged stream would already be
    // visible.
    drainEvents();
    EXPECT_FALSE(reading->ended);

    // Only the end of the last live input closes the merged stream, and ending adds no notice.
    second->finish();
    ASSERT_TRUE(processEventsUntil([&] { return reading->ended; }));
    EXPECT_EQ(reading->notices, 6);
}

TEST(StaticRemoteCalendarBackendProvider, ASlowBackendDoesNotHoldBackTheOthers)
{
    // slow is gated and listed first, so if the merge waited on backends in turn, quick would
    // never be read.
    auto slow = std::make_shared<FakeBackend>(u"slow"_s, true);
    auto quick = std::make_shared<FakeBackend>(u"quick"_s);
    StaticRemoteCalendarBackendProvider provider({slow, quick});
    ChangeStream merged = runTask(provider.changes());
    auto reading = std::make_shared<Reading>();
    readUntilEnd(&merged, reading);
    ASSERT_TRUE(processEventsUntil([&] { return quick->streams.size() == 1; }));

    quick->notify();
    // quick ends before slow has even produced a stream; the merge stays open because slow is
    // still pending.
    quick->finish();
    ASSERT_TRUE(processEventsUntil([&] { return reading->notices == 1; }));
    EXPECT_TRUE(slow->streams.empty());
    EXPECT_FALSE(reading->ended);

    // Releasing the gate lets slow's changes() return; its single notice brings the total to 2.
    slow->openGate();
    ASSERT_TRUE(processEventsUntil([&] { return slow->streams.size() == 1; }));
    slow->notify();
    slow->finish();
    ASSERT_TRUE(processEventsUntil([&] { return reading->ended; }));
    EXPECT_EQ(reading->notices, 2);
}

TEST(StaticRemoteCalendarBackendProvider, StopsReadingTheBackendsWhenTheConsumerStops)
{
    auto first = std::make_shared<FakeBackend>(u"first"_s);
    auto second = std::make_shared<FakeBackend>(u"second"_s);
    auto gated = std::make_shared<FakeBackend>(u"gated"_s, true);
    StaticRemoteCalendarBackendProvider provider({first, second, gated});
    // The merge's children hold their backends while they run; the provider and the test hold
    // the other two references.
    const auto mergeHasEnded = [&] {
        // A count of 2 means only the test's pointer and the provider's list remain, so no child
        // of the merge still holds a backend.
        return first.use_count() == 2 && second.use_count() == 2 && gated.use_count() == 2;
    };
    {
        ChangeStream merged = runTask(provider.changes());
        ASSERT_TRUE(processEventsUntil([&] { return first->streams.size() == 1 && second->streams.size() == 1; }));
        first->notify();
        drainEvents();
        // Cancelling terminates both input continuations at once, without any event pumping.
        merged.cancel();
        EXPECT_TRUE(first->streams.back().isTerminated());
        EXPECT_TRUE(second->streams.back().isTerminated());
    }
    // A backend that answers only after the consumer has gone has its stream dropped unread.
    gated->openGate();
    ASSERT_TRUE(processEventsUntil([&] { return gated->streams.size() == 1; }));
    EXPECT_TRUE(gated->streams.back().isTerminated());
    // Waits until the merge's children have released all three backends, including the gated one
    // that was still suspended when the merge was cancelled.
    ASSERT_TRUE(processEventsUntil(mergeHasEnded));

    // Dropping the merged stream without cancelling it has the same effect.
    {
        ChangeStream merged = runTask(provider.changes());
        // Each backend's second stream, index 1, belongs to this new merge.
        ASSERT_TRUE(processEventsUntil([&] { return first->streams.size() == 2 && second->streams.size() == 2; }));
    }
    // Leaving the scope destroyed merged, which terminated both inputs just as cancel did.
    EXPECT_TRUE(first->streams.back().isTerminated());
    EXPECT_TRUE(second->streams.back().isTerminated());
    first->streams.back().yield(ChangeNotice{}); // forwarding to a consumer that has gone is no error
    gated->openGate();
    // The gated backend answers after the merge has let go of it: its stream is dropped unread,
    // and the test keeps the backend alive until that answer has come.
    ASSERT_TRUE(processEventsUntil([&] { return gated->streams.size() == 2; }));
    EXPECT_TRUE(gated->streams.back().isTerminated());
    ASSERT_TRUE(processEventsUntil(mergeHasEnded));
}

// Two changes() calls give two independent merges, each with its own backend stream, so ending
// streams[0] ends only the first merge.
TEST(StaticRemoteCalendarBackendProvider, EachCallMergesAfresh)
{
    auto backend = std::make_shared<FakeBackend>(u"only"_s);
    StaticRemoteCalendarBackendProvider provider({backend});
    ChangeStream one = runTask(provider.changes());
    ChangeStream two = runTask(provider.changes());
    auto readingOne = std::make_shared<Reading>();
    auto readingTwo = std::make_shared<Reading>();
    readUntilEnd(&one, readingOne);
    readUntilEnd(&two, readingTwo);
    ASSERT_TRUE(processEventsUntil([&] { return backend->streams.size() == 2; }));
    backend->streams[0].yield(ChangeNotice{});
    backend->streams[0].finish();
    ASSERT_TRUE(processEventsUntil([&] { return readingOne->ended; }));
    EXPECT_EQ(readingOne->notices, 1);
    EXPECT_EQ(readingTwo->notices, 0);
    EXPECT_FALSE(readingTwo->ended);
    // The second merge's input never finished, so only cancel ends it; its reader then sees the
    // end.
    two.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return readingTwo->ended; }));
}
