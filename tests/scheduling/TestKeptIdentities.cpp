#include "CompositeSchedulerHarness.h"
#include "SchedulerHarness.h"

#include "records/IdentityMigrationMap.h"
#include "scheduling/AlertReoffers.h"
#include "scheduling/FailureSpells.h"
#include "scheduling/MeetingPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A change of a calendar's identity that the stored records follow: the meeting's occurrence as
// the calendar gave it before and as it gives it now.
struct IdentityChange {
    const char* name;
    MeetingOccurrence before;
    MeetingOccurrence after;

    CalendarIdentityMigration migration() const { return {before.identity, after.identity}; }
    QHash<MeetingIdentity, MeetingIdentity> map() const { return identityMigrationMap({migration()}); }
};

const QString canonicalRemoteCalendar =
    QStringLiteral("quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:cHJpbWFyeQ");
const QString upperCaseRemoteCalendar =
    QStringLiteral("quorvane.remote.v1:google:5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F:calendar:cHJpbWFyeQ");

MeetingOccurrence inCalendar(MeetingOccurrence occurrence, const QString& calendarIdentifier,
                             std::optional<CalendarFingerprint> fingerprint)
{
    occurrence.identity.calendarIdentifier = calendarIdentifier;
    occurrence.calendar.identifier = calendarIdentifier;
    occurrence.identity.calendarFingerprint = std::move(fingerprint);
    occurrence.identity.calendarFingerprintIsUnique = occurrence.identity.calendarFingerprint.has_value();
    return occurrence;
}

// Every way a calendar's identity changes under a meeting: the calendar renamed, its backend
// changed (as a calendar whose backend fails to open and is mended), its identifier re-spelled.
QList<IdentityChange> identityChanges(const MeetingOccurrence& base)
{
    const CalendarFingerprint work(CalendarSourceKind::local, QStringLiteral("On This Computer"),
                                   QStringLiteral("Work"));
    const CalendarFingerprint renamed(CalendarSourceKind::local, QStringLiteral("On This Computer"),
                                      QStringLiteral("Work (old)"));
    const CalendarFingerprint otherBackend(CalendarSourceKind::calDAV, QStringLiteral("On This Computer"),
                                           QStringLiteral("Work"));
    return {
        {.name = "calendar renamed",
         .before = inCalendar(base, QStringLiteral("cal-work"), work),
         .after = inCalendar(base, QStringLiteral("cal-work"), renamed)},
        {.name = "backend changed",
         .before = inCalendar(base, QStringLiteral("cal-work"), work),
         .after = inCalendar(base, QStringLiteral("cal-work"), otherBackend)},
        {.name = "calendar re-spelled",
         .before = inCalendar(base, upperCaseRemoteCalendar, std::nullopt),
         .after = inCalendar(base, canonicalRemoteCalendar, std::nullopt)},
    };
}

std::exception_ptr backendFailsToOpen()
{
    return std::make_exception_ptr(std::runtime_error("the calendar's backend cannot be opened"));
}

// A calendar in an outage, over one of two harnesses: the scheduler over a calendar source whose
// every fetch fails, or over the composite source whose desktop calendar fails while the
// connected account answers.
class Outage {
public:
    virtual ~Outage() = default;
    virtual AlertScheduler& scheduler() = 0;
    virtual ManualAlertTimerScheduler& timers() = 0;
    virtual QList<AlertBatch> announced() const = 0;
    virtual bool isConfirmed(const MeetingIdentity& identity, Date trigger) const = 0;
    // The calendar lists the meeting as it is before the change, and a first pass lists it.
    virtual void begin(const IdentityChange& change) = 0;
    virtual void setFailing(bool failing) = 0;
    // The calendar gives the meeting under its new identity from now on, and reconciling the
    // stored records moves them there.
    virtual void changeIdentity(const IdentityChange& change) = 0;

    void refresh() { runTask(scheduler().refresh()); }
    int timesShown() const
    {
        int shown = 0;
        for (const AlertBatch& batch : announced())
            shown += static_cast<int>(batch.alerts().size());
        return shown;
    }
};

class WholeFetchFails final : public Outage {
public:
    AlertScheduler& scheduler() override { return *h.scheduler; }
    ManualAlertTimerScheduler& timers() override { return *h.timers; }
    QList<AlertBatch> announced() const override { return h.announced(); }
    bool isConfirmed(const MeetingIdentity& identity, Date trigger) const override
    {
        return h.deliveryStore->isConfirmed(identity, trigger);
    }
    void begin(const IdentityChange& change) override
    {
        // The composite harness's clock, so that the meeting lies ahead of both.
        h.timers->advanceTo(Date(800'000'000.0));
        h.setLeadTime(0);
        h.calendar->meetings = {change.before};
        h.calendar->whileFetching = [this] {
            if (m_failing)
                h.calendar->fetchErrors.append(backendFailsToOpen());
        };
        h.refresh();
    }
    void setFailing(bool failing) override { m_failing = failing; }
    void changeIdentity(const IdentityChange& change) override
    {
        h.calendar->meetings = {change.after};
        h.calendar->reconciliation.migrations = {change.migration()};
    }

private:
    SchedulerHarness h;
    bool m_failing = false;
};

class OneSourceFails final : public Outage {
public:
    AlertScheduler& scheduler() override { return *h.scheduler; }
    ManualAlertTimerScheduler& timers() override { return *h.timers; }
    QList<AlertBatch> announced() const override { return h.announced; }
    bool isConfirmed(const MeetingIdentity& identity, Date trigger) const override
    {
        return h.deliveries->isConfirmed(identity, trigger);
    }
    void begin(const IdentityChange& change) override
    {
        h.local->occurrenceList = {change.before};
        h.refresh();
    }
    void setFailing(bool failing) override { h.local->occurrencesError = failing ? backendFailsToOpen() : nullptr; }
    void changeIdentity(const IdentityChange& change) override
    {
        h.local->occurrenceList = {change.after};
        h.local->reconciliation = CalendarPersistentIdentityResolution({change.migration()}, {});
    }

private:
    CompositeHarness h;
};

enum class Step { identityChanged, reconcilingPass, failingPass, shownAndDismissed };

// Runs the steps in order through the outage, then lets the calendar answer again until the
// meeting has ended; the meeting is shown once in all.
void expectShownOnce(Outage& outage, const IdentityChange& change, const QList<Step>& steps)
{
    const MeetingOccurrence& meeting = change.before;
    outage.begin(change);
    ASSERT_EQ(outage.scheduler().upcoming().size(), 1);
    // The calendar fails from two minutes before the meeting on.
    outage.timers().advanceTo(meeting.startDate.addingTimeInterval(-120));
    outage.setFailing(true);
    outage.refresh();
    for (const Step step : steps) {
        switch (step) {
        case Step::identityChanged:
            outage.changeIdentity(change);
            break;
        case Step::reconcilingPass:
            outage.timers().advance(1);
            outage.refresh();
            break;
        case Step::failingPass:
            outage.timers().advance(20);
            break;
        case Step::shownAndDismissed:
            outage.timers().advanceTo(meeting.startDate + AlertScheduler::failingSourceHoldLimit + Seconds(6));
            ASSERT_EQ(outage.timesShown(), 1) << "shown from the kept listing once the hold ran out";
            ASSERT_TRUE(runTask(
                outage.scheduler().acknowledge(outage.announced().first().alerts().first().occurrence.identity)));
            break;
        }
        ASSERT_LE(outage.timesShown(), 1);
    }
    outage.timers().advance(600);
    EXPECT_EQ(outage.timesShown(), 1) << "through the outage";

    // The calendar answers again, under the identity it has now.
    outage.setFailing(false);
    outage.refresh();
    outage.timers().advanceTo(meeting.endDate.addingTimeInterval(600));
    EXPECT_EQ(outage.timesShown(), 1) << "once the calendar answers";
    EXPECT_TRUE(outage.isConfirmed(change.after.identity, meeting.startDate));
}

} // namespace

// A meeting of a calendar that fails is shown from the kept listing once its hold ran out and
// dismissed; the calendar's identity changes meanwhile. Whatever the order of the change, the
// pass that reconciles (and fails to fetch) and the passes that only fail to fetch, and whether
// the alert was shown before or after the change, the meeting is shown once: through the outage,
// after the calendar answers again, until the meeting has ended. So it is whether every fetch
// fails or only the desktop calendar's while an account answers (a re-spelling concerns an
// account's calendar identifier, so it is tried where the whole fetch fails).
TEST(KeptIdentities, ADismissedAlertIsShownOnceWhateverTheOrderOfTheChangeTheReconciliationAndTheFailedFetch)
{
    using enum Step;
    const struct {
        const char* name;
        QList<Step> steps;
    } orders[] = {
        {.name = "changed after the dismissal, then a pass reconciles and fails to fetch",
         .steps = {shownAndDismissed, identityChanged, reconcilingPass, failingPass}},
        {.name = "changed after the dismissal, passes fail before the reconciliation",
         .steps = {shownAndDismissed, failingPass, identityChanged, failingPass, reconcilingPass, failingPass}},
        {.name = "changed before the alert, reconciled after its dismissal",
         .steps = {identityChanged, failingPass, shownAndDismissed, failingPass, reconcilingPass, failingPass}},
        {.name = "changed and reconciled while the alert was held",
         .steps = {identityChanged, reconcilingPass, failingPass, shownAndDismissed, failingPass}},
        {.name = "reconciled twice around the dismissal",
         .steps = {identityChanged, reconcilingPass, shownAndDismissed, reconcilingPass, failingPass}},
    };
    const MeetingOccurrence base = meeting("review", Date(800'000'000.0).addingTimeInterval(900)).lasting(1800);
    for (const auto& order : orders) {
        for (const IdentityChange& change : identityChanges(base)) {
            {
                SCOPED_TRACE(std::string("every fetch fails, ") + order.name + ", " + change.name);
                WholeFetchFails outage;
                expectShownOnce(outage, change, order.steps);
            }
            if (change.after.calendar.identifier.startsWith(QStringLiteral("quorvane.remote.")))
                continue;
            SCOPED_TRACE(std::string("the desktop calendar fails, ") + order.name + ", " + change.name);
            OneSourceFails outage;
            expectShownOnce(outage, change, order.steps);
        }
    }
}

namespace {

// The open alert and the published listing, while the calendar fails so that no fetch replaces
// them.
void expectOpenAlertAndListingFollow(const IdentityChange& change)
{
    SchedulerHarness h;
    h.setLeadTime(0);
    h.calendar->meetings = {change.before};
    h.refresh();
    h.timers->advanceTo(change.before.startDate);
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    h.calendar->whileFetching = [&h] { h.calendar->fetchErrors.append(backendFailsToOpen()); };
    h.calendar->meetings = {change.after};
    h.calendar->reconciliation.migrations = {change.migration()};
    h.refresh();
    ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
    EXPECT_EQ(h.scheduler->activeBatches().first().alerts().first().occurrence.identity, change.after.identity);
    ASSERT_EQ(h.scheduler->upcoming().size(), 1);
    EXPECT_EQ(h.scheduler->upcoming().first().identity, change.after.identity);
    EXPECT_EQ(h.scheduler->upcoming().first().calendar.identifier, change.after.calendar.identifier);
    EXPECT_TRUE(runTask(h.scheduler->acknowledge(change.after.identity)));
}

// The failure spell's last good listing: fetched two minutes before the meeting, every pass
// failing from 30 s before it.
void expectLastGoodListingFollows(const IdentityChange& change)
{
    const MeetingPolicy policy;
    const NotifierSettings settings = settingsWithLead(0);
    FailureSpells spells;
    const Date fetched = change.before.startDate.addingTimeInterval(-120);
    spells.passFetched({change.before}, {}, fetched.addingTimeInterval(-60), fetched);
    spells.passFailed(change.before.startDate.addingTimeInterval(-30));
    const Date now = change.before.startDate.addingTimeInterval(61);
    spells.followIdentities(change.map());
    const QList<DeliveryRecord> shown{
        DeliveryRecord(change.after.identity, change.after.startDate, DeliveryStatus::confirmed, now)};
    const FailureSpells::DueAlerts due = spells.dueFromLastGoodPass(policy, settings, {{}, shown, {}}, now);
    EXPECT_TRUE(due.waitedOut.isEmpty() && due.held.isEmpty())
        << "the kept meeting matches its delivery under the new identity";
    const FailureSpells::DueAlerts unshown = spells.dueFromLastGoodPass(policy, settings, {{}, {}, {}}, now);
    ASSERT_EQ(unshown.waitedOut.size() + unshown.held.size(), 1);
    const ScheduledAlert& alert = unshown.waitedOut.isEmpty() ? unshown.held.first() : unshown.waitedOut.first();
    EXPECT_EQ(alert.occurrence.identity, change.after.identity);
    EXPECT_EQ(alert.occurrence.calendar.identifier, change.after.calendar.identifier);
}

// The failure spell's held alerts whose pending records were written.
void expectHeldAlertsFollow(const IdentityChange& change)
{
    FailureSpells spells;
    spells.noteRecorded({DeliveryKey(change.before.identity, change.before.startDate)});
    spells.followIdentities(change.map());
    const ScheduledAlert held(change.after, change.after.startDate, AlertReason::initial);
    EXPECT_TRUE(spells.unrecorded({held}).isEmpty()) << "its pending record is not written twice";
}

// The offers the previous run left: one handed to the screen, waiting, and a repeat spent.
void expectReoffersFollow(const IdentityChange& change)
{
    AlertReoffers reoffers;
    const DeliveryRecord handed(change.before.identity, change.before.startDate, DeliveryStatus::pending,
                                change.before.startDate, false, true);
    DeliveryRecord spent = handed;
    spent.triggerDate = change.before.startDate.addingTimeInterval(-300);
    spent.reoffered = true;
    reoffers.collect({handed, spent});
    reoffers.followIdentities(change.map());

    const MeetingPolicy policy;
    const NotifierSettings settings = settingsWithLead(0);
    const QList<MeetingOccurrence> occurrences{change.after};
    const AlertReoffers::Pass pass{policy, occurrences, settings, {}, {}, {}, {}, change.after.startDate + Seconds(10)};
    const QList<AlertBatch> offered = reoffers.join({}, pass, [](const MeetingIdentity&) { return false; });
    ASSERT_EQ(offered.size(), 1) << "the waiting offer still finds its meeting";
    EXPECT_EQ(offered.first().alerts().first().occurrence.identity, change.after.identity);
    const ScheduledAlert repeat(change.after, change.after.startDate, AlertReason::initial);
    EXPECT_TRUE(reoffers.handedRecord(repeat, change.after.startDate).reoffered)
        << "the offer handed before is known as handed under the new identity";
    const ScheduledAlert spentAlert(change.after, spent.triggerDate, AlertReason::initial);
    EXPECT_TRUE(reoffers.withoutSpent({AlertBatch(spent.triggerDate, {spentAlert})}).isEmpty())
        << "the spent repeat is known as spent under the new identity";
}

} // namespace

// Everything the scheduler keeps of a calendar across passes follows each identity change in the
// step that moves the stored records: the open alert, the published listing, the failure spell's
// last good listing and its held alerts, the offers the previous run left. None is left under
// the old identity. (The answers the composite source keeps for a failing source's sake are
// let go at a change: CompositeOccurrences.NoAnswerKeptFromBeforeAnIdentityChangeIsLentOn.)
TEST(KeptIdentities, NothingKeptOfACalendarIsLeftBehindByAnIdentityChange)
{
    const MeetingOccurrence base = meeting("review", Date(750'000'000.0).addingTimeInterval(900)).lasting(1800);
    const struct {
        const char* name;
        void (*expectFollows)(const IdentityChange&);
    } keptThings[] = {
        {.name = "the open alert and the published listing", .expectFollows = expectOpenAlertAndListingFollow},
        {.name = "the failure spell's last good listing", .expectFollows = expectLastGoodListingFollows},
        {.name = "the failure spell's held alerts written pending", .expectFollows = expectHeldAlertsFollow},
        {.name = "the offers the previous run left", .expectFollows = expectReoffersFollow},
    };
    for (const auto& kept : keptThings) {
        for (const IdentityChange& change : identityChanges(base)) {
            SCOPED_TRACE(std::string(kept.name) + ", " + change.name);
            ASSERT_TRUE(change.migration().isValid());
            kept.expectFollows(change);
        }
    }
}
