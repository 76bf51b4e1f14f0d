/*
 * Tests how the app model stores and reads notifier settings: clamping of the alert lead time,
 * whole-record updates, calendar toggles, recovery that discards calendar data no source matches
 * any more, and resetting unreadable stores. Each test builds a fresh AppModelHarness, runs one
 * model coroutine to completion with runTask, then checks the stored record, the harness's write
 * and scheduler call counts, and lastError. Reconciliation issues reach the model only through a
 * scheduler failure event, so the recovery tests publish them first and only then call
 * discardIncompatibleCalendarData. showCalendars makes the model publish a calendar list, which
 * toggles and "every calendar" need in order to expand to explicit records.
 */
#include "app/AppModelHarness.h"

#include <cmath>
#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const CalendarDescriptor calendarC = calendarNamed(QStringLiteral("c"));

// Every identity shares its first, second and date arguments, so identities made from different
// series names differ in the series alone, which keeps the kept and lost records apart.
MeetingIdentity identityOf(const QString& series)
{
    return MeetingIdentity(QStringLiteral("source"), QStringLiteral("gone"), series, Date(700'000'000.0));
}

// A model whose published calendar list holds A, B and C.
void showCalendars(AppModelHarness& harness,
                   const QList<CalendarDescriptor>& calendars = {calendarA, calendarB, calendarC})
{
    harness.listCalendars(calendars);
    // Listing calendars on the fake only sets what the source will answer; the reload makes the
    // model publish them. False is the argument the startup table shows keeps a resolved selection
    // from being written.
    runTask(harness.model().reloadCalendars(false));
}

} // namespace

TEST(AppModelSettings, LeadTimeIsClampedNotRounded)
{
    // Minutes go in and stored seconds come out: 150 is clamped to the 7200-second ceiling (120
    // minutes), -5 and NaN become 0, and 0.5 and 1.5 become 30 and 90 seconds exactly, so
    // fractions are kept rather than rounded to whole minutes.
    const struct {
        double minutes;
        double seconds;
    } rows[] = {
        {150, 7200}, {-5, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}, {0.5, 30}, {1.5, 90},
        {120, 7200}, {7, 420},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        // The two nullopt arguments leave eligibility and the selection as they are; only the lead
        // time changes.
        runTask(harness.model().updateSettings(row.minutes, std::nullopt, std::nullopt));
        EXPECT_EQ(harness.settingsStore->settings().alertLeadTime(), row.seconds) << row.minutes;
        // Each accepted update asks the scheduler for exactly one refresh.
        EXPECT_EQ(harness.scheduler->count("refresh"), 1);
    }
}

TEST(AppModelSettings, AnUpdateWritesTheWholeRecord)
{
    AppModelHarness harness;
    harness.model();
    const NotifierSettings stored(600, selectionOf({calendarA}), EligibilityMode::allTimedEvents, true, true);
    harness.settingsStore->save(stored);
    // Only the eligibility mode is passed, yet the expected record keeps 600 seconds, the
    // selection and both trailing flags, so the update rebuilds the full record from the stored
    // one and writes it whole. Success returns nullopt.
    EXPECT_EQ(runTask(harness.model().updateSettings(std::nullopt, EligibilityMode::meetingLike, std::nullopt)),
              std::nullopt);
    EXPECT_EQ(harness.settingsStore->settings(),
              NotifierSettings(600, selectionOf({calendarA}), EligibilityMode::meetingLike, true, true));

    // Present and empty: every calendar.
    runTask(harness.model().updateSettings(
        std::nullopt, std::nullopt,
        std::optional<std::optional<QList<CalendarSelectionRecord>>>(std::in_place, std::nullopt)));
    // The outer optional is present (change the selection) and the inner one empty, which stores
    // no selection at all; EnabledCalendars shows an absent selection counts as every calendar.
    EXPECT_EQ(harness.storedSelection(), std::nullopt);

    // A refused write is shown and nothing is refreshed.
    harness.defaults->failNextWrites();
    // Counted before the refused write so the check below compares only against refreshes that the
    // earlier, accepted updates scheduled.
    const int refreshes = harness.scheduler->count("refresh");
    const std::optional<QString> refusal = runTask(harness.model().updateSettings(3, std::nullopt, std::nullopt));
    // Still 600 seconds, not 180 from the 3 minutes requested, because failNextWrites makes the
    // write fail.
    EXPECT_EQ(harness.settingsStore->settings().alertLeadTime(), 600);
    EXPECT_EQ(harness.scheduler->count("refresh"), refreshes);
    EXPECT_TRUE(harness.model().lastError().has_value());
    // The refusal returned to the caller is the very text shown as the model's error.
    EXPECT_EQ(refusal, harness.model().lastError());
}

// Each row starts from A, B and C shown and the row's stored selection, toggles one identifier,
// and expects an explicit list. An absent selection is first expanded to the shown calendars;
// disabling drops every record of the identifier, duplicates included; enabling appends at the end
// (C then A); an identifier no shown calendar has, or one differing only in case, changes nothing;
// an identifier already present is not added twice.
TEST(AppModelSettings, CalendarTogglesAlwaysEndInAnExplicitList)
{
    // A record for b whose second argument is empty, so it cannot equal the one selectionOf builds
    // for b; rows using it show that matching goes by identifier alone.
    const CalendarSelectionRecord bare(QStringLiteral("b"), std::nullopt);
    const struct {
        const char* situation;
        std::optional<QList<CalendarSelectionRecord>> stored;
        QString identifier;
        bool enabled;
        QList<CalendarSelectionRecord> expected;
    } rows[] = {
        {"disable from every calendar", std::nullopt, "b", false, selectionOf({calendarA, calendarC})},
        {"enable a shown calendar from every calendar", std::nullopt, "a", true,
         selectionOf({calendarA, calendarB, calendarC})},
        {"disable removes every record of the identifier",
         QList<CalendarSelectionRecord>{bare, selectionOf({calendarA})[0], bare}, "b", false, selectionOf({calendarA})},
        {"disable an identifier no record has", selectionOf({calendarA}), "x", false, selectionOf({calendarA})},
        {"enable appends the calendar's record", selectionOf({calendarC}), "a", true,
         selectionOf({calendarC, calendarA})},
        {"enable an identifier already stored", QList<CalendarSelectionRecord>{bare}, "b", true, {bare}},
        {"enable an unknown identifier", selectionOf({calendarA}), "x", true, selectionOf({calendarA})},
        {"case matters", selectionOf({calendarA}), "A", false, selectionOf({calendarA})},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        showCalendars(harness);
        harness.storeSelection(row.stored);
        runTask(harness.model().setCalendar(row.identifier, row.enabled));
        EXPECT_EQ(harness.storedSelection(), row.expected) << row.situation;
        // Even rows that leave the list unchanged schedule exactly one refresh.
        EXPECT_EQ(harness.scheduler->count("refresh"), 1) << row.situation;
    }
}

TEST(AppModelSettings, EnabledCalendars)
{
    AppModelHarness harness;
    harness.storeSelection(std::nullopt);
    // With no stored selection, any identifier counts as enabled, including one that no calendar
    // has.
    EXPECT_TRUE(harness.model().isCalendarEnabled(QStringLiteral("anything")));
    harness.storeSelection(selectionOf({calendarA}));
    EXPECT_TRUE(harness.model().isCalendarEnabled(QStringLiteral("a")));
    EXPECT_FALSE(harness.model().isCalendarEnabled(QStringLiteral("b")));
}

TEST(AppModelSettings, RecoveryWithNothingToDo)
{
    AppModelHarness harness;
    // With no issue published there is nothing to discard: recovery reports success, writes
    // nothing and refreshes nothing.
    EXPECT_TRUE(runTask(harness.model().discardIncompatibleCalendarData()));
    EXPECT_EQ(harness.defaults->writeCount(), 0);
    EXPECT_EQ(harness.scheduler->count("refresh"), 0);
}

namespace {

// Publishes the issues through the scheduler's failure event, as a real pass would.
void publishIssues(AppModelHarness& harness, const QList<CalendarReconciliationIssue>& issues)
{
    // The issues travel inside a selection-resolution error attached to a fetchingMeetings
    // failure; draining events lets the model take them in before the test goes on.
    harness.send(AlertSchedulerEvent::failed(AlertSchedulerFailure(AlertSchedulerFailure::Operation::fetchingMeetings,
                                                                   CalendarSelectionResolutionError(issues))));
    drainEvents();
}

} // namespace

TEST(AppModelSettings, RecoveryOfSelectionAndExclusion)
{
    AppModelHarness harness;
    showCalendars(harness, {calendarA, calendarB});
    harness.storeSelection(
        QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt)});
    const ExclusionRecord kept =
        harness.exclusionStore->addExclusion(identityOf("keep"), ExclusionScope::series, Date(1));
    const ExclusionRecord lost =
        harness.exclusionStore->addExclusion(identityOf("lost"), ExclusionScope::series, Date(1));
    publishIssues(harness, {CalendarReconciliationIssue(CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt),
                                                        CalendarReconciliationReason::noMatch),
                            CalendarReconciliationIssue(CalendarReconciliationRecord::exclusion(lost.id, lost.identity),
                                                        CalendarReconciliationReason::noMatch)});
    // Counted after setup so that the check below sees only writes that recovery makes to delivery
    // data, of which there must be none.
    const int deliveryWrites = harness.defaults->writeCount(deliveryKey);

    EXPECT_TRUE(runTask(harness.model().discardIncompatibleCalendarData()));
    // The selection naming only "gone" is replaced by every listed calendar, A and B; of the two
    // exclusions, only the one an issue names is removed.
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA, calendarB}));
    EXPECT_EQ(harness.exclusionStore->records(), QList<ExclusionRecord>{kept});
    EXPECT_EQ(harness.defaults->writeCount(deliveryKey), deliveryWrites);
    EXPECT_TRUE(harness.model().calendarReconciliationIssues().isEmpty());
    EXPECT_EQ(harness.model().lastError(), std::nullopt);
    EXPECT_EQ(harness.scheduler->count("refresh"), 1);
}

TEST(AppModelSettings, RecoveryBlockedByAnUnreadableExclusionStore)
{
    AppModelHarness harness;
    harness.damage(exclusionsKey);
    harness.model();
    harness.deliveryStore->setSnooze(SnoozeRecord(identityOf("s"), Date(5), Date(1)));
    publishIssues(harness, {CalendarReconciliationIssue(CalendarReconciliationRecord::snooze(identityOf("s")),
                                                        CalendarReconciliationReason::noMatch)});
    // Only delivery data is named, so the checks pass; the exclusion removal then refuses.
    EXPECT_FALSE(runTask(harness.model().discardIncompatibleCalendarData()));
    EXPECT_TRUE(harness.model().lastError()->startsWith(
        QStringLiteral("Calendar recovery failed without resetting unrelated data: ")));
    // A failed recovery leaves everything as it was: the snooze and its issue both stay and no
    // refresh is scheduled.
    EXPECT_EQ(harness.deliveryStore->snoozes().size(), 1);
    EXPECT_EQ(harness.model().calendarReconciliationIssues().size(), 1);
    EXPECT_EQ(harness.scheduler->count("refresh"), 0);

    // Naming an exclusion stops the recovery before any write, with the store named.
    const ExclusionRecord record(QUuid::createUuid(), identityOf("e"), ExclusionScope::series, Date(1), std::nullopt,
                                 std::nullopt);
    // The exclusion is built in memory rather than added through the store, since the store here
    // cannot be read.
    publishIssues(harness,
                  {CalendarReconciliationIssue(CalendarReconciliationRecord::exclusion(record.id, record.identity),
                                               CalendarReconciliationReason::noMatch)});
    EXPECT_FALSE(runTask(harness.model().discardIncompatibleCalendarData()));
    EXPECT_EQ(
        harness.model().lastError(),
        QStringLiteral("Calendar recovery failed without resetting unrelated data: Stored meeting exclusions must "
                       "be reviewed before calendar recovery can continue."));
}

TEST(AppModelSettings, RecoveryRefusesBareIdentities)
{
    AppModelHarness harness;
    harness.model();
    publishIssues(harness,
                  {CalendarReconciliationIssue(CalendarReconciliationRecord::persistentIdentity(identityOf("x")),
                                               CalendarReconciliationReason::noMatch)});
    const int writes = harness.defaults->writeCount();
    // An issue naming only a persistent identity gives recovery nothing it can discard, so it
    // refuses without any write and points the user to a refresh after syncing.
    EXPECT_FALSE(runTask(harness.model().discardIncompatibleCalendarData()));
    EXPECT_EQ(harness.defaults->writeCount(), writes);
    EXPECT_TRUE(
        harness.model().lastError()->contains(QStringLiteral("Refresh after Desktop Calendar finishes syncing")));
}

TEST(AppModelSettings, RecoveryWithNoCalendarListedWritesNothing)
{
    // With no calendar listed, "every current calendar" is an empty list: saving it would
    // silently select nothing and stop every alert.
    AppModelHarness harness;
    harness.storeSelection(
        QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt)});
    const ExclusionRecord lost =
        harness.exclusionStore->addExclusion(identityOf("lost"), ExclusionScope::series, Date(1));
    publishIssues(harness, {CalendarReconciliationIssue(CalendarSelectionRecord(QStringLiteral("gone"), std::nullopt),
                                                        CalendarReconciliationReason::noMatch),
                            CalendarReconciliationIssue(CalendarReconciliationRecord::exclusion(lost.id, lost.identity),
                                                        CalendarReconciliationReason::noMatch)});
    const int writes = harness.defaults->writeCount();
    EXPECT_FALSE(runTask(harness.model().discardIncompatibleCalendarData()));
    EXPECT_EQ(harness.defaults->writeCount(), writes);
    // Recovery is all or nothing: the exclusion that could have gone is kept, and both issues stay
    // listed.
    EXPECT_EQ(harness.exclusionStore->records().size(), 1);
    EXPECT_EQ(harness.model().calendarReconciliationIssues().size(), 2);
    EXPECT_TRUE(harness.model().lastError()->startsWith(
        QStringLiteral("Calendar recovery failed without resetting unrelated data: ")));
}

TEST(AppModelSettings, ResettingStoredData)
{
    // A readable store is never reset.
    AppModelHarness readable;
    // Settings are readable in a fresh harness, so asking to reset them writes nothing and shows
    // no error.
    runTask(readable.model().resetUnreadableStoredData(PersistenceComponent::settings));
    EXPECT_EQ(readable.defaults->writeCount(), 0);
    EXPECT_EQ(readable.model().lastError(), std::nullopt);

    // One of two unreadable stores: the pause stays.
    AppModelHarness two;
    two.damage(exclusionsKey);
    two.damage(deliveryKey);
    // Onboarding is marked done so that the later check of a started scheduler depends only on the
    // stores; the startup table shows no start before onboarding.
    two.setOnboarded();
    runTask(two.model().resetUnreadableStoredData(PersistenceComponent::exclusions));
    EXPECT_FALSE(two.exclusionStore->readState().isUnreadable());
    EXPECT_TRUE(two.deliveryStore->readState().isUnreadable());
    EXPECT_EQ(two.model().lastError(),
              QStringLiteral("Alerts are paused until unreadable stored data is reviewed in Settings."));
    EXPECT_EQ(two.scheduler->count("start"), 0);

    // The last one: calendars reload and alerts start.
    two.listCalendars({calendarA});
    // The calendar was listed just before, so the reload that this last reset sets off publishes
    // exactly one group.
    runTask(two.model().resetUnreadableStoredData(PersistenceComponent::delivery));
    EXPECT_EQ(two.model().lastError(), std::nullopt);
    EXPECT_EQ(two.model().calendarGroups().size(), 1);
    EXPECT_EQ(two.scheduler->count("start"), 1);
}
