/*
 * Checks the application model's published state through an AppModelHarness, whose fake calendar
 * source, account coordinator, stores and alert scheduler the tests adjust before reading the
 * model. The tests cover when a calendar source counts as usable, and that each assignment to a
 * published value signals even when the value does not change. They also cover the order in which
 * unreadable stores are listed, and how persistent-identity reconciliation issues are expanded and
 * deduplicated. The last tests check how stopping or pausing alerts treats the error line and the
 * scheduler. The source rule builds a fresh harness for each table row, so no row's state reaches
 * the next.
 */
#include "app/AppModelHarness.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Identities made here share source, identifier and start date and differ only by series, which is
// what lets the tests tell one identity from another.
MeetingIdentity identityOf(const QString& series)
{
    return MeetingIdentity(QStringLiteral("source"), QStringLiteral("gone"), series, Date(700'000'000.0));
}

} // namespace

TEST(AppModelState, UsableSourceRule)
{
    // Each row pairs calendar access with whether a usable account exists: full access is enough
    // on its own, write-only access needs a usable account, and denial gives no usable source.
    const struct {
        const char* situation;
        CalendarAuthorizationState access;
        bool usableAccount;
        bool expected;
    } rows[] = {
        {"full access alone", CalendarAuthorizationState::fullAccess, false, true},
        {"write-only access and a usable account", CalendarAuthorizationState::writeOnly, true, true},
        {"write-only access alone", CalendarAuthorizationState::writeOnly, false, false},
        {"denied, no account", CalendarAuthorizationState::denied, false, false},
    };
    for (const auto& row : rows) {
        AppModelHarness harness;
        harness.source->inner->state = row.access;
        // The account is put both in the coordinator's account list and, by its id, in its usable
        // set, so that it counts as a usable account.
        if (row.usableAccount) {
            harness.coordinator->accountList = {accountNamed(QStringLiteral("ann"))};
            harness.coordinator->usable = {accountNamed(QStringLiteral("ann")).id};
        }
        // runTask waits for the start task to finish, so the check sees the state start() leaves
        // behind.
        runTask(harness.model().start());
        EXPECT_EQ(harness.model().hasUsableCalendarSource(), row.expected) << row.situation;
    }
}

TEST(AppModelState, PublishedValuesSignalEveryAssignment)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    QSignalSpy lastError(&model, &AppModel::lastErrorChanged);
    QSignalSpy changed(&model, &AppModel::changed);
    QSignalSpy upcoming(&model, &AppModel::upcomingChanged);
    // stopAlerts() assigns empty lists that are already empty: each still tells its observers.
    model.stopAlerts();
    // The one empty assignment gives exactly one upcoming signal, the untouched error line gives
    // none, and at least five general change signals are sent.
    EXPECT_EQ(upcoming.count(), 1);
    EXPECT_EQ(lastError.count(), 0);
    EXPECT_GE(changed.count(), 5);
}

TEST(AppModelState, UnreadableStoresAreListedInFixedOrder)
{
    AppModelHarness harness;
    // The stores are damaged delivery first, yet the list comes back settings first, so its order
    // follows a fixed component order and not the order of damage.
    harness.damage(deliveryKey);
    harness.damage(settingsKey);
    const QList<PersistenceIssue> issues = harness.model().unreadableStoredDataComponents();
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].component, PersistenceComponent::settings);
    EXPECT_EQ(issues[1].component, PersistenceComponent::delivery);
}

TEST(AppModelState, BareIdentityIssuesExpandIntoTheStoredItemsTheyName)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    const MeetingIdentity identity = identityOf(QStringLiteral("s1"));
    // A series exclusion and a snooze are stored for the same identity, so one bare identity issue
    // names two stored items.
    const ExclusionRecord exclusion =
        harness.exclusionStore->addExclusion(identity, ExclusionScope::series, std::nullopt, std::nullopt, Date(1));
    harness.deliveryStore->setSnooze(SnoozeRecord(identity, Date(700'000'100.0), Date(700'000'000.0)));

    // The candidates are given out of order, as z then b, so the expansion's sorting shows.
    const CalendarReconciliationIssue bare(CalendarReconciliationRecord::persistentIdentity(identity),
                                           CalendarReconciliationReason::noMatch,
                                           {QStringLiteral("z"), QStringLiteral("b")});
    // Expansion lists the exclusion before the snooze, copies the reason, sorts the candidates to
    // b, z and sets each issue's selection from its own record.
    const QList<CalendarReconciliationIssue> expanded = model.expandPersistentIdentityIssues({bare});
    ASSERT_EQ(expanded.size(), 2);
    EXPECT_EQ(expanded[0].record, CalendarReconciliationRecord::exclusion(exclusion.id, identity));
    EXPECT_EQ(expanded[1].record, CalendarReconciliationRecord::snooze(identity));
    EXPECT_EQ(expanded[0].reason, CalendarReconciliationReason::noMatch);
    EXPECT_EQ(expanded[0].candidateCalendarIdentifiers, (QList<QString>{QStringLiteral("b"), QStringLiteral("z")}));
    EXPECT_EQ(expanded[0].selection, CalendarReconciliationRecord::exclusion(exclusion.id, identity).selectionRecord());

    // An identity with no stored exclusion or snooze comes back as the single bare issue it was.
    const CalendarReconciliationIssue unmatched(CalendarReconciliationRecord::persistentIdentity(identityOf("other")),
                                                CalendarReconciliationReason::localIdentityLost);
    EXPECT_EQ(model.expandPersistentIdentityIssues({unmatched}), QList<CalendarReconciliationIssue>{unmatched});
}

TEST(AppModelState, DuplicateIssuesKeepTheFirstAndTheOrder)
{
    const auto issue = [](const QString& series) {
        return CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(identityOf(series)),
                                           CalendarReconciliationReason::noMatch);
    };
    // Five issues with two repeats reduce to a, b, c: each keeps the place of its first appearance
    // and later copies are dropped.
    EXPECT_EQ(AppModel::uniqueReconciliationIssues({issue("a"), issue("b"), issue("a"), issue("c"), issue("b")}),
              (QList<CalendarReconciliationIssue>{issue("a"), issue("b"), issue("c")}));
}

TEST(AppModelState, StoppingAlertsKeepsTheErrorLineAndRemovesTheTestAlert)
{
    AppModelHarness harness;
    AppModel& model = harness.model();
    // A failed history pruning sets the error line that stopAlerts() must leave in place.
    harness.send(AlertSchedulerEvent::failed(
        AlertSchedulerFailure(AlertSchedulerFailure::Operation::pruningHistory, PersistenceStoreError::writeFailed())));
    const auto error = model.lastError();
    ASSERT_TRUE(model.showTestAlert());
    model.stopAlerts();
    EXPECT_EQ(model.lastError(), error);
    EXPECT_FALSE(model.isShowingTestAlert());
    EXPECT_FALSE(harness.alert->isPresenting());
    // Stopping ends the showing test alert and its presentation, and asks the scheduler to stop
    // exactly once.
    EXPECT_EQ(harness.scheduler->count("stop"), 1);
    drainEvents();
}

TEST(AppModelState, UnreadableStoredDataPausesTheAlerts)
{
    AppModelHarness harness;
    // One damaged store is enough: the model pauses, says why on the error line and stops the
    // scheduler once.
    harness.damage(exclusionsKey);
    AppModel& model = harness.model();
    EXPECT_TRUE(model.pauseIfStoredDataUnreadable());
    EXPECT_EQ(model.lastError(),
              QStringLiteral("Alerts are paused until unreadable stored data is reviewed in Settings."));
    EXPECT_EQ(harness.scheduler->count("stop"), 1);

    // A harness with nothing damaged is the control case: no pause, no stop and no error line.
    AppModelHarness readable;
    EXPECT_FALSE(readable.model().pauseIfStoredDataUnreadable());
    EXPECT_EQ(readable.scheduler->count("stop"), 0);
    EXPECT_EQ(readable.model().lastError(), std::nullopt);
}
