/*
 * Checks the alert scheduler's behaviour through the harness. Each test places meetings relative
 * to the manual clock, runs passes with refresh() or start(), and moves the clock so that armed
 * timers fire. It then compares the logged events, the stores' contents and the armed dates with
 * what the scheduler is expected to publish. Failures are injected by queuing fetchErrors, by
 * calling failNext() on a store, or by holding and releasing calendar calls. Tests with several
 * cases build one harness per case, so no state carries over between them.
 */
#include "SchedulerHarness.h"

#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "records/PersistenceStoreError.h"

#include <QByteArray>

#include <functional>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvane;
using namespace quorvane::testing;
using Kind = AlertSchedulerEvent::Kind;
using Operation = AlertSchedulerFailure::Operation;
using Call = FakeCalendarProvider::Call;

namespace {

class AlertSchedulerTest : public ::testing::Test {
protected:
    SchedulerHarness h;

    MeetingOccurrence addMeeting(const QString& series, double startsIn, double duration = 3600)
    {
        // startsIn counts from the clock's current reading and may be negative for a meeting that
        // has already begun: at the start reading of 750000000, a startsIn of -30 starts at
        // 749999970.
        MeetingOccurrence occurrence = meeting(series, h.now().addingTimeInterval(startsIn)).lasting(duration);
        h.calendar->meetings.append(occurrence);
        return occurrence;
    }

    QList<DeliveryRecord> pendingRecords() const
    {
        // Keeps only the records whose status is still pending, as recordPendingDeliveries leaves
        // them before a confirmation.
        QList<DeliveryRecord> pending;
        for (const auto& record : h.deliveryStore->records()) {
            if (record.status == DeliveryStatus::pending)
                pending.append(record);
        }
        return pending;
    }
};

std::exception_ptr fetchFailure()
{
    // Returns a fresh exception at each call. Each one queued in fetchErrors fails exactly one
    // fetch, as the back-off test's count of failures and fetches shows.
    return std::make_exception_ptr(std::runtime_error("the server did not answer"));
}

} // namespace

TEST_F(AlertSchedulerTest, AnnouncesAMeetingOnceAtItsLeadTime)
{
    h.setLeadTime(300);
    const MeetingOccurrence standup = addMeeting("standup", 600);
    const Date trigger = standup.startDate.addingTimeInterval(-300);

    h.refresh();
    // One state change when refreshing begins, another when it ends, then the success.
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::stateChanged, Kind::refreshSucceeded}));
    EXPECT_TRUE(h.events[0].snapshot().isRefreshing);
    EXPECT_FALSE(h.events[1].snapshot().isRefreshing);
    EXPECT_EQ(h.scheduler->upcoming(), QList<MeetingOccurrence>({standup}));
    EXPECT_EQ(h.scheduler->nextTriggerDate(), trigger);
    EXPECT_EQ(h.timers->armedDates(), QList<Date>({trigger}));
    // The fetch window: a minute back, seven days ahead.
    ASSERT_EQ(h.calendar->fetchIntervals.size(), 1);
    // The clock still reads 750000000, so the window runs from 749999940 to 750604800.
    EXPECT_EQ(h.calendar->fetchIntervals[0].start, h.now().addingTimeInterval(-60));
    EXPECT_EQ(h.calendar->fetchIntervals[0].end, h.now().addingTimeInterval(604'800));

    // Stopping a millisecond short of the 300 s to the trigger shows that the timer does not fire
    // early.
    h.timers->advance(299.999);
    EXPECT_TRUE(h.announced().isEmpty());
    h.timers->advanceTo(trigger);
    ASSERT_EQ(h.announced().size(), 1);
    const AlertBatch batch = h.announced().first();
    EXPECT_EQ(batch, AlertBatch(trigger, {ScheduledAlert(standup, trigger, AlertReason::initial)}));
    // The harness answered true inside alertsDue, so the delivery is already confirmed when the
    // pass ends.
    EXPECT_TRUE(h.deliveryStore->isConfirmed(standup.identity, trigger));
    EXPECT_EQ(h.scheduler->activeBatches(), QList<AlertBatch>({batch}));
    EXPECT_EQ(h.kinds().last(), Kind::refreshSucceeded);

    // Later passes, changes and clock movements never announce it again.
    h.refresh();
    h.timers->advance(50);
    h.refresh();
    EXPECT_EQ(h.announced().size(), 1);
}

TEST_F(AlertSchedulerTest, AnUnpresentedBatchIsTakenBackAndOfferedAgainAfterTenSeconds)
{
    const MeetingOccurrence review = addMeeting("review", 0);
    h.presents = false;
    h.refresh();
    ASSERT_EQ(h.announced().size(), 1);
    // A refused batch leaves no delivery record at all, not even a pending one.
    EXPECT_TRUE(pendingRecords().isEmpty());
    EXPECT_TRUE(h.deliveryStore->records().isEmpty());
    EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
    // The gate is ten seconds after the refused pass, at 750000010 here, and it takes the
    // trigger's place as the only armed date.
    const Date gate = h.now().addingTimeInterval(10);
    EXPECT_EQ(h.scheduler->nextTriggerDate(), gate);
    EXPECT_EQ(h.timers->armedDates(), QList<Date>({gate}));

    // A pass before the gate does not present.
    h.timers->advance(5);
    h.refresh();
    EXPECT_EQ(h.announced().size(), 1);
    EXPECT_EQ(h.scheduler->nextTriggerDate(), gate);

    h.presents = true;
    h.timers->advanceTo(gate);
    ASSERT_EQ(h.announced().size(), 2);
    // The batch offered again equals the first one and keeps the original trigger date, not the
    // time of the retry.
    EXPECT_EQ(h.announced().last(), h.announced().first());
    EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, review.startDate));
}

TEST_F(AlertSchedulerTest, ClearingThePresentationRetryPresentsAtTheNextPass)
{
    addMeeting("review", 0);
    h.presents = false;
    h.refresh();
    h.presents = true;
    h.timers->advance(1);
    // After only 1 s the 10 s gate still stands; clearing it lets this manual pass present at
    // once.
    h.scheduler->clearPresentationRetry();
    h.refresh();
    EXPECT_EQ(h.announced().size(), 2);
}

TEST_F(AlertSchedulerTest, AConfirmedAlertNeverReturnsAcrossARestart)
{
    const MeetingOccurrence review = addMeeting("review", 30);
    h.refresh();
    h.timers->advance(30);
    ASSERT_EQ(h.announced().size(), 1);

    // restart() builds new stores over the same preferences, so only what was persisted survives;
    // the confirmed record is what keeps the alert away.
    h.restart();
    h.events.clear();
    h.refresh();
    h.timers->advance(20);
    // 20 s after the trigger the meeting is still under way and listed as upcoming, yet nothing is
    // announced.
    h.refresh();
    EXPECT_TRUE(h.announced().isEmpty());
    EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
    EXPECT_EQ(h.scheduler->upcoming(), QList<MeetingOccurrence>({review}));
}

TEST_F(AlertSchedulerTest, APendingDeliveryLeftByACrashIsOfferedAgainAfterARestart)
{
    const MeetingOccurrence review = addMeeting("review", 0);
    // A pending record with no confirmation is what a process leaves when it ends between writing
    // the record and confirming it.
    h.deliveryStore->recordPendingDeliveries(
        {DeliveryRecord(review.identity, review.startDate, DeliveryStatus::pending, h.now())});
    h.restart();
    h.refresh();
    ASSERT_EQ(h.announced().size(), 1);
    EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, review.startDate));
}

TEST_F(AlertSchedulerTest, ASleepOrAClockJumpPastTheTriggerShowsTheAlertOnce)
{
    // Lead 0: the alert is due at the start and shown for 60 s after it. The application
    // refreshes when the clock was set and on waking, as well as when the timer fires.
    for (const bool sleeping : {true, false}) {
        SCOPED_TRACE(sleeping ? "sleep" : "clock jump");
        SchedulerHarness harness;
        // Any clock change starts a pass, as the application's handling does.
        harness.timers->setOnClockSet([&] { harness.scheduler->refresh(); });
        const MeetingOccurrence review = meeting("review", harness.now().addingTimeInterval(3600));
        harness.calendar->meetings.append(review);
        harness.refresh();
        // 1770 s before the start: moving on 1800 s lands 30 s after the start, inside the 60 s
        // during which the alert is still shown.
        harness.timers->advanceTo(review.startDate.addingTimeInterval(-1770));
        if (sleeping) {
            harness.timers->sleep(1800);
            harness.scheduler->clearPresentationRetry();
            harness.refresh();
        } else {
            harness.timers->jumpClock(1800);
        }
        EXPECT_EQ(harness.now(), review.startDate.addingTimeInterval(30));
        ASSERT_EQ(harness.announced().size(), 1);
        EXPECT_EQ(harness.announced().first().triggerDate(), review.startDate);
        // An hour more runs past the meeting's end; the alert must not be shown a second time.
        harness.timers->advance(3600);
        EXPECT_EQ(harness.announced().size(), 1);
    }
}

TEST_F(AlertSchedulerTest, FetchFailuresBackOffAndASuccessResetsTheCount)
{
    addMeeting("later", 7200);
    // The calendar has answered once since the start; failures back off from then on.
    h.refresh();
    h.events.clear();
    // Six queued errors fail the next six fetches, one each.
    for (int i = 0; i < 6; ++i)
        h.calendar->fetchErrors.append(fetchFailure());

    h.refresh();
    QList<double> delays;
    // Each step reads the armed retry delay and moves the clock exactly that far, which fires the
    // retry pass.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(h.scheduler->nextTriggerDate());
        const double delay = h.scheduler->nextTriggerDate()->timeIntervalSince(h.now());
        delays.append(delay);
        EXPECT_EQ(h.timers->armedDates(), QList<Date>({*h.scheduler->nextTriggerDate()}));
        h.timers->advance(delay);
    }
    // The delay doubles from 60 s and is capped at 900 s: 60, 120, 240, 480, then 960 becomes 900.
    EXPECT_EQ(delays, QList<double>({60, 120, 240, 480, 900, 900}));
    // Eight fetches: the first pass, the six that failed, and the seventh retry, which succeeded.
    EXPECT_EQ(h.calendar->fetchIntervals.size(), 8);
    const auto failures = h.failures();
    ASSERT_EQ(failures.size(), 6);
    for (const auto& failure : failures)
        EXPECT_EQ(failure.operation(), Operation::fetchingMeetings);

    // The seventh pass fetched; the next failure waits 60 s again.
    EXPECT_EQ(h.kinds().last(), Kind::refreshSucceeded);
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(60));
}

TEST_F(AlertSchedulerTest, ATransientFailureAtTheTriggerLosesNoAlert)
{
    // With no lead time the trigger is the meeting's start, so the ordinary retry a minute
    // later would come after the grace. Every fetch takes a second, as a real one does.
    struct Case {
        const char* name;
        double failsFor;        // fetches fail until this long after the trigger
        double firstFetchTakes; // the fetch at the trigger takes this long
        double meetingLength;
    };
    const Case cases[] = {
        {"fails for 20 s", 20, 1, 3600},
        {"fails for 5 minutes of a 30-minute meeting", 300, 1, 1800},
        {"a fetch that takes 61 s", 0, 61, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerHarness harness;
        const MeetingOccurrence review =
            meeting("review", harness.now().addingTimeInterval(600)).lasting(c.meetingLength);
        harness.calendar->meetings.append(review);
        harness.refresh();
        // With the default lead time, the only armed date is the meeting's start.
        ASSERT_EQ(harness.timers->armedDates(), QList<Date>({review.startDate}));

        bool atTrigger = true;
        // Runs inside every fetch: it moves the clock as a slow fetch would and queues a failure
        // while the clock is still inside the failing window, so the fetch under way fails.
        harness.calendar->whileFetching = [&] {
            // Only the fetch at the trigger takes firstFetchTakes; in the third case it ends 61 s
            // after the start, later than the minute an ordinary retry would wait.
            harness.timers->advance(atTrigger ? c.firstFetchTakes : 1);
            atTrigger = false;
            if (harness.now() < review.startDate.addingTimeInterval(c.failsFor))
                harness.calendar->fetchErrors.append(fetchFailure());
        };
        harness.timers->advanceTo(review.startDate);
        // A whole meeting length lets every retry run; the alert must still come exactly once,
        // with the original trigger date.
        harness.timers->advance(c.meetingLength);
        ASSERT_EQ(harness.announced().size(), 1);
        EXPECT_EQ(harness.announced().first().triggerDate(), review.startDate);
        EXPECT_TRUE(harness.deliveryStore->isConfirmed(review.identity, review.startDate));
        for (const auto& failure : harness.failures())
            EXPECT_EQ(failure.operation(), Operation::fetchingMeetings);
    }
}

TEST_F(AlertSchedulerTest, ABatchRefusedAfterAFailureSpellIsOfferedAgainWhenThePauseEnds)
{
    const MeetingOccurrence review = addMeeting("review", 600, 1800);
    h.refresh();
    // Fetches fail during the first 30 s of the meeting, so the first pass that fetches comes half
    // a minute late.
    h.calendar->whileFetching = [&] {
        if (h.now() < review.startDate.addingTimeInterval(30))
            h.calendar->fetchErrors.append(fetchFailure());
    };
    // The screen cannot show the first announcement, half a minute into the meeting.
    h.presents = false;
    // onEvent runs after the harness has already answered false, so only the first announcement is
    // refused and later ones are presented.
    h.onEvent = [&](const AlertSchedulerEvent& event) {
        if (event.kind() == Kind::alertsDue)
            h.presents = true;
    };
    h.timers->advanceTo(review.startDate.addingTimeInterval(30));
    ASSERT_EQ(h.announced().size(), 1);
    EXPECT_FALSE(h.deliveryStore->isConfirmed(review.identity, review.startDate));
    // 600 s more lets the paused batch come back, and this time it is confirmed.
    h.timers->advance(600);
    ASSERT_EQ(h.announced().size(), 2);
    EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, review.startDate));
}

TEST_F(AlertSchedulerTest, FailedPassesRetryEveryFiveSecondsOnlyWhileAnAlertIsDue)
{
    const MeetingOccurrence soon = addMeeting("soon", 30);
    h.refresh();
    // The trigger comes before the ordinary retry would: retry in 5 s, again and again.
    for (int i = 0; i < 3; ++i)
        h.calendar->fetchErrors.append(fetchFailure());
    // Three queued failures: this pass takes the first, and the 5 s retries take the next two.
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(5));
    h.timers->advance(5);
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(5));
    // A pass that fetches ends the spell; the next failure backs off as usual again.
    h.timers->advance(10);
    EXPECT_EQ(h.kinds().last(), Kind::refreshSucceeded);
    h.timers->advanceTo(soon.startDate);
    ASSERT_EQ(h.announced().size(), 1);
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(60));

    // Nothing due before the back-off retry: the ordinary back-off.
    SchedulerHarness far;
    far.calendar->meetings.append(meeting("far", far.now().addingTimeInterval(3600)));
    far.refresh();
    // Two errors: this pass fails, and so does its retry 60 s later, which then waits 120 s.
    far.calendar->fetchErrors.append(fetchFailure());
    far.calendar->fetchErrors.append(fetchFailure());
    far.refresh();
    EXPECT_EQ(far.scheduler->nextTriggerDate(), far.now().addingTimeInterval(60));
    far.timers->advance(60);
    EXPECT_EQ(far.scheduler->nextTriggerDate(), far.now().addingTimeInterval(120));
}

TEST_F(AlertSchedulerTest, ASnoozeThatEndsDuringFailuresIsShownWhenPassesResume)
{
    const MeetingOccurrence review = addMeeting("review", 0, 1800);
    h.refresh();
    ASSERT_EQ(h.announced().size(), 1);
    // The snooze ends a minute from now, and passes fail for 240 s after that, so the snoozed
    // alert can only be shown once fetching works again.
    const Date snoozedUntil = h.now().addingTimeInterval(60);
    runTask(h.scheduler->snooze({{review.identity, snoozedUntil}}));
    h.calendar->whileFetching = [&] {
        if (h.now() >= snoozedUntil && h.now() < snoozedUntil.addingTimeInterval(240))
            h.calendar->fetchErrors.append(fetchFailure());
    };
    h.timers->advance(600);
    ASSERT_EQ(h.announced().size(), 2);
    // The second batch's trigger is the end of the snooze, not the later time at which it was
    // finally shown.
    EXPECT_EQ(h.announced().last().triggerDate(), snoozedUntil);
    EXPECT_EQ(h.announced().last().alerts().first().reason, AlertReason::snoozed);
}

TEST_F(AlertSchedulerTest, ARetryableFailureKeepsTheListsAndEndsWithFailedThenStateChanged)
{
    const MeetingOccurrence later = addMeeting("later", 7200);
    h.refresh();
    h.events.clear();
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    // A failed fetch is still framed by two state changes, but no refreshSucceeded follows it.
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::failed, Kind::stateChanged}));
    EXPECT_EQ(h.scheduler->upcoming(), QList<MeetingOccurrence>({later}));
    EXPECT_FALSE(h.scheduler->isRefreshing());
    EXPECT_EQ(h.events.last().snapshot().nextTriggerDate, h.now().addingTimeInterval(60));
}

TEST_F(AlertSchedulerTest, LostAccessEmptiesEverythingArmsNothingAndRestartsTheBackOff)
{
    addMeeting("later", 7200);
    h.refresh();
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    // Two failures in a row have taken the back-off to 120 s.
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(120));

    h.calendar->authorization = CalendarAuthorizationState::denied;
    h.events.clear();
    h.refresh();
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::failed, Kind::stateChanged}));
    const auto failure = h.failures().first();
    EXPECT_EQ(failure.operation(), Operation::fetchingMeetings);
    EXPECT_EQ(failure.underlying<CalendarRepositoryError>(),
              CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
    // Lost access publishes the default snapshot, and no timer is armed.
    EXPECT_EQ(h.events.last().snapshot(), AlertSchedulerSnapshot());
    EXPECT_EQ(h.timers->armedCount(), 0);

    h.calendar->authorization = CalendarAuthorizationState::fullAccess;
    h.calendar->fetchErrors.append(fetchFailure());
    h.refresh();
    // With access back, one failure retries after 60 s again, so the denied pass reset the failure
    // count.
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(60));
}

TEST_F(AlertSchedulerTest, SelectionsOrRecordsThatCannotFollowStopWithoutRetry)
{
    const CalendarSelectionRecord lost(QStringLiteral("cal-gone"), std::nullopt);
    const CalendarReconciliationIssue selectionIssue(lost, CalendarReconciliationReason::noMatch);
    const CalendarReconciliationIssue recordIssue(
        CalendarReconciliationRecord::delivery(meeting("x", h.now()).identity()),
        CalendarReconciliationReason::localIdentityLost);
    struct Case {
        const char* name;
        bool selectionFails;
        QList<CalendarReconciliationIssue> expected;
    };
    const Case cases[] = {{"selection", true, {selectionIssue}}, {"records", false, {recordIssue}}};
    for (const Case& c : cases) {
        SchedulerHarness harness;
        harness.calendar->meetings.append(meeting("m", harness.now().addingTimeInterval(600)));
        if (c.selectionFails) {
            // The resolver finds no calendar for the stored selection and reports the issue
            // instead.
            harness.calendar->resolver = [&](const auto&) {
                return CalendarSelectionResolution(std::nullopt, std::nullopt, {selectionIssue});
            };
        } else {
            // Here the selection resolves, but the identity of a stored record is lost.
            harness.calendar->reconciliation.issues = {recordIssue};
        }
        harness.refresh();
        ASSERT_EQ(harness.failures().size(), 1) << c.name;
        const auto failure = harness.failures().first();
        EXPECT_EQ(failure.operation(), Operation::fetchingMeetings) << c.name;
        const auto error = failure.underlying<CalendarSelectionResolutionError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->issues, c.expected) << c.name;
        EXPECT_EQ(harness.kinds().last(), Kind::stateChanged) << c.name;
        // Neither case is retried: no timer is armed and no next trigger is published.
        EXPECT_EQ(harness.timers->armedCount(), 0) << c.name;
        EXPECT_FALSE(harness.scheduler->nextTriggerDate()) << c.name;
        EXPECT_TRUE(harness.scheduler->upcoming().isEmpty()) << c.name;
        // The pass stops before it fetches anything.
        EXPECT_TRUE(harness.calendar->fetchIntervals.isEmpty()) << c.name;
    }
}

TEST_F(AlertSchedulerTest, AResolvedSelectionIsSavedOnlyWhenItChanged)
{
    const CalendarFingerprint fingerprint(CalendarSourceKind::local, "On This Computer", "Work");
    const CalendarSelectionRecord stored(QStringLiteral("cal-old"), fingerprint);
    const CalendarSelectionRecord current(QStringLiteral("cal-work"), fingerprint);
    // The stored selection names an old identifier; the resolver answers with the same fingerprint
    // under cal-work.
    h.settingsStore->save(
        NotifierSettings(900, QList<CalendarSelectionRecord>{stored}, EligibilityMode::meetingLike, true, true));
    h.calendar->resolver = [&](const auto&) {
        return CalendarSelectionResolution(QSet<QString>{"cal-work"}, QList<CalendarSelectionRecord>{current}, {});
    };
    addMeeting("m", 600);
    h.refresh();
    // Two saves: the one the test made and the one that stored the resolved selection.
    EXPECT_EQ(h.settingsStore->calls("save"), 2);
    EXPECT_EQ(h.settingsStore->settings(),
              NotifierSettings(900, QList<CalendarSelectionRecord>{current}, EligibilityMode::meetingLike, true, true));
    EXPECT_EQ(h.calendar->fetchCalendars.last(), QSet<QString>{"cal-work"});
    h.refresh();
    // The second pass resolves to the same selection, so nothing more is saved.
    EXPECT_EQ(h.settingsStore->calls("save"), 2);
}

// The stored records follow the calendars' identities when the calendars may have changed: at
// the first pass, on a change notice, on an explicit refresh, and at least hourly. The passes of
// the scheduler's own timer in between leave the stored history alone.
TEST_F(AlertSchedulerTest, TimerPassesReconcileOnlyWhenTheCalendarsMayHaveChanged)
{
    const MeetingOccurrence soon = addMeeting("soon", 600);
    const MeetingOccurrence later = addMeeting("later", 7200);
    runTask(h.scheduler->start());
    // start() runs the first pass, and that pass reconciles.
    ASSERT_EQ(h.calendar->reconcileRequests.size(), 1);

    h.timers->advanceTo(soon.startDate);
    ASSERT_EQ(h.announced().size(), 1);
    EXPECT_EQ(h.calendar->reconcileRequests.size(), 1) << "the timer's pass at the trigger";
    const qsizetype fetches = h.calendar->fetchIntervals.size();

    h.calendar->announceChange();
    // The notice is handled on the event loop, so the test waits until its pass has fetched.
    ASSERT_TRUE(processEventsUntil([&] { return h.calendar->fetchIntervals.size() > fetches; }));
    EXPECT_EQ(h.calendar->reconcileRequests.size(), 2) << "a change notice";
    h.refresh();
    EXPECT_EQ(h.calendar->reconcileRequests.size(), 3) << "an explicit refresh";

    h.timers->advanceTo(later.startDate);
    ASSERT_EQ(h.announced().size(), 2);
    // later starts 7200 s in, more than an hour after the reconciliation of the explicit refresh
    // at about 600 s, so the timer's pass reconciles as well.
    EXPECT_EQ(h.calendar->reconcileRequests.size(), 4) << "the timer's pass more than an hour on";
}

// Each reconciliation hands over the stores' records as they stand, through every kind of
// change between passes and when nothing changed.
TEST_F(AlertSchedulerTest, ReconciliationRecordsFollowTheStoresBetweenPasses)
{
    const MeetingOccurrence soon = addMeeting("soon", 600);
    const MeetingOccurrence other = addMeeting("other", 7200);
    const auto stored = [&] {
        QList<CalendarReconciliationRecord> records;
        for (const ExclusionRecord& exclusion : h.exclusionStore->records())
            records.append(CalendarReconciliationRecord::exclusion(exclusion.id, exclusion.identity));
        for (const DeliveryRecord& delivery : h.deliveryStore->records())
            records.append(CalendarReconciliationRecord::delivery(delivery.identity));
        for (const SnoozeRecord& snooze : h.deliveryStore->snoozes())
            records.append(CalendarReconciliationRecord::snooze(snooze.identity));
        return records;
    };
    // Each step changes the stores in one way, or not at all, before a pass; the empty steps check
    // that the records stay in step when nothing changed.
    const std::function<void()> changes[] = {
        [] {},
        [&] { h.deliveryStore->confirmDelivery(soon.identity, soon.startDate.addingTimeInterval(-300), h.now()); },
        [] {},
        [&] { h.exclusionStore->addExclusion(other.identity, ExclusionScope::occurrence, h.now()); },
        [&] { h.deliveryStore->setSnoozes({SnoozeRecord(soon.identity, h.now().addingTimeInterval(100), h.now())}); },
        [&] { h.deliveryStore->removeSnooze(soon.identity); },
        [] {},
    };
    qsizetype requests = 0;
    for (const auto& change : changes) {
        change();
        h.refresh();
        ASSERT_EQ(h.calendar->reconcileRequests.size(), ++requests);
        EXPECT_EQ(h.calendar->reconcileRequests.last(), stored()) << "after change " << requests - 1;
    }
    // The snooze was set and then removed, which leaves the exclusion of other and the confirmed
    // delivery of soon.
    EXPECT_EQ(h.calendar->reconcileRequests.last().size(), 2) << "one exclusion and one delivery";
}

TEST_F(AlertSchedulerTest, ReconciliationMigrationsReachBothStoresAndFailuresRetry)
{
    // A calendar that changed its identifier, recognised by its unique fingerprint.
    const CalendarFingerprint fingerprint(CalendarSourceKind::calDAV, "Work account", "Team");
    MeetingOccurrence moved = meeting("external:abc", h.now().addingTimeInterval(600));
    moved.identity.calendarFingerprint = fingerprint;
    moved.identity.calendarFingerprintIsUnique = true;
    h.calendar->meetings.append(moved);
    MeetingIdentity old = moved.identity;
    old.calendarIdentifier = QStringLiteral("cal-old");
    h.exclusionStore->addExclusion(old, ExclusionScope::occurrence, h.now());
    // The fake calendar reports one migration from the old identity to the current one.
    h.calendar->reconciliation.migrations = {CalendarIdentityMigration(old, moved.identity)};

    // The records handed over: exclusions, then deliveries, then snoozes, in store order.
    h.deliveryStore->setSnoozes({SnoozeRecord(old, h.now().addingTimeInterval(100), h.now())});
    h.refresh();
    ASSERT_EQ(h.calendar->reconcileRequests.size(), 1);
    const auto exclusionID = h.exclusionStore->records().first().id;
    EXPECT_EQ(h.calendar->reconcileRequests.first(),
              QList<CalendarReconciliationRecord>({CalendarReconciliationRecord::exclusion(exclusionID, old),
                                                   CalendarReconciliationRecord::snooze(old)}));
    EXPECT_EQ(h.exclusionStore->records().first().identity, moved.identity);
    EXPECT_EQ(h.deliveryStore->snoozes().first().identity, moved.identity);
    EXPECT_TRUE(h.scheduler->upcoming().isEmpty()); // the migrated exclusion covers it

    // A failed exclusion migration skips the delivery migration and retries.
    h.events.clear();
    // Exclusions migrate first; when that write fails, the delivery store's migration must not
    // run.
    h.exclusionStore->failNext("migrateIdentities");
    const int deliveryMigrations = h.deliveryStore->calls("migrateIdentities");
    h.refresh();
    EXPECT_EQ(h.deliveryStore->calls("migrateIdentities"), deliveryMigrations);
    ASSERT_EQ(h.failures().size(), 1);
    EXPECT_EQ(h.failures().first().operation(), Operation::reconcilingPersistence);
    EXPECT_EQ(h.failures().first().underlying<PersistenceStoreError>(), PersistenceStoreError::writeFailed());
    // A failed reconciliation retries at the first back-off step, 60 s on, with one timer armed.
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(60));
    EXPECT_EQ(h.timers->armedCount(), 1);

    // Empty migrations touch neither store.
    h.calendar->reconciliation.migrations.clear();
    const int exclusionMigrations = h.exclusionStore->calls("migrateIdentities");
    h.refresh();
    EXPECT_EQ(h.exclusionStore->calls("migrateIdentities"), exclusionMigrations);
}

TEST_F(AlertSchedulerTest, AFailedSettingsSaveIsAReconciliationFailureThatKeepsTheOpenAlerts)
{
    addMeeting("m", 600);
    addMeeting("open", 0);
    h.refresh();
    ASSERT_EQ(h.scheduler->upcoming().size(), 2);
    const QList<AlertBatch> open = h.scheduler->activeBatches();
    ASSERT_EQ(open.size(), 1);
    // An empty resolved selection differs from the stored one, so the pass saves the settings, and
    // that save fails once.
    h.calendar->resolver = [](const auto&) {
        return CalendarSelectionResolution(QSet<QString>{}, QList<CalendarSelectionRecord>{}, {});
    };
    h.settingsStore->failNext("save");
    h.events.clear();
    h.refresh();
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::failed, Kind::stateChanged}));
    EXPECT_EQ(h.failures().first().operation(), Operation::reconcilingPersistence);
    EXPECT_EQ(h.failures().first().underlying<PersistenceStoreError>(), PersistenceStoreError::writeFailed());
    // The open alert's delivery is confirmed: dropping it here would lose it for good.
    EXPECT_EQ(h.scheduler->activeBatches(), open);
    EXPECT_EQ(h.scheduler->upcoming().size(), 2);
    // The pass then retries after 60 s, like any other failure.
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(60));
}

TEST_F(AlertSchedulerTest, AnOpenAlertFollowsItsCalendarToANewIdentifier)
{
    const CalendarFingerprint fingerprint(CalendarSourceKind::calDAV, "Work account", "Team");
    MeetingOccurrence before = meeting("external:abc", h.now()).inCalendar("cal-old");
    before.identity.calendarFingerprint = fingerprint;
    before.identity.calendarFingerprintIsUnique = true;
    h.calendar->meetings = {before};
    h.refresh();
    ASSERT_EQ(h.announced().size(), 1);

    // The calendar comes back under a new identifier; the stores and the open alert follow it.
    MeetingOccurrence after = before;
    after.identity.calendarIdentifier = QStringLiteral("cal-new");
    after.calendar = testCalendar("cal-new");
    h.calendar->meetings = {after};
    h.calendar->reconciliation.migrations = {CalendarIdentityMigration(before.identity, after.identity)};
    // The meeting was announced five seconds ago; the migration must carry its alert over and not
    // announce it again.
    h.timers->advance(5);
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    ASSERT_EQ(h.scheduler->activeBatches().first().alerts().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().alerts().first().occurrence, after);
    // The batch keeps the trigger date from before the move.
    EXPECT_EQ(h.scheduler->activeBatches().first().triggerDate(), before.startDate);
    EXPECT_TRUE(h.deliveryStore->isConfirmed(after.identity, before.startDate));
    EXPECT_EQ(h.announced().size(), 1);
    // acknowledge() finds the alert by its new identity.
    EXPECT_TRUE(runTask(h.scheduler->acknowledge(after.identity)));
}

TEST_F(AlertSchedulerTest, AFailedPruneIsReportedAndThePassGoesOn)
{
    addMeeting("m", 600);
    h.deliveryStore->failNext("prune");
    h.refresh();
    // The prune failure is reported between the state changes, and the same pass still ends in
    // refreshSucceeded.
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::failed, Kind::stateChanged, Kind::refreshSucceeded}));
    EXPECT_EQ(h.failures().first().operation(), Operation::pruningHistory);
    EXPECT_EQ(h.scheduler->upcoming().size(), 1);
}

TEST_F(AlertSchedulerTest, PruningDropsOldDeliveriesAndEndedSnoozes)
{
    const MeetingIdentity old = meeting("old", h.now().addingTimeInterval(-40 * 86400)).identity();
    const MeetingIdentity recent = meeting("recent", h.now().addingTimeInterval(-86400)).identity();
    // 2592000 s is 30 days: a delivery confirmed one second longer ago than that is dropped, and
    // one confirmed exactly 30 days ago is kept.
    h.deliveryStore->confirmDeliveries({DeliveryKey(old, old.occurrenceStart)}, h.now().addingTimeInterval(-2'592'001));
    h.deliveryStore->confirmDeliveries({DeliveryKey(recent, recent.occurrenceStart)},
                                       h.now().addingTimeInterval(-2'592'000));
    // These snoozes ended 61 s and 60 s ago; only the second survives, so an ended snooze is kept
    // for up to a minute.
    h.deliveryStore->setSnoozes(
        {SnoozeRecord(old, h.now().addingTimeInterval(-61), h.now().addingTimeInterval(-300)),
         SnoozeRecord(recent, h.now().addingTimeInterval(-60), h.now().addingTimeInterval(-300))});
    h.refresh();
    ASSERT_EQ(h.deliveryStore->records().size(), 1);
    EXPECT_EQ(h.deliveryStore->records().first().identity, recent);
    ASSERT_EQ(h.deliveryStore->snoozes().size(), 1);
    EXPECT_EQ(h.deliveryStore->snoozes().first().identity, recent);
}

TEST_F(AlertSchedulerTest, TheTimerWakesWithinADayAndAtTheNearerOfTriggerAndGate)
{
    // No meetings: wake after a day.
    h.refresh();
    EXPECT_FALSE(h.scheduler->nextTriggerDate());
    EXPECT_EQ(h.timers->armedDates(), QList<Date>({h.now().addingTimeInterval(86'400)}));

    // A trigger three days away: published as it is, the timer still wakes after a day.
    const MeetingOccurrence far = addMeeting("far", 3 * 86400);
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), far.startDate);
    EXPECT_EQ(h.timers->armedDates(), QList<Date>({h.now().addingTimeInterval(86'400)}));
    const int fetches = h.calendar->fetchIntervals.size();
    // The day-long wake runs a pass that fetches even though no trigger is due.
    h.timers->advance(86'400);
    EXPECT_EQ(h.calendar->fetchIntervals.size(), fetches + 1);

    // A held-back batch: the gate comes before the next trigger.
    addMeeting("now", 0);
    h.presents = false;
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(10));
}

TEST_F(AlertSchedulerTest, WithNoDueBatchTheGateIsClearedAndDoesNotHoldTheNextTrigger)
{
    const MeetingOccurrence first = addMeeting("first", 0);
    h.presents = false;
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(10));
    // The meeting goes away; nothing is due, so the gate is forgotten.
    h.calendar->meetings.clear();
    const MeetingOccurrence later = addMeeting("later", 30);
    h.refresh();
    EXPECT_EQ(h.scheduler->nextTriggerDate(), later.startDate);
    h.presents = true;
    h.calendar->meetings.append(first);
    h.timers->advance(1);
    h.refresh();
    // first is announced again at once: no gate held it back, and its refused delivery had left no
    // record.
    EXPECT_EQ(h.announced().size(), 2);
}

TEST_F(AlertSchedulerTest, ASecondRefreshDuringAFetchWinsAndTheFirstLeavesNoTrace)
{
    // Holding the occurrences call parks each fetch until it is released, so both passes wait
    // inside their fetch at the same time.
    h.calendar->hold(Call::occurrences);
    auto first = h.scheduler->refresh();
    auto second = h.scheduler->refresh();
    ASSERT_EQ(h.calendar->waiting(Call::occurrences), 2);
    const qsizetype eventsBefore = h.events.size();

    // The first fetch answers with a due meeting; its pass is stale and ends silently.
    const MeetingOccurrence due = addMeeting("due", 0);
    h.calendar->release(Call::occurrences);
    runTask(std::move(first));
    EXPECT_EQ(h.events.size(), eventsBefore);
    EXPECT_TRUE(h.deliveryStore->records().isEmpty());
    EXPECT_EQ(h.timers->armedCount(), 0);
    // The second pass is still waiting in its fetch, so the scheduler still reports that it is
    // refreshing.
    EXPECT_TRUE(h.scheduler->isRefreshing());

    h.calendar->meetings.clear();
    const MeetingOccurrence later = addMeeting("later", 600);
    h.calendar->release(Call::occurrences);
    runTask(std::move(second));
    EXPECT_TRUE(h.announced().isEmpty());
    EXPECT_EQ(h.count(Kind::refreshSucceeded), 1);
    EXPECT_EQ(h.scheduler->upcoming(), QList<MeetingOccurrence>({later}));
    EXPECT_EQ(h.timers->armedDates(), QList<Date>({later.startDate}));
}

TEST_F(AlertSchedulerTest, StopDuringAFetchLeavesNothingArmed)
{
    addMeeting("due", 0);
    h.calendar->hold(Call::occurrences);
    auto pass = h.scheduler->refresh();
    // stop() comes while the fetch is held; the fetch then answers with a due meeting, which must
    // not be announced.
    h.scheduler->stop();
    h.calendar->release(Call::occurrences);
    runTask(std::move(pass));
    EXPECT_EQ(h.timers->armedCount(), 0);
    EXPECT_EQ(h.kinds().last(), Kind::stateChanged);
    EXPECT_EQ(h.events.last().snapshot(), AlertSchedulerSnapshot());
    EXPECT_EQ(h.scheduler->snapshot(), AlertSchedulerSnapshot());
    EXPECT_TRUE(h.announced().isEmpty());
}

TEST_F(AlertSchedulerTest, UnreadableStoresPauseWithEventsInStoreOrderAndNoTimer)
{
    struct Case {
        const char* name;
        QStringList unreadableKeys;
        QList<PersistenceComponent> expected;
    };
    const Case cases[] = {
        {"delivery", {SchedulerHarness::deliveryKey}, {PersistenceComponent::delivery}},
        {"exclusions and delivery",
         {SchedulerHarness::deliveryKey, SchedulerHarness::exclusionsKey},
         {PersistenceComponent::exclusions, PersistenceComponent::delivery}},
        {"all three",
         {SchedulerHarness::deliveryKey, SchedulerHarness::settingsKey, SchedulerHarness::exclusionsKey},
         {PersistenceComponent::settings, PersistenceComponent::exclusions, PersistenceComponent::delivery}},
    };
    for (const Case& c : cases) {
        SchedulerHarness harness;
        harness.calendar->meetings.append(meeting("m", harness.now().addingTimeInterval(600)));
        runTask(harness.scheduler->start());
        ASSERT_EQ(harness.calendar->openChangeStreams(), 1) << c.name;
        // Malformed data under each chosen key makes that store unreadable to the next process.
        for (const QString& key : c.unreadableKeys)
            harness.preferences.seed(key, QByteArray("{not json"));
        harness.restart();
        harness.events.clear();
        // Prune calls are counted before the second start, to show that the paused scheduler never
        // prunes.
        const int prunes = harness.deliveryStore->calls("prune");
        harness.calendar->fetchIntervals.clear();
        runTask(harness.scheduler->start());
        drainEvents();

        // One state change, then one failure for each unreadable store, in the order settings,
        // exclusions, delivery, whatever order the keys were seeded in.
        QList<Kind> expectedKinds = {Kind::stateChanged};
        for (qsizetype i = 0; i < c.expected.size(); ++i)
            expectedKinds.append(Kind::failed);
        EXPECT_EQ(harness.kinds(), expectedKinds) << c.name;
        EXPECT_EQ(harness.events.first().snapshot(), AlertSchedulerSnapshot()) << c.name;
        QList<PersistenceComponent> components;
        for (const auto& failure : harness.failures()) {
            EXPECT_EQ(failure.operation(), Operation::readingPersistence) << c.name;
            components.append(failure.underlying<PersistenceIssue>()->component);
        }
        EXPECT_EQ(components, c.expected) << c.name;
        EXPECT_EQ(harness.scheduler->unreadablePersistenceIssues().size(), c.expected.size()) << c.name;
        EXPECT_EQ(harness.deliveryStore->calls("prune"), prunes) << c.name;
        EXPECT_EQ(harness.timers->armedCount(), 0) << c.name;
        // The change stream from the first start is closed, and no fetch runs.
        EXPECT_EQ(harness.calendar->openChangeStreams(), 0) << c.name;
        EXPECT_TRUE(harness.calendar->fetchIntervals.isEmpty()) << c.name;
    }
}

TEST(AlertSchedulerPersistence, BusyPreferencesAreNoUnreadableData)
{
    SchedulerHarness harness;
    // Another program holds the preferences locked while the stores read: that is nothing for
    // the user to review, and no change is refused as if it were.
    harness.preferences.setBusy(true);
    harness.restart();
    EXPECT_TRUE(harness.scheduler->unreadablePersistenceIssues().isEmpty());
    // dismiss() runs to its end with a result of 0 while the preferences stay busy.
    EXPECT_EQ(runTask(harness.scheduler->dismiss({meeting("m", harness.now()).identity()})), 0);
}

TEST_F(AlertSchedulerTest, TheChangeLoopRunsOneAwaitedPassPerNotice)
{
    runTask(h.scheduler->start());
    EXPECT_EQ(h.calendar->fetchIntervals.size(), 1);
    h.calendar->hold(Call::occurrences);
    h.calendar->announceChange();
    // Waits until the notice's pass is parked inside its fetch.
    ASSERT_TRUE(processEventsUntil([&] { return h.calendar->waiting(Call::occurrences) == 1; }));
    // Two more notices while that pass waits: taken one by one afterwards, none merged.
    h.calendar->announceChange();
    h.calendar->announceChange();
    drainEvents();
    EXPECT_EQ(h.calendar->waiting(Call::occurrences), 1);
    // Three passes in all: the one held now and one for each later notice, released in turn.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(processEventsUntil([&] { return h.calendar->waiting(Call::occurrences) == 1; })) << pass;
        h.calendar->release(Call::occurrences);
        drainEvents();
    }
    EXPECT_EQ(h.calendar->fetchIntervals.size(), 4);
    EXPECT_EQ(h.calendar->waiting(Call::occurrences), 0);

    // A second start() runs a pass but opens no second stream.
    h.calendar->stopHolding(Call::occurrences);
    runTask(h.scheduler->start());
    // Still the single change request from the first start.
    EXPECT_EQ(h.calendar->changeRequests(), 1);
    EXPECT_EQ(h.calendar->fetchIntervals.size(), 5);
}

TEST_F(AlertSchedulerTest, AfterTheChangeStreamEndsStartOpensNoNewLoopUntilStop)
{
    runTask(h.scheduler->start());
    // The stream ends from the calendar's side; a second start() then opens none until stop() has
    // run.
    h.calendar->finishChanges();
    drainEvents();
    runTask(h.scheduler->start());
    EXPECT_EQ(h.calendar->changeRequests(), 1);
    h.scheduler->stop();
    runTask(h.scheduler->start());
    EXPECT_EQ(h.calendar->changeRequests(), 2);
}

TEST_F(AlertSchedulerTest, StopEndsTheChangeLoopAndTheTimer)
{
    addMeeting("m", 600);
    runTask(h.scheduler->start());
    h.scheduler->stop();
    drainEvents();
    EXPECT_EQ(h.calendar->openChangeStreams(), 0);
    EXPECT_EQ(h.timers->armedCount(), 0);
    const int fetches = h.calendar->fetchIntervals.size();
    h.calendar->announceChange();
    // Two days of clock and a change notice after stop() must start no pass.
    h.timers->advance(86'400 * 2);
    drainEvents();
    EXPECT_EQ(h.calendar->fetchIntervals.size(), fetches);
}

TEST_F(AlertSchedulerTest, DroppingTheSchedulerCancelsItsTimerLoopAndPassInFlight)
{
    addMeeting("m", 600);
    runTask(h.scheduler->start());
    h.calendar->hold(Call::occurrences);
    auto pass = h.scheduler->refresh();
    // The scheduler is destroyed while its pass is held; the pass's task is still run to its end
    // and must arm nothing.
    h.scheduler.reset();
    EXPECT_EQ(h.timers->armedCount(), 0);
    h.calendar->release(Call::occurrences);
    runTask(std::move(pass));
    drainEvents();
    EXPECT_EQ(h.calendar->openChangeStreams(), 0);
    EXPECT_EQ(h.timers->armedCount(), 0);
}

TEST_F(AlertSchedulerTest, WithoutAListenerEveryDueBatchIsTakenBack)
{
    const MeetingOccurrence m = addMeeting("m", 0);
    // With no listener, no one can answer alertsDue, so the batch is taken back as if refused and
    // offered again after the 10 s gate.
    h.scheduler->setOnEvent(nullptr);
    h.refresh();
    EXPECT_TRUE(h.deliveryStore->records().isEmpty());
    EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
    EXPECT_EQ(h.scheduler->upcoming(), QList<MeetingOccurrence>({m}));
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(10));
}

TEST_F(AlertSchedulerTest, LaterBatchesWaitWhenAnEarlierOneIsNotConfirmed)
{
    // Three due batches; the second is refused, so the third is neither recorded nor announced.
    const MeetingOccurrence a = addMeeting("a", -30);
    const MeetingOccurrence b = addMeeting("b", -20);
    addMeeting("c", -10);
    // Replaces the harness listener so that only b's batch is refused.
    h.scheduler->setOnEvent([&](const AlertSchedulerEvent& event) {
        h.events.append(event);
        if (event.kind() == Kind::alertsDue)
            h.scheduler->markBatchPresented(event.batch(), event.batch().triggerDate() != b.startDate);
    });
    h.refresh();
    // c is never announced; only a and b reach the listener.
    ASSERT_EQ(h.announced().size(), 2);
    EXPECT_TRUE(h.deliveryStore->isConfirmed(a.identity, a.startDate));
    // Only a's delivery is on record, since b's pending record was taken back.
    EXPECT_EQ(h.deliveryStore->records().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches(), QList<AlertBatch>({h.announced().first()}));
}

TEST_F(AlertSchedulerTest, AFailedPendingWriteSkipsThatBatchOnly)
{
    const MeetingOccurrence a = addMeeting("a", -30);
    const MeetingOccurrence b = addMeeting("b", -20);
    // a's pending write fails, so its batch is skipped, while b, a later batch, is still
    // announced.
    h.deliveryStore->failNext("recordPendingDeliveries");
    h.refresh();
    ASSERT_EQ(h.failures().size(), 1);
    EXPECT_EQ(h.failures().first().operation(), Operation::recordingDelivery);
    ASSERT_EQ(h.announced().size(), 1);
    EXPECT_EQ(h.announced().first().occurrences(), QList<MeetingOccurrence>({b}));
    EXPECT_FALSE(h.deliveryStore->isConfirmed(a.identity, a.startDate));
    // The skipped batch comes back after the short pause.
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(10));
    h.timers->advance(10);
    EXPECT_EQ(h.announced().size(), 2);
    EXPECT_TRUE(h.deliveryStore->isConfirmed(a.identity, a.startDate));
}

TEST_F(AlertSchedulerTest, APendingWriteThatFailsAtTheTriggerIsRetriedWhileTheAlertIsDue)
{
    for (const double lead : {0.0, 300.0}) {
        SCOPED_TRACE(::testing::Message() << "lead " << lead);
        SchedulerHarness harness;
        harness.setLeadTime(lead);
        const MeetingOccurrence review = meeting("review", harness.now().addingTimeInterval(600));
        harness.calendar->meetings.append(review);
        const Date trigger = review.startDate.addingTimeInterval(-lead);
        harness.refresh();
        harness.deliveryStore->failNext("recordPendingDeliveries");
        // The pending write at the trigger fails, so nothing is announced then.
        harness.timers->advanceTo(trigger);
        ASSERT_EQ(harness.failures().size(), 1);
        EXPECT_EQ(harness.failures().first().operation(), Operation::recordingDelivery);
        EXPECT_TRUE(harness.announced().isEmpty());

        // The hour that follows lets the retries run; the alert then comes with its original
        // trigger date.
        harness.timers->advance(3600);
        ASSERT_EQ(harness.announced().size(), 1);
        EXPECT_EQ(harness.announced().first().triggerDate(), trigger);
        EXPECT_TRUE(harness.deliveryStore->isConfirmed(review.identity, trigger));
    }
}

TEST_F(AlertSchedulerTest, AFailedConfirmationTakesTheBatchBack)
{
    addMeeting("a", 0);
    h.deliveryStore->failNext("confirmDeliveries");
    bool answer = true;
    // onEvent runs after the harness's own markBatchPresented, whose confirmation failed; this
    // second call confirms and answers true.
    h.onEvent = [&](const AlertSchedulerEvent& event) {
        if (event.kind() == Kind::alertsDue)
            answer = h.scheduler->markBatchPresented(event.batch(), true);
    };
    // The harness confirms first (and fails); the second confirmation inside the same event works.
    h.refresh();
    EXPECT_TRUE(answer);
    EXPECT_EQ(h.failures().size(), 1);
    EXPECT_EQ(h.deliveryStore->records().size(), 1);

    // A second harness without the extra call: the failed confirmation takes the batch back and
    // sets the 10 s gate.
    SchedulerHarness other;
    other.calendar->meetings.append(meeting("a", other.now()));
    other.deliveryStore->failNext("confirmDeliveries");
    other.refresh();
    ASSERT_EQ(other.failures().size(), 1);
    EXPECT_EQ(other.failures().first().operation(), Operation::recordingDelivery);
    EXPECT_TRUE(other.deliveryStore->records().isEmpty());
    EXPECT_TRUE(other.scheduler->activeBatches().isEmpty());
    EXPECT_EQ(other.scheduler->nextTriggerDate(), other.now().addingTimeInterval(10));
}

TEST_F(AlertSchedulerTest, AFailedRollbackStillRemovesTheAlertsAndSetsTheGate)
{
    const MeetingOccurrence a = addMeeting("a", 0);
    h.presents = false;
    // Refusing the batch tries to remove its pending record; that removal fails, so the record
    // stays on file, still unconfirmed.
    h.deliveryStore->failNext("removePendingDeliveries");
    h.refresh();
    EXPECT_EQ(h.failures().size(), 1);
    EXPECT_EQ(h.deliveryStore->records().size(), 1);
    EXPECT_FALSE(h.deliveryStore->isConfirmed(a.identity, a.startDate));
    EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
    EXPECT_EQ(h.scheduler->nextTriggerDate(), h.now().addingTimeInterval(10));
}

TEST_F(AlertSchedulerTest, MarkBatchPresentedWithFalseTouchesNothing)
{
    const MeetingOccurrence a = meeting("a", h.now());
    const AlertBatch batch(h.now(), {ScheduledAlert(a, h.now(), AlertReason::initial)});
    // The preferences' writeCount shows that refusing a batch writes nothing at all.
    const int writes = h.preferences.writeCount();
    EXPECT_FALSE(h.scheduler->markBatchPresented(batch, false));
    EXPECT_EQ(h.preferences.writeCount(), writes);
    EXPECT_TRUE(h.events.isEmpty());
    // A batch built by hand, outside any pass, still has its delivery confirmed when it is
    // accepted.
    EXPECT_TRUE(h.scheduler->markBatchPresented(batch, true));
    EXPECT_TRUE(h.deliveryStore->isConfirmed(a.identity, h.now()));
}

TEST_F(AlertSchedulerTest, DueBatchesJoinOpenOnesAndOpenAlertsFollowTheirMeetings)
{
    MeetingOccurrence a = addMeeting("a", 0);
    h.refresh();
    // Same trigger date: one batch, the earlier alert first.
    h.calendar->meetings.append(meeting("b", a.startDate));
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().occurrences().size(), 2);
    EXPECT_EQ(h.scheduler->activeBatches().first().occurrences()[0].identity.seriesIdentifier, "a");

    // A later trigger date makes a second batch, in order.
    h.timers->advance(5);
    const MeetingOccurrence c = addMeeting("c", 0);
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 2);
    EXPECT_EQ(h.scheduler->activeBatches()[1].triggerDate(), c.startDate);

    // A new title reaches the open alert; a declined meeting leaves it.
    h.calendar->meetings[0].title = "Renamed";
    // meetings[1] is b.
    h.calendar->meetings[1].participationStatus = MeetingParticipationStatus::declined;
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 2);
    EXPECT_EQ(h.scheduler->activeBatches()[0].alerts().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches()[0].alerts()[0].occurrence.title, "Renamed");
    EXPECT_EQ(h.scheduler->activeBatches()[0].alerts()[0].triggerDate, a.startDate);

    // An ended meeting takes its batch with it.
    h.timers->advance(3600);
    h.refresh();
    EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
}

TEST_F(AlertSchedulerTest, AMeetingOpenUnderAnOldTriggerMovesToItsNewBatch)
{
    const MeetingOccurrence a = addMeeting("a", 120);
    h.setLeadTime(120);
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().triggerDate(), a.startDate.addingTimeInterval(-120));
    // The lead drops from 120 s to 60 s, so the trigger moves 60 s later; a minute on, the open
    // alert sits under the new trigger, in one batch rather than two.
    h.setLeadTime(60);
    h.timers->advance(60);
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().triggerDate(), a.startDate.addingTimeInterval(-60));
}

TEST_F(AlertSchedulerTest, TheListenerMayStopTheSchedulerInsideAlertsDue)
{
    addMeeting("a", -20);
    addMeeting("b", -10);
    addMeeting("later", 600);
    // Stopping inside the first alertsDue: the second due batch is never announced, and the pass
    // raises no success.
    h.onEvent = [&](const AlertSchedulerEvent& event) {
        if (event.kind() == Kind::alertsDue)
            h.scheduler->stop();
    };
    h.refresh();
    EXPECT_EQ(h.announced().size(), 1);
    EXPECT_EQ(h.timers->armedCount(), 0);
    EXPECT_EQ(h.scheduler->snapshot(), AlertSchedulerSnapshot());
    EXPECT_EQ(h.kinds().last(), Kind::stateChanged);
    EXPECT_EQ(h.count(Kind::refreshSucceeded), 0);
}

TEST_F(AlertSchedulerTest, TheListenerMayStopTheSchedulerInsideFailed)
{
    // The retry timer is armed before the failure is reported; stopping inside the report must
    // leave no timer behind, and the pass adds nothing after stop()'s own event.
    addMeeting("later", 600);
    h.calendar->fetchErrors.append(fetchFailure());
    h.onEvent = [&](const AlertSchedulerEvent& event) {
        if (event.kind() == Kind::failed)
            h.scheduler->stop();
    };
    h.refresh();
    EXPECT_EQ(h.kinds(), QList<Kind>({Kind::stateChanged, Kind::failed, Kind::stateChanged}));
    EXPECT_EQ(h.timers->armedCount(), 0);
    EXPECT_EQ(h.scheduler->snapshot(), AlertSchedulerSnapshot());
    h.timers->advance(3600);
    EXPECT_EQ(h.calendar->fetchIntervals.size(), 1);
}

TEST_F(AlertSchedulerTest, TheListenerMayReplaceItselfWhileAnEventIsDelivered)
{
    int replacementCalls = 0;
    // The first event's listener installs a counter, which then sees the remaining two events of
    // the pass.
    h.scheduler->setOnEvent([&](const AlertSchedulerEvent&) {
        h.scheduler->setOnEvent([&](const AlertSchedulerEvent&) { ++replacementCalls; });
    });
    h.refresh();
    EXPECT_EQ(replacementCalls, 2);
}

TEST_F(AlertSchedulerTest, EveryAssignmentOfThePublishedStateIsSignalled)
{
    int upcoming = 0;
    int active = 0;
    int next = 0;
    int refreshing = 0;
    QObject::connect(h.scheduler.get(), &AlertScheduler::upcomingChanged, [&] { ++upcoming; });
    QObject::connect(h.scheduler.get(), &AlertScheduler::activeBatchesChanged, [&] { ++active; });
    QObject::connect(h.scheduler.get(), &AlertScheduler::nextTriggerDateChanged, [&] { ++next; });
    QObject::connect(h.scheduler.get(), &AlertScheduler::isRefreshingChanged, [&] { ++refreshing; });
    // Nothing to show, and nothing changes from one pass to the next: still signalled.
    h.refresh();
    h.refresh();
    EXPECT_EQ(upcoming, 2);
    EXPECT_EQ(active, 2);
    // Even when nothing changes, the next trigger and refreshing are signalled twice per pass and
    // the lists once per pass.
    EXPECT_EQ(next, 4);
    EXPECT_EQ(refreshing, 4);
}

TEST(AlertSchedulerSupport, UniqueIdentitiesKeepsTheFirstOfEach)
{
    const Date start(1000);
    const auto a = meeting("a", start).identity();
    const auto b = meeting("b", start).identity();
    const auto c = meeting("c", start).identity();
    EXPECT_EQ(AlertScheduler::uniqueIdentities({a, b, a, c, b}), QList<MeetingIdentity>({a, b, c}));
}

TEST(AlertSchedulerSupport, RetryDelays)
{
    QList<double> delays;
    for (int n = 1; n <= 7; ++n)
        delays.append(AlertScheduler::retryDelay(n).count());
    EXPECT_EQ(delays, QList<double>({60, 120, 240, 480, 900, 900, 900}));
    // Any larger failure count stays capped at 15 minutes, that is 900 s.
    EXPECT_EQ(AlertScheduler::retryDelay(10'000), std::chrono::minutes(15));
}

TEST(AlertSchedulerSupport, FailureOperationRawValues)
{
    EXPECT_EQ(caseNamed<AlertSchedulerFailure::Operation>(u"pruningHistory"), Operation::pruningHistory);
    // A prefix of a case name matches no case.
    EXPECT_FALSE(caseNamed<AlertSchedulerFailure::Operation>(u"pruning"));
    // Every case's name reads back as that same case.
    for (const auto operation : allCases<AlertSchedulerFailure::Operation>())
        EXPECT_EQ(caseNamed<AlertSchedulerFailure::Operation>(caseName(operation)), operation);
}
