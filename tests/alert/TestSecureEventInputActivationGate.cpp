/*
 * Tests the activation gate against a manual timer service whose clock moves only when a test
 * advances it. The fixture's probe records the elapsed time of each attempt and returns
 * `secureInput`; a true answer means the attempt is refused and a retry is armed with a growing
 * delay. `request()` cancels before setting the not-before time and the action, so every request
 * starts fresh. A wrapper scheduler keeps each handler, so a test can replay a retry after the
 * gate has cancelled it.
 */
#include "alert/SecureEventInputActivationGate.h"
#include "support/ManualAlertTimerScheduler.h"

#include <gtest/gtest.h>

#include <QList>

namespace quorvane {
namespace {

class GateTest : public ::testing::Test {
protected:
    testing::ManualAlertTimerScheduler timers;
    bool secureInput = false;
    QList<double> attemptTimes;
    // Held through a pointer so that one test can destroy the gate while its retry timer is still
    // armed; it is declared after `timers`, which it refers to.
    std::unique_ptr<SecureEventInputActivationGate> gate =
        std::make_unique<SecureEventInputActivationGate>(timers, [this] {
            attemptTimes.append(elapsed());
            return secureInput;
        });
    Date start = timers.now();
    int runs = 0;

    // Seconds on the manual clock since the fixture was built; the expected attempt times below
    // are in these units.
    double elapsed() const { return timers.now().timeIntervalSince(start); }
    void request(std::optional<Date> notBefore = std::nullopt)
    {
        // Cancelling first drops any earlier action and timer, so the next attempt judges only
        // this request.
        gate->cancel();
        gate->activationNotBefore = notBefore;
        gate->pendingAction = [this] { ++runs; };
    }
};

TEST_F(GateTest, WithoutAnActionNothingRunsAndNothingIsArmed)
{
    EXPECT_FALSE(gate->attempt());
    EXPECT_EQ(timers.armedCount(), 0);
    EXPECT_TRUE(attemptTimes.isEmpty());
}

TEST_F(GateTest, WaitsForTheNotBeforeTimeWithoutChangingTheBackOff)
{
    // The first attempt runs before the not-before time, so it arms one timer at exactly that date
    // and leaves the back-off delay at its starting 250 ms.
    request(start.addingTimeInterval(1.0));
    EXPECT_FALSE(gate->attempt());
    EXPECT_EQ(timers.armedDates(), QList<Date>{start.addingTimeInterval(1.0)});
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
    timers.advance(0.999);
    EXPECT_EQ(runs, 0);
    timers.advance(0.001);
    EXPECT_EQ(runs, 1);
    timers.advance(30);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(timers.armedCount(), 0);
}

TEST_F(GateTest, SecureInputRefusalsBackOffUpToFiveSeconds)
{
    secureInput = true;
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(30);
    // 0.25, 0.5, 1, 2, 4, then 5 s between attempts.
    const QList<double> expected{0, 0.25, 0.75, 1.75, 3.75, 7.75, 12.75, 17.75, 22.75, 27.75};
    ASSERT_EQ(attemptTimes.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(attemptTimes[i], expected[i], 1e-6) << i;
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::seconds(5));
    EXPECT_EQ(runs, 0);
}

TEST_F(GateTest, RunsAtTheFirstAttemptAfterSecureInputEndsAndResetsTheDelay)
{
    secureInput = true;
    request(start); // a not-before time already reached does not hold the action back
    EXPECT_FALSE(gate->attempt());
    // Refusals fall at 0, 0.25, 0.75 and 1.75, and the retry is armed for 3.75. That time is past
    // 3.0, so the fifth attempt is the first one to see secure input ended.
    timers.advance(3.0);
    secureInput = false;
    timers.advance(10);
    EXPECT_EQ(runs, 1);
    EXPECT_NEAR(attemptTimes.last(), 3.75, 1e-6);
    EXPECT_EQ(attemptTimes.size(), 5);
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
    EXPECT_FALSE(gate->hasRetryArmed());
}

TEST_F(GateTest, CancelDropsTheActionAndTheTimer)
{
    secureInput = true;
    request();
    gate->attempt();
    ASSERT_EQ(timers.armedCount(), 1);
    gate->cancel();
    EXPECT_EQ(timers.armedCount(), 0);
    secureInput = false;
    timers.advance(10);
    EXPECT_FALSE(gate->attempt());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
}

TEST_F(GateTest, ASecondRequestReplacesTheFirst)
{
    int firstRuns = 0;
    gate->activationNotBefore = start.addingTimeInterval(1);
    gate->pendingAction = [&] { ++firstRuns; };
    gate->attempt();
    // Replacing the first action before any timer fires means only the second closure can ever
    // run.
    request(start.addingTimeInterval(2));
    gate->attempt();
    timers.advance(5);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(runs, 1);
}

TEST_F(GateTest, ARetryOutlivingTheGateDoesNothing)
{
    secureInput = true;
    request();
    gate->attempt();
    // The token goes with the gate; a timer service that ran the handler anyway finds no gate.
    gate.reset();
    timers.advance(10);
    EXPECT_EQ(attemptTimes.size(), 1);
}

// The real timer service does not withdraw a handler call already on its way when the timer is
// cancelled: this one keeps every handler so that a test can play such a late call.
class LateCallTimerScheduler final : public AlertTimerScheduling {
public:
    explicit LateCallTimerScheduler(testing::ManualAlertTimerScheduler& timers) : m_timers(timers) {}
    Date now() const override { return m_timers.now(); }
    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override
    {
        // A copy is kept before the handler moves into the manual scheduler, so it can still be
        // called after its token is cancelled.
        handlers.append(handler);
        return m_timers.schedule(date, std::move(handler));
    }
    QList<std::function<void()>> handlers;

private:
    testing::ManualAlertTimerScheduler& m_timers;
};

TEST_F(GateTest, ARetryOnItsWayWhenCancelledLeavesTheNextRequestAlone)
{
    LateCallTimerScheduler lateTimers(timers);
    secureInput = true;
    SecureEventInputActivationGate lateGate(lateTimers, [this] {
        attemptTimes.append(elapsed());
        return secureInput;
    });
    lateGate.pendingAction = [this] { ++runs; };
    EXPECT_FALSE(lateGate.attempt());
    ASSERT_EQ(lateTimers.handlers.size(), 1);
    const auto staleRetry = lateTimers.handlers.first();

    // A new request replaces the first one; then the first request's retry, already on its way,
    // arrives.
    timers.advance(0.1);
    lateGate.cancel();
    lateGate.pendingAction = [this] { ++runs; };
    EXPECT_FALSE(lateGate.attempt());
    // The attempt count stays at 2 and the delay at 500 ms, so the stale call made no attempt and
    // did not step the new request's back-off.
    staleRetry();

    EXPECT_EQ(attemptTimes.size(), 2);
    EXPECT_EQ(lateGate.nextRetryDelay(), std::chrono::milliseconds(500));
    EXPECT_TRUE(lateGate.hasRetryArmed());
    timers.advance(10);
    // The new request keeps its own ladder: 0.25, 0.5, 1, 2, 4 s after it.
    const QList<double> expected{0, 0.1, 0.35, 0.85, 1.85, 3.85, 7.85};
    ASSERT_EQ(attemptTimes.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(attemptTimes[i], expected[i], 1e-6) << i;
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace quorvane
