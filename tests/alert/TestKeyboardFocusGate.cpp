#include "alert/KeyboardFocusGate.h"
#include "support/ManualAlertTimerScheduler.h"

#include <gtest/gtest.h>

#include <QList>

namespace quorvane {
namespace {

// The gate over a window manager in memory: `confirmed` is its answer to "has the alert the
// keyboard?", and every request the gate makes is noted with its time.
class GateTest : public ::testing::Test {
protected:
    testing::ManualAlertTimerScheduler timers;
    bool confirmed = false;
    // The window manager grants the keyboard at the first request made at or after this many
    // seconds; never when unset.
    std::optional<double> grantsFrom;
    QList<double> requestTimes;
    QList<bool> repeatedFlags;
    std::unique_ptr<KeyboardFocusGate> gate = std::make_unique<KeyboardFocusGate>(timers, [this] { return confirmed; });
    Date start = timers.now();
    int laterConfirmations = 0;

    void SetUp() override
    {
        gate->onConfirmedLater = [this] { ++laterConfirmations; };
    }
    double elapsed() const { return timers.now().timeIntervalSince(start); }
    std::function<void(bool)> requestAction()
    {
        return [this](bool repeated) {
            requestTimes.append(elapsed());
            repeatedFlags.append(repeated);
            if (grantsFrom && elapsed() >= *grantsFrom - 1e-9)
                confirmed = true;
        };
    }
    void request(std::optional<Date> notBefore = std::nullopt)
    {
        gate->cancel();
        gate->activationNotBefore = notBefore;
        gate->pendingAction = requestAction();
    }
    void expectTimes(const QList<double>& expected) const
    {
        ASSERT_EQ(requestTimes.size(), expected.size()) << "requests made";
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(requestTimes[i], expected[i], 1e-6) << i;
    }
};

TEST_F(GateTest, WithoutAnActionNothingRunsAndNothingIsArmed)
{
    EXPECT_FALSE(gate->attempt());
    EXPECT_EQ(timers.armedCount(), 0);
    EXPECT_TRUE(requestTimes.isEmpty());
}

TEST_F(GateTest, AGrantedRequestIsMadeOnceAndConfirmedAtOnce)
{
    grantsFrom = 0;
    request();
    EXPECT_TRUE(gate->attempt());
    timers.advance(30);
    expectTimes({0});
    EXPECT_EQ(repeatedFlags, QList<bool>{false});
    EXPECT_EQ(timers.armedCount(), 0);
    EXPECT_FALSE(gate->isPending());
    EXPECT_EQ(laterConfirmations, 0);
}

TEST_F(GateTest, WaitsForTheNotBeforeTimeWithoutChangingTheBackOff)
{
    grantsFrom = 0;
    request(start.addingTimeInterval(1.0));
    EXPECT_FALSE(gate->attempt());
    EXPECT_FALSE(gate->hasAsked());
    EXPECT_EQ(timers.armedDates(), QList<Date>{start.addingTimeInterval(1.0)});
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
    timers.advance(0.999);
    EXPECT_TRUE(requestTimes.isEmpty());
    timers.advance(0.001);
    timers.advance(30);
    expectTimes({1.0});
    EXPECT_EQ(timers.armedCount(), 0);
}

// A window manager that keeps the keyboard with another window, and a toolkit that may well call
// the program active anyway: only the window manager's answer ends the requests.
TEST_F(GateTest, UnconfirmedRequestsAreMadeAgainBackingOffToFiveSeconds)
{
    request();
    EXPECT_FALSE(gate->attempt());
    EXPECT_TRUE(gate->hasAsked());
    timers.advance(30);
    // 0.25, 0.5, 1, 2, 4, then 5 s between requests.
    expectTimes({0, 0.25, 0.75, 1.75, 3.75, 7.75, 12.75, 17.75, 22.75, 27.75});
    EXPECT_FALSE(repeatedFlags.first());
    EXPECT_EQ(repeatedFlags.count(true), repeatedFlags.size() - 1);
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::seconds(5));
    EXPECT_TRUE(gate->isPending());
}

TEST_F(GateTest, ACheckThatFindsTheKeyboardTakenEndsTheRequestsAndSaysSo)
{
    grantsFrom = 0.75; // the third request is granted
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(30);
    expectTimes({0, 0.25, 0.75});
    EXPECT_EQ(laterConfirmations, 1);
    EXPECT_FALSE(gate->isPending());
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
    EXPECT_EQ(timers.armedCount(), 0);
}

TEST_F(GateTest, TheKeyboardArrivingLateIsFoundWithoutAskingAgain)
{
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(0.1);
    confirmed = true; // the window manager answers the first request late
    timers.advance(30);
    expectTimes({0});
    EXPECT_EQ(laterConfirmations, 1);
}

// With a settle time, focus counts only when a check that long after it came finds it still
// there; focus the window manager takes back is asked for again, and focus it has not named
// active yet is watched without asking.
TEST_F(GateTest, FocusCountsOnlyOnceItHasSettled)
{
    int arrivals = 0;
    bool namedActive = true;
    gate->settleTime = std::chrono::milliseconds(250);
    gate->onFocusArrived = [&] { ++arrivals; };
    gate->isNamedActive = [&] { return namedActive; };

    // Granted at once and kept: confirmed by the check a settle time later.
    grantsFrom = 0;
    request();
    EXPECT_FALSE(gate->attempt());
    EXPECT_TRUE(gate->hasFocusArrived());
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(timers.armedDates(), QList<Date>{start.addingTimeInterval(0.25)});
    timers.advance(0.25);
    EXPECT_EQ(laterConfirmations, 1);
    EXPECT_FALSE(gate->isPending());
    expectTimes({0});

    // Taken back before the check: asked for again as after a refusal, then confirmed.
    requestTimes.clear();
    repeatedFlags.clear();
    const double from = elapsed();
    request();
    EXPECT_FALSE(gate->attempt());
    confirmed = false; // the window manager gives the keyboard back
    timers.advance(0.25);
    EXPECT_EQ(repeatedFlags, (QList<bool>{false, true}));
    EXPECT_EQ(arrivals, 3);
    EXPECT_EQ(laterConfirmations, 1);
    timers.advance(0.25);
    EXPECT_EQ(laterConfirmations, 2);
    EXPECT_NEAR(requestTimes.last() - from, 0.25, 1e-6);

    // Focus the window manager does not name active: checked on the back-off, never asked for.
    requestTimes.clear();
    namedActive = false;
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(10);
    EXPECT_EQ(requestTimes.size(), 1);
    EXPECT_EQ(laterConfirmations, 2);
    EXPECT_TRUE(gate->hasRetryArmed());
    namedActive = true;
    timers.advance(5);
    EXPECT_EQ(laterConfirmations, 3);
    EXPECT_EQ(requestTimes.size(), 1);
    EXPECT_EQ(arrivals, 4);
}

TEST_F(GateTest, ChecksWhileTheWindowIsNotOnScreenYetAreNoRefusals)
{
    bool pending = true;
    int refusals = 0;
    gate->isWindowPending = [&] { return pending; };
    gate->mayAskAgain = [&] { return ++refusals > 0; };
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(0.6); // the check at 0.25 s: the window is still being mapped
    expectTimes({0});
    EXPECT_EQ(refusals, 0);
    pending = false;
    timers.advance(0.15); // the check at 0.75 s is the first refusal
    expectTimes({0, 0.75});
    EXPECT_EQ(refusals, 1);
}

TEST_F(GateTest, RequestsStopForGoodWhenTheOwnerNoLongerAllowsThem)
{
    int refusals = 0;
    gate->mayAskAgain = [&] { return ++refusals < 2; };
    request();
    EXPECT_FALSE(gate->attempt());
    timers.advance(30);
    expectTimes({0, 0.25});
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(gate->isPending());
    EXPECT_EQ(timers.armedCount(), 0);
    EXPECT_FALSE(gate->attempt());
}

TEST_F(GateTest, CancelDropsTheRequestAndTheTimer)
{
    request();
    gate->attempt();
    ASSERT_EQ(timers.armedCount(), 1);
    gate->cancel();
    EXPECT_EQ(timers.armedCount(), 0);
    timers.advance(10);
    EXPECT_FALSE(gate->attempt());
    expectTimes({0});
    EXPECT_EQ(gate->nextRetryDelay(), std::chrono::milliseconds(250));
}

TEST_F(GateTest, ASecondRequestReplacesTheFirst)
{
    int firstRuns = 0;
    gate->activationNotBefore = start.addingTimeInterval(1);
    gate->pendingAction = [&](bool) { ++firstRuns; };
    gate->attempt();
    grantsFrom = 0;
    request(start.addingTimeInterval(2));
    gate->attempt();
    timers.advance(5);
    EXPECT_EQ(firstRuns, 0);
    expectTimes({2});
}

TEST_F(GateTest, ARetryOutlivingTheGateDoesNothing)
{
    request();
    gate->attempt();
    // The token goes with the gate; a timer service that ran the handler anyway finds no gate.
    gate.reset();
    timers.advance(10);
    expectTimes({0});
}

// The real timer service does not withdraw a handler call already on its way when the timer is
// cancelled: this one keeps every handler so that a test can play such a late call.
class LateCallTimerScheduler final : public AlertTimerScheduling {
public:
    explicit LateCallTimerScheduler(testing::ManualAlertTimerScheduler& timers) : m_timers(timers) {}
    Date now() const override { return m_timers.now(); }
    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override
    {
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
    KeyboardFocusGate lateGate(lateTimers, [this] { return confirmed; });
    lateGate.pendingAction = requestAction();
    EXPECT_FALSE(lateGate.attempt());
    ASSERT_EQ(lateTimers.handlers.size(), 1);
    const auto staleRetry = lateTimers.handlers.first();

    // A new request replaces the first one; then the first request's retry, already on its way,
    // arrives.
    timers.advance(0.1);
    lateGate.cancel();
    lateGate.pendingAction = requestAction();
    EXPECT_FALSE(lateGate.attempt());
    staleRetry();

    EXPECT_EQ(requestTimes.size(), 2);
    EXPECT_EQ(lateGate.nextRetryDelay(), std::chrono::milliseconds(500));
    EXPECT_TRUE(lateGate.hasRetryArmed());
    timers.advance(10);
    // The new request keeps its own ladder: 0.25, 0.5, 1, 2, 4 s after it.
    expectTimes({0, 0.1, 0.35, 0.85, 1.85, 3.85, 7.85});
}

} // namespace
} // namespace quorvane
