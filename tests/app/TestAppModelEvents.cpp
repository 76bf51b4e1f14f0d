/*
 * Tests for how the application model reacts to scheduler events, alert actions and system
 * lifecycle moments, each driven through a fresh AppModelHarness. Each test sends events or
 * actions into the model and then checks the harness fakes: the alert presenter, scheduler,
 * account coordinator, workspace and stores. Meeting times are offsets in seconds from the shared
 * instant below. Work the model defers through the Qt event loop is awaited with
 * processEventsUntil, and drainEvents runs before a harness goes out of scope, so that no queued
 * call outlives its model.
 */
#include "app/AppModelHarness.h"

#include "calendar/CalendarRepositoryError.h"
#include "platform/DesktopOpenError.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "scheduling/AlertSchedulerActionError.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A fixed instant, so that every expected date is an exact offset from it; for example,
// now.addingTimeInterval(600) is ten minutes later.
const Date now(700'000'000.0);

// The snapshot always carries one upcoming meeting, "u" at now + 600 s, together with the given
// open batches. That is why a model fed by this helper reports exactly one upcoming meeting
// whatever the batches are.
AlertSchedulerEvent stateWith(const QList<AlertBatch>& batches, bool refreshing = false)
{
    return AlertSchedulerEvent::stateChanged(
        AlertSchedulerSnapshot({meetingAt("u", now.addingTimeInterval(600))}, batches, std::nullopt, refreshing));
}

// Wraps an operation and its exception into a scheduler failure event; the exception pointer is
// moved into the failure.
AlertSchedulerEvent failedWith(AlertSchedulerFailure::Operation operation, std::exception_ptr error)
{
    return AlertSchedulerEvent::failed(AlertSchedulerFailure(operation, std::move(error)));
}

} // namespace

// Presentation follows the open batches in each state change: it opens on the first non-empty
// list, ignores repeats of the same list and closes a real alert on an empty list.
TEST(AppModelEvents, StateChangesKeepTheAlertInStepWithTheOpenBatches)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    const AlertBatch batch = batchOf({meetingAt("m", now.addingTimeInterval(60))}, now);

    // The first state has refreshing set, so the model must take both the meetings and the refresh
    // flag from the snapshot. A real alert is presented with no safety end, unlike the test alert,
    // whose safety end is its meeting's end.
    harness.send(stateWith({batch}, true));
    EXPECT_EQ(model.upcoming().size(), 1);
    EXPECT_TRUE(model.isRefreshing());
    ASSERT_EQ(harness.alert->presentations.size(), 1);
    EXPECT_EQ(harness.alert->presentations[0].safetyEnd, std::nullopt);

    // The same batches again: nothing is presented anew.
    harness.send(stateWith({batch}));
    EXPECT_EQ(harness.alert->presentations.size(), 1);

    // No batches: a real alert goes away, the test alert stays.
    harness.send(stateWith({}));
    // An empty list closes the real alert; the test alert shown next must then survive a second
    // empty list.
    EXPECT_FALSE(harness.alert->isPresenting());
    ASSERT_TRUE(model.showTestAlert());
    harness.send(stateWith({}));
    EXPECT_TRUE(harness.alert->isPresenting());
    EXPECT_TRUE(model.isShowingTestAlert());
}

// Runs twice, with the presenter reporting success and then failure. Either way, the due batch is
// marked presented exactly once, carrying that success flag.
TEST(AppModelEvents, DueBatchIsPresentedAndConfirmedWithinTheEvent)
{
    for (const bool reachesScreen : {true, false}) {
        AppModelHarness harness;
        AppModel& model = harness.model();
        ASSERT_TRUE(model.showTestAlert());
        const AlertBatch earlier = batchOf({meetingAt("a", now)}, now.addingTimeInterval(-30));
        const AlertBatch batch = batchOf({meetingAt("b", now.addingTimeInterval(60))}, now);
        // The event names only the later batch. The alert nevertheless lists the meetings of both,
        // because the model gathers every batch the scheduler reports as open.
        harness.scheduler->batches = {earlier, batch};
        harness.alert->presentSucceeds = reachesScreen;
        harness.send(AlertSchedulerEvent::alertsDue(batch));
        // Every open batch is shown in the one alert, replacing the test alert.
        EXPECT_EQ(harness.alert->presentations.last().meetings,
                  (QList<MeetingOccurrence>{meetingAt("a", now), meetingAt("b", now.addingTimeInterval(60))}));
        EXPECT_FALSE(model.isShowingTestAlert());
        // Only the batch named by the event is marked; the earlier open batch gets no mark.
        ASSERT_EQ(harness.scheduler->presentedMarks.size(), 1);
        EXPECT_EQ(harness.scheduler->presentedMarks[0].first, batch);
        EXPECT_EQ(harness.scheduler->presentedMarks[0].second, reachesScreen);
    }
}

// Desktop access is denied mid-run. Whether the scheduler stops and the calendar list empties
// depends on whether a connected account is still usable.
TEST(AppModelEvents, LostCalendarAccess)
{
    for (const bool usableAccount : {false, true}) {
        AppModelHarness harness;
        harness.listCalendars({calendarNamed("a")});
        if (usableAccount) {
            harness.coordinator->accountList = {accountNamed("ann")};
            harness.coordinator->usable = {accountNamed("ann").id};
        }
        harness.setOnboarded();
        AppModel& model = harness.model();
        // Starting the model and sending one state fills the calendar groups, so the stop count
        // taken next is a baseline for the failure alone.
        runTask(model.start());
        harness.send(stateWith({}));
        ASSERT_FALSE(model.calendarGroups().isEmpty());
        const int stopsBefore = harness.scheduler->count("stop");

        // The access error carries the denied state. The model must copy that state into
        // authorizationState and drop the upcoming meetings in both variants.
        harness.send(failedWith(
            AlertSchedulerFailure::Operation::fetchingMeetings,
            std::make_exception_ptr(CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied))));
        EXPECT_EQ(model.authorizationState(), CalendarAuthorizationState::denied);
        EXPECT_TRUE(model.upcoming().isEmpty());
        if (usableAccount) {
            EXPECT_EQ(model.lastError(),
                      QStringLiteral("Desktop Calendar access is unavailable and no connected account "
                                     "could be synchronized. Review Calendar Accounts in Settings."));
            EXPECT_EQ(harness.scheduler->count("stop"), stopsBefore);
            EXPECT_FALSE(model.calendarGroups().isEmpty());
        } else {
            EXPECT_EQ(model.lastError(), QStringLiteral("Calendar access is no longer available. Make sure the desktop "
                                                        "calendar service is running, or connect a calendar account."));
            EXPECT_EQ(harness.scheduler->count("stop"), stopsBefore + 1);
            EXPECT_TRUE(model.calendarGroups().isEmpty());
        }
        // Lets follow-up work queued by the failure handler run while the harness still exists.
        drainEvents();
    }
}

// The same write error is reported under each operation. Three operations prefix its localized
// description with their own wording. Reading persistence instead gives a fixed line with no
// description, pointing the user to Settings.
TEST(AppModelEvents, FailureTexts)
{
    const auto writeFailed = std::make_exception_ptr(PersistenceStoreError::writeFailed());
    const QString description = localizedDescription(writeFailed);
    const struct {
        AlertSchedulerFailure::Operation operation;
        QString expected;
    } rows[] = {
        {AlertSchedulerFailure::Operation::pruningHistory,
         QStringLiteral("Unable to clear old alert history: ") + description},
        {AlertSchedulerFailure::Operation::recordingDelivery,
         QStringLiteral("Unable to record which alerts were shown: ") + description},
        {AlertSchedulerFailure::Operation::reconcilingPersistence,
         QStringLiteral("Unable to match stored data to the calendars: ") + description},
        {AlertSchedulerFailure::Operation::readingPersistence,
         QStringLiteral("Alerts are paused until unreadable stored data is reviewed in Settings.")},
    };
    // A fresh harness per row, so that one row's error line cannot leak into the next.
    for (const auto& row : rows) {
        AppModelHarness harness;
        harness.send(failedWith(row.operation, writeFailed));
        EXPECT_EQ(harness.model().lastError(), row.expected);
        drainEvents();
    }
}

// A coordinator reauthentication failure makes the model re-read the usable accounts. Alerts stop
// only when that list is empty and desktop access is denied.
TEST(AppModelEvents, CoordinatorFailureStopsAlertsOnlyWhenNoSourceIsLeft)
{
    for (const bool fullAccess : {false, true}) {
        AppModelHarness harness;
        // Denied leaves no other source once the account is gone; full access keeps the desktop
        // calendar as a source.
        harness.source->inner->state =
            fullAccess ? CalendarAuthorizationState::fullAccess : CalendarAuthorizationState::denied;
        harness.coordinator->accountList = {accountNamed("ann")};
        harness.coordinator->usable = {accountNamed("ann").id};
        runTask(harness.model().start());
        // Cleared after start, so the model's first read still sees one usable account and only
        // the follow-up read sees none.
        harness.coordinator->usable.clear();
        const int stops = harness.scheduler->count("stop");
        harness.send(failedWith(AlertSchedulerFailure::Operation::fetchingMeetings,
                                std::make_exception_ptr(RemoteCalendarCoordinatorError::reauthenticationRequired(
                                    RemoteCalendarProviderKind::google))));
        // The follow-up runs after the handler has returned.
        EXPECT_EQ(harness.model().usableRemoteAccountIDs().size(), 1);
        // The model's usable account list empties only when the deferred re-read has run, which is
        // the signal to check the stop count.
        processEventsUntil([&] { return harness.model().usableRemoteAccountIDs().isEmpty(); });
        drainEvents();
        EXPECT_EQ(harness.scheduler->count("stop"), stops + (fullAccess ? 0 : 1));
    }
}

// A selection resolution failure becomes reconciliation issues. Issues about a persistent identity
// are expanded to the stored records that use that identity.
TEST(AppModelEvents, SelectionFailurePublishesTheExpandedIssues)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    const MeetingIdentity lost(QStringLiteral("s"), QStringLiteral("gone"), QStringLiteral("x"), Date(1));
    // This stored snooze is the only record using the lost identity, so a bare identity issue
    // expands to a single snooze issue.
    harness.deliveryStore->setSnooze(SnoozeRecord(lost, Date(5), Date(1)));
    const CalendarReconciliationIssue bare(CalendarReconciliationRecord::persistentIdentity(lost),
                                           CalendarReconciliationReason::localIdentityLost);
    const CalendarReconciliationIssue selection(CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt),
                                                CalendarReconciliationReason::noMatch);
    // Two identical bare issues yield one published snooze issue, so duplicates collapse after
    // expansion.
    harness.send(failedWith(AlertSchedulerFailure::Operation::reconcilingPersistence,
                            std::make_exception_ptr(CalendarSelectionResolutionError({bare, bare}))));
    const CalendarReconciliationIssue snoozeIssue(CalendarReconciliationRecord::snooze(lost),
                                                  CalendarReconciliationReason::localIdentityLost);
    EXPECT_EQ(model.calendarReconciliationIssues(), QList<CalendarReconciliationIssue>{snoozeIssue});

    // A selection issue keeps the earlier record issues in front.
    harness.send(failedWith(AlertSchedulerFailure::Operation::fetchingMeetings,
                            std::make_exception_ptr(CalendarSelectionResolutionError({selection}))));
    // Issues from a later selection failure are appended after the ones already published, not
    // swapped in for them.
    EXPECT_EQ(model.calendarReconciliationIssues(), (QList<CalendarReconciliationIssue>{snoozeIssue, selection}));
    // Under fetchingMeetings the error line takes the read-meetings prefix followed by the error's
    // description.
    EXPECT_TRUE(model.lastError()->startsWith(QStringLiteral("Unable to read the upcoming meetings: ")));

    // A pass that succeeds clears them and looks at source health again.
    const int health = harness.source->healthRequests;
    // A successful refresh clears every reconciliation issue and makes the model query source
    // health again.
    harness.send(AlertSchedulerEvent::refreshSucceeded());
    EXPECT_TRUE(model.calendarReconciliationIssues().isEmpty());
    // Waits for at least two more health requests than before the refresh, with a timeout of
    // 30000.
    processEventsUntil([&] { return harness.source->healthRequests > health + 1; }, 30000);
    drainEvents();
}

// Each row turns one snooze choice into snooze dates and dismissals. "later" starts at now + 120
// s, "started" began at now − 60 s, and "gone" is in no open batch.
TEST(AppModelEvents, SnoozeBecomesDatesOrDismissals)
{
    const MeetingOccurrence later = meetingAt("later", now.addingTimeInterval(120));
    const MeetingOccurrence started = meetingAt("started", now.addingTimeInterval(-60));
    const MeetingOccurrence gone = meetingAt("gone", now.addingTimeInterval(300));
    const struct {
        const char* situation;
        QList<MeetingIdentity> identities;
        FullScreenAlertSnooze option;
        QList<QHash<MeetingIdentity, Date>> snoozed;
        QList<QList<MeetingIdentity>> dismissed;
    } rows[] = {
        {"one minute, even for a started meeting",
         {later.identity, started.identity},
         FullScreenAlertSnooze::oneMinute,
         {{{later.identity, now.addingTimeInterval(60)}, {started.identity, now.addingTimeInterval(60)}}},
         {}},
        {"five minutes",
         {later.identity},
         FullScreenAlertSnooze::fiveMinutes,
         {{{later.identity, now.addingTimeInterval(300)}}},
         {}},
        {"until start of a started meeting dismisses it",
         {later.identity, started.identity},
         FullScreenAlertSnooze::untilStart,
         {{{later.identity, later.startDate}}},
         {{started.identity}}},
        {"only started meetings", {started.identity}, FullScreenAlertSnooze::untilStart, {}, {{started.identity}}},
        {"a meeting no longer open sends nothing", {gone.identity}, FullScreenAlertSnooze::oneMinute, {}, {}},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        // The single open batch holds later and started; gone is absent, which is why its row
        // sends nothing at all.
        harness.scheduler->batches = {batchOf({later, started}, now.addingTimeInterval(-60))};
        AppModel& model = harness.model();
        runTask(model.handleAlertAction(FullScreenAlertAction::snooze(row.identities, row.option)));
        EXPECT_EQ(harness.scheduler->snoozed, row.snoozed) << row.situation;
        EXPECT_EQ(harness.scheduler->dismissed, row.dismissed) << row.situation;
        // Afterwards the alert shows what is still open.
        EXPECT_EQ(harness.alert->presentedMeetings().size(), 2) << row.situation;
    }
}

// Snoozing until start, with one meeting already begun, would send a snooze and a dismissal. Here
// the snooze is refused, so the dismissal must not be sent either, and the refusal is shown as an
// error.
TEST(AppModelEvents, FailedSnoozeDropsTheDismissals)
{
    AppModelHarness harness;
    const MeetingOccurrence later = meetingAt("later", now.addingTimeInterval(120));
    const MeetingOccurrence started = meetingAt("started", now.addingTimeInterval(-60));
    harness.scheduler->batches = {batchOf({later, started}, now)};
    // The refusal comes from the scheduler. The model therefore has to wait for the snooze result
    // before sending any dismissal.
    harness.scheduler->snoozeError = std::make_exception_ptr(AlertSchedulerActionError::snoozeMustBeInTheFuture());
    runTask(harness.model().handleAlertAction(
        FullScreenAlertAction::snooze({later.identity, started.identity}, FullScreenAlertSnooze::untilStart)));
    EXPECT_TRUE(harness.scheduler->dismissed.isEmpty());
    EXPECT_TRUE(harness.model().lastError().has_value());
}

// Excluding a meeting asks the scheduler first. A "no open alert" answer, whether a false result
// or the not-active error, still stores the exclusion and triggers one refresh without any error
// line.
TEST(AppModelEvents, ExcludingAMeetingWithoutAnAlertStoresItAndRefreshes)
{
    for (const bool notActiveError : {false, true}) {
        AppModelHarness harness;
        AppModel& model = harness.model();
        if (notActiveError)
            harness.scheduler->excludeError =
                std::make_exception_ptr(AlertSchedulerActionError::occurrenceIsNotActive());
        else
            harness.scheduler->excludeResult = false;
        // Spies on the model's changed signal; at least one emission must follow the stored
        // exclusion.
        QSignalSpy changed(&model, &AppModel::changed);
        const MeetingOccurrence meeting = meetingAt("m", now.addingTimeInterval(3600));
        runTask(model.exclude(meeting, ExclusionScope::series));
        ASSERT_EQ(harness.exclusionStore->records().size(), 1);
        const ExclusionRecord record = harness.exclusionStore->records().first();
        EXPECT_EQ(record.eventTitle, meeting.title);
        EXPECT_EQ(record.calendarTitle, meeting.calendar.title);
        // The creation date comes from the wall clock, not from the model's clock.
        EXPECT_EQ(record.createdAt, harness.systemNow);
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(harness.scheduler->count("refresh"), 1);
        EXPECT_EQ(model.lastError(), std::nullopt);
    }

    // An excluded meeting with an open alert: the scheduler has refreshed already.
    AppModelHarness active;
    // With the fake scheduler's defaults, the exclusion is stored and the model requests no
    // refresh.
    runTask(active.model().exclude(meetingAt("m", now), ExclusionScope::occurrence));
    EXPECT_EQ(active.exclusionStore->records().size(), 1);
    EXPECT_EQ(active.scheduler->count("refresh"), 0);

    // Any other failure is shown and nothing is stored.
    AppModelHarness failing;
    // A write error from the scheduler is neither of the "no open alert" answers, so the model
    // stores nothing and shows the error.
    failing.scheduler->excludeError = std::make_exception_ptr(PersistenceStoreError::writeFailed());
    runTask(failing.model().exclude(meetingAt("m", now), ExclusionScope::occurrence));
    EXPECT_TRUE(failing.exclusionStore->records().isEmpty());
    EXPECT_TRUE(failing.model().lastError().has_value());
}

// Join opens only http or https links; the check ignores case, so "HTTP" passes. A meeting with no
// link is still acknowledged. Any other scheme is neither opened nor acknowledged.
TEST(AppModelEvents, JoinOpensOnlyWebLinksAndAcknowledgesWhatItOpened)
{
    const struct {
        const char* situation;
        std::optional<QUrl> link;
        bool opened;
        bool acknowledged;
    } rows[] = {
        {"no link", std::nullopt, false, true},
        {"https", QUrl(QStringLiteral("https://zoom.us/j/1")), true, true},
        {"http", QUrl(QStringLiteral("HTTP://example.com/meet")), true, true},
        // Refused, not handed on: the meeting stays open and the error line names the link.
        {"another scheme", QUrl(QStringLiteral("file:///etc/passwd")), false, false},
        {"a handler scheme", QUrl(QStringLiteral("zoommtg://zoom.us/join?confno=1")), false, false},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        MeetingOccurrence meeting = meetingAt("m", now);
        meeting.meetingURL = row.link;
        // The join goes through handleAlertAction, the same entry point as a choice made at the
        // alert.
        runTask(harness.model().handleAlertAction(FullScreenAlertAction::join(meeting)));
        EXPECT_EQ(harness.workspace->opened.size(), row.opened ? 1 : 0) << row.situation;
        EXPECT_EQ(harness.scheduler->acknowledged,
                  row.acknowledged ? QList<MeetingIdentity>{meeting.identity} : QList<MeetingIdentity>{})
            << row.situation;
        // A refused link leaves the meeting unacknowledged, and the error line is the open-error
        // message built from that link.
        if (!row.acknowledged)
            EXPECT_EQ(harness.model().lastError(), DesktopOpenError::webAddressNotOpened(*row.link).message())
                << row.situation;
    }
}

// A choice made at the alert is not handled synchronously: the dismissal reaches the scheduler
// only on a later turn of the event loop.
TEST(AppModelEvents, AlertActionsComeBackThroughTheEventLoop)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    const AlertBatch batch = batchOf({meetingAt("m", now)}, now);
    harness.scheduler->batches = {batch};
    harness.send(AlertSchedulerEvent::alertsDue(batch));
    harness.alert->choose(FullScreenAlertAction::dismiss({batch.alerts().first().occurrence.identity}));
    EXPECT_TRUE(harness.scheduler->dismissed.isEmpty());
    // Waits, with a timeout of 30000, for the queued dismissal to reach the scheduler.
    ASSERT_TRUE(processEventsUntil([&] { return !harness.scheduler->dismissed.isEmpty(); }, 30000));
    // The fake scheduler keeps the batch open, so the alert comes back with it.
    EXPECT_EQ(harness.alert->presentedMeetings(), batch.occurrences());
    (void)model;
}

// The test alert shows one preview meeting from now + 120 s to now + 1920 s, which is thirty
// minutes long. Its safety end is that end date, and its link and source are marked as preview.
TEST(AppModelEvents, TestAlert)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    ASSERT_TRUE(model.showTestAlert());
    const auto& presented = harness.alert->presentations.last();
    ASSERT_EQ(presented.meetings.size(), 1);
    const MeetingOccurrence& sample = presented.meetings.first();
    EXPECT_EQ(sample.startDate, now.addingTimeInterval(120));
    EXPECT_EQ(sample.endDate, now.addingTimeInterval(1920));
    EXPECT_EQ(presented.safetyEnd, sample.endDate);
    EXPECT_TRUE(sample.identity.sourceIdentifier.startsWith(QStringLiteral("quorvane.preview.")));
    EXPECT_EQ(sample.calendar.sourceTitle, QStringLiteral("Desktop Calendar Preview"));
    EXPECT_TRUE(sample.meetingURL->path() == QStringLiteral("/test-alert-preview"));
    EXPECT_TRUE(model.isShowingTestAlert());

    // Refused while an alert is shown or a batch is open.
    EXPECT_FALSE(model.showTestAlert());
    // Joining the preview closes it without opening its link and without any scheduler call.
    harness.alert->choose(FullScreenAlertAction::join(sample));
    EXPECT_FALSE(model.isShowingTestAlert());
    EXPECT_TRUE(harness.workspace->opened.isEmpty());
    EXPECT_TRUE(harness.scheduler->calls.isEmpty());
    // With a batch open at the scheduler, the test alert is refused even though nothing is on
    // screen.
    harness.scheduler->batches = {batchOf({meetingAt("m", now)}, now)};
    EXPECT_FALSE(model.showTestAlert());
    drainEvents();
}

// Each lifecycle event makes the model reload accounts and calendars and then start the scheduler.
// Only clock and time zone changes skip clearing the presentation retry first.
TEST(AppModelEvents, LifecycleMomentsRefreshTheWholeModel)
{
    const struct {
        SystemLifecycleEvent event;
        bool clearsRetry;
    } rows[] = {
        {SystemLifecycleEvent::clockDidChange, false},
        {SystemLifecycleEvent::timeZoneDidChange, false},
        {SystemLifecycleEvent::applicationDidBecomeActive, true},
        {SystemLifecycleEvent::workspaceDidWake, true},
        {SystemLifecycleEvent::sessionDidBecomeActive, true},
        {SystemLifecycleEvent::screensDidWake, true},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        harness.setOnboarded();
        harness.model().installLifecycleObservers();
        // Installing registers six observers, the same as the number of lifecycle events in the
        // rows.
        EXPECT_EQ(harness.lifecycle->observerCount(), 6);
        harness.lifecycle->post(row.event);
        // Waits, with a timeout of 30000, for the scheduler start, which comes after the reload;
        // the call list checked next is then complete.
        processEventsUntil([&] { return harness.scheduler->count("start") == 1; }, 30000);
        // The full reload (accounts, calendars) and a scheduler start, the retry cleared first.
        EXPECT_EQ(harness.coordinator->calls.count("accounts"), 1);
        const QStringList expected =
            row.clearsRetry ? QStringList{"clearPresentationRetry", "start"} : QStringList{"start"};
        EXPECT_EQ(harness.scheduler->calls, expected);
    }

    AppModelHarness released;
    released.model().installLifecycleObservers();
    // Releasing the harness's built objects must remove every observer the model installed.
    released.built.reset();
    EXPECT_EQ(released.lifecycle->observerCount(), 0);
}
