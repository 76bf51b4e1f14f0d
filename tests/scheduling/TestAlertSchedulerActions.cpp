/*
 * Tests the scheduler's user actions (dismiss, acknowledge, snooze and exclude) against a harness
 * that holds a fake calendar, fake stores and manual timers. Each test starts from one active
 * batch with two open alerts and one meeting that has no alert. It then checks the action's return
 * value, the stored records, the events emitted and the calendar fetches. Refused actions throw
 * AlertSchedulerActionError and change nothing, while failed store writes throw
 * PersistenceStoreError; a dismissal still closes its alert and refreshes before it throws.
 */
#include "SchedulerHarness.h"

#include "records/PersistenceStoreError.h"
#include "scheduling/AlertSchedulerActionError.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace quorvane;
using namespace quorvane::testing;
using Kind = AlertSchedulerEvent::Kind;

namespace {

// Two meetings with open alerts ("open", "also open") and one without ("closed", later today).
class AlertSchedulerActionsTest : public ::testing::Test {
protected:
    SchedulerHarness h;
    MeetingOccurrence open;
    MeetingOccurrence alsoOpen;
    MeetingOccurrence closed;

    // "closed" starts two hours out, and the assertion below requires that this keeps it out of
    // the single batch that holds the two meetings starting now.
    void SetUp() override
    {
        open = meeting("open", h.now());
        alsoOpen = meeting("also open", h.now());
        closed = meeting("closed", h.now().addingTimeInterval(7200));
        h.calendar->meetings = {open, alsoOpen, closed};
        h.refresh();
        ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
        // Events from the setup refresh are cleared, so each test sees only what its own action
        // emits.
        h.events.clear();
    }

    // Each calendar fetch records one interval, so a count one higher after an action means the
    // action ran exactly one refresh.
    qsizetype fetches() const { return h.calendar->fetchIntervals.size(); }

    // Returns the error the action throws. If nothing is thrown it records a non-fatal failure and
    // returns occurrenceIsNotActive so the caller's comparison still runs; a test expecting that
    // same error still fails through the recorded failure.
    template<class Action>
    AlertSchedulerActionError actionError(Action action)
    {
        try {
            action();
        } catch (const AlertSchedulerActionError& error) {
            return error;
        }
        ADD_FAILURE() << "no AlertSchedulerActionError";
        return AlertSchedulerActionError::occurrenceIsNotActive();
    }
};

} // namespace

TEST_F(AlertSchedulerActionsTest, DismissOfMeetingsWithoutOpenAlertsDoesNothing)
{
    const int writes = h.preferences.writeCount();
    const qsizetype before = fetches();
    // A meeting without an open alert counts zero even when listed twice, and an empty list also
    // counts zero. Neither writes preferences, emits an event nor refetches.
    EXPECT_EQ(runTask(h.scheduler->dismiss({closed.identity, closed.identity})), 0);
    EXPECT_EQ(runTask(h.scheduler->dismiss({})), 0);
    EXPECT_EQ(h.preferences.writeCount(), writes);
    EXPECT_TRUE(h.events.isEmpty());
    EXPECT_EQ(fetches(), before);
}

TEST_F(AlertSchedulerActionsTest, DismissEndsOpenAlertsCountsMeetingsOnceAndRefreshes)
{
    h.deliveryStore->setSnoozes({SnoozeRecord(open.identity, h.now().addingTimeInterval(600), h.now())});
    const qsizetype before = fetches();
    // "open" is listed twice beside a closed meeting, yet the result is 1: only distinct meetings
    // with open alerts are counted. The pending snooze on "open" is cleared as well.
    EXPECT_EQ(runTask(h.scheduler->dismiss({open.identity, closed.identity, open.identity})), 1);
    EXPECT_TRUE(h.deliveryStore->snoozes().isEmpty());
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().occurrences(), QList<MeetingOccurrence>({alsoOpen}));
    EXPECT_EQ(h.kinds().first(), Kind::stateChanged);
    EXPECT_EQ(fetches(), before + 1);
    // The delivery stays confirmed: the dismissed alert is not offered again.
    EXPECT_TRUE(h.deliveryStore->isConfirmed(open.identity, open.startDate));
    // A refresh after the dismissal must announce nothing, because the confirmed delivery for the
    // meeting's start keeps the alert from being offered again.
    h.refresh();
    EXPECT_TRUE(h.announced().isEmpty());
}

TEST_F(AlertSchedulerActionsTest, AcknowledgeIsDismissOfOneMeeting)
{
    EXPECT_TRUE(runTask(h.scheduler->acknowledge(open.identity)));
    const int writes = h.preferences.writeCount();
    // Acknowledging a meeting without an open alert returns false and writes no preference.
    EXPECT_FALSE(runTask(h.scheduler->acknowledge(closed.identity)));
    EXPECT_EQ(h.preferences.writeCount(), writes);
}

TEST_F(AlertSchedulerActionsTest, EveryActionRefusesWhileAStoreIsUnreadable)
{
    // Malformed JSON under the exclusions key makes that store unreadable once the scheduler
    // restarts.
    h.preferences.seed(SchedulerHarness::exclusionsKey, QByteArray("{not json"));
    h.restart();
    const QList<PersistenceIssue> expected = h.scheduler->unreadablePersistenceIssues();
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(expected.first().component, PersistenceComponent::exclusions);
    const auto refused = AlertSchedulerActionError::persistenceRecoveryRequired(expected);

    // All four actions refuse with the same persistenceRecoveryRequired error, even a dismissal of
    // a closed meeting and an empty snooze. The persistence check therefore runs before any other
    // validation or empty-input shortcut.
    EXPECT_EQ(actionError([&] { runTask(h.scheduler->dismiss({closed.identity})); }), refused);
    EXPECT_EQ(actionError([&] { runTask(h.scheduler->acknowledge(closed.identity)); }), refused);
    EXPECT_EQ(actionError([&] { runTask(h.scheduler->snooze({})); }), refused);
    EXPECT_EQ(actionError([&] { runTask(h.scheduler->exclude(closed, ExclusionScope::series)); }), refused);
}

TEST_F(AlertSchedulerActionsTest, SnoozeChecksMeetingsBeforeDates)
{
    // With the stores readable, an empty snooze map returns 0 and emits nothing.
    EXPECT_EQ(runTask(h.scheduler->snooze({})), 0);
    EXPECT_TRUE(h.events.isEmpty());

    const Date past = h.now().addingTimeInterval(-5);
    struct Case {
        const char* name;
        QHash<MeetingIdentity, Date> snoozes;
        AlertSchedulerActionError expected;
    };
    // The first case mixes a valid entry, an inactive meeting and a past date, and expects
    // occurrenceIsNotActive, so meetings are checked before dates. A date equal to the clock is
    // not in the future. After each refusal no snooze is stored and both alerts stay open, so the
    // whole map is rejected.
    const Case cases[] = {
        {"closed meeting and a past date",
         {{open.identity, h.now().addingTimeInterval(60)}, {closed.identity, past}},
         AlertSchedulerActionError::occurrenceIsNotActive()},
        {"a date equal to the clock", {{open.identity, h.now()}}, AlertSchedulerActionError::snoozeMustBeInTheFuture()},
        {"a past date", {{open.identity, past}}, AlertSchedulerActionError::snoozeMustBeInTheFuture()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actionError([&] { runTask(h.scheduler->snooze(c.snoozes)); }), c.expected) << c.name;
        EXPECT_TRUE(h.deliveryStore->snoozes().isEmpty()) << c.name;
        EXPECT_EQ(h.scheduler->activeBatches().first().alerts().size(), 2) << c.name;
    }
}

TEST_F(AlertSchedulerActionsTest, ASnoozedAlertComesBackAtItsDateWithReasonSnoozed)
{
    const Date until = h.now().addingTimeInterval(1);
    EXPECT_EQ(runTask(h.scheduler->snooze({{open.identity, until}})), 1);
    ASSERT_EQ(h.deliveryStore->snoozes().size(), 1);
    // The stored record holds the meeting, the snooze date and the creation time, which is the
    // current clock.
    EXPECT_EQ(h.deliveryStore->snoozes().first(), SnoozeRecord(open.identity, until, h.now()));
    EXPECT_EQ(h.scheduler->activeBatches().first().occurrences(), QList<MeetingOccurrence>({alsoOpen}));
    EXPECT_EQ(h.scheduler->nextTriggerDate(), until);

    h.timers->advanceTo(until);
    ASSERT_EQ(h.announced().size(), 1);
    // The returned alert is grouped in a batch triggered at the snooze date with reason snoozed,
    // and its delivery is confirmed under that date rather than the meeting's start.
    EXPECT_EQ(h.announced().first(), AlertBatch(until, {ScheduledAlert(open, until, AlertReason::snoozed)}));
    EXPECT_TRUE(h.deliveryStore->isConfirmed(open.identity, until));
    // Both open batches are shown together, the older first.
    ASSERT_EQ(h.scheduler->activeBatches().size(), 2);
    EXPECT_EQ(h.scheduler->activeBatches()[1].triggerDate(), until);

    // Snoozing again replaces the snooze; the meeting returns once more.
    const Date again = h.now().addingTimeInterval(300);
    // "open" is active again in the newer batch, so it can be snoozed again. The new record
    // replaces the old one, leaving one stored snooze.
    EXPECT_EQ(runTask(h.scheduler->snooze({{open.identity, again}})), 1);
    EXPECT_EQ(h.deliveryStore->snoozes().size(), 1);
    h.timers->advanceTo(again);
    EXPECT_EQ(h.announced().size(), 2);
    EXPECT_EQ(h.announced().last().alerts().first().reason, AlertReason::snoozed);
}

TEST_F(AlertSchedulerActionsTest, ExcludeTakesOnlyOpenAlertsAndTheMeetingNeverReturns)
{
    // Excluding a meeting without an open alert is refused before anything is written to the
    // exclusion store.
    EXPECT_EQ(actionError([&] { runTask(h.scheduler->exclude(closed, ExclusionScope::occurrence)); }),
              AlertSchedulerActionError::occurrenceIsNotActive());
    EXPECT_TRUE(h.exclusionStore->records().isEmpty());

    h.deliveryStore->setSnoozes({SnoozeRecord(open.identity, h.now().addingTimeInterval(600), h.now())});
    // A series exclusion records the identity, the scope and the current clock, drops the
    // meeting's pending snooze and closes its alert.
    EXPECT_TRUE(runTask(h.scheduler->exclude(open, ExclusionScope::series)));
    ASSERT_EQ(h.exclusionStore->records().size(), 1);
    EXPECT_EQ(h.exclusionStore->records().first().identity, open.identity);
    EXPECT_EQ(h.exclusionStore->records().first().scope, ExclusionScope::series);
    EXPECT_EQ(h.exclusionStore->records().first().createdAt, h.now());
    EXPECT_TRUE(h.deliveryStore->snoozes().isEmpty());
    EXPECT_EQ(h.scheduler->activeBatches().first().occurrences(), QList<MeetingOccurrence>({alsoOpen}));

    // The next occurrence of the series is excluded as well.
    h.calendar->meetings.append(meeting("open", h.now().addingTimeInterval(86400)));
    h.refresh();
    for (const auto& upcoming : h.scheduler->upcoming())
        EXPECT_NE(upcoming.identity.seriesIdentifier, "open");
}

TEST_F(AlertSchedulerActionsTest, AFailedStoreWriteEndsTheActionWithTheStoresError)
{
    struct Case {
        const char* name;
        std::function<void()> arm;
        std::function<void()> act;
    };
    // Each case arms a one-shot failure on the named store method. Because a failed write leaves
    // no events, no refetch and both alerts open, the second case starts from the same state as
    // the first.
    const Case cases[] = {
        {"snooze", [&] { h.deliveryStore->failNext("setSnoozes"); },
         [&] {
             runTask(h.scheduler->snooze({{open.identity, h.now().addingTimeInterval(60)}}));
         }},
        {"exclude", [&] { h.exclusionStore->failNext("addExclusion"); },
         [&] { runTask(h.scheduler->exclude(open, ExclusionScope::occurrence)); }},
    };
    for (const Case& c : cases) {
        c.arm();
        const qsizetype before = fetches();
        try {
            c.act();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PersistenceStoreError& error) {
            EXPECT_EQ(error, PersistenceStoreError::writeFailed()) << c.name;
        }
        EXPECT_TRUE(h.events.isEmpty()) << c.name;
        EXPECT_EQ(fetches(), before) << c.name;
        EXPECT_EQ(h.scheduler->activeBatches().first().alerts().size(), 2) << c.name;
    }

    // Exclude: when removing the snooze fails the exclusion stays stored.
    h.deliveryStore->failNext("removeSnooze");
    EXPECT_THROW(runTask(h.scheduler->exclude(open, ExclusionScope::occurrence)), PersistenceStoreError);
    EXPECT_EQ(h.exclusionStore->records().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().alerts().size(), 2);
}

// A dismissal (or a join) whose write fails still closes the alert, publishes that, refreshes
// and only then hands the store's error to the caller: the alert's delivery was confirmed when
// it was shown, so it does not come back; kept open it could never be closed.
TEST_F(AlertSchedulerActionsTest, AFailedDismissalWriteStillClosesTheAlertThenThrows)
{
    // openAlerts falls from 2 to 1 to 0 as each case closes one alert. After the second case the
    // batch may be gone entirely, which the empty check below handles.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"dismiss", [&] { runTask(h.scheduler->dismiss({open.identity})); }},
        {"join", [&] { runTask(h.scheduler->acknowledge(alsoOpen.identity)); }},
    };
    qsizetype openAlerts = 2;
    for (const auto& [name, act] : cases) {
        h.deliveryStore->failNext("removeSnoozes");
        h.events.clear();
        const qsizetype before = fetches();
        try {
            act();
            ADD_FAILURE() << name << ": no error";
        } catch (const PersistenceStoreError& error) {
            EXPECT_EQ(error, PersistenceStoreError::writeFailed()) << name;
        }
        --openAlerts;
        const qsizetype stillOpen =
            h.scheduler->activeBatches().isEmpty() ? 0 : h.scheduler->activeBatches().first().alerts().size();
        EXPECT_EQ(stillOpen, openAlerts) << name;
        ASSERT_FALSE(h.events.isEmpty()) << name;
        EXPECT_EQ(h.events.first().kind(), Kind::stateChanged) << name;
        // The failed write still yields a stateChanged first and a completed refresh last, with no
        // alert announced again.
        EXPECT_EQ(h.events.last().kind(), Kind::refreshSucceeded) << name;
        EXPECT_EQ(fetches(), before + 1) << name;
        EXPECT_EQ(h.count(Kind::alertsDue), 0) << name;
    }
    EXPECT_TRUE(h.deliveryStore->isConfirmed(open.identity, open.startDate));
    EXPECT_TRUE(h.deliveryStore->isConfirmed(alsoOpen.identity, alsoOpen.startDate));
}
