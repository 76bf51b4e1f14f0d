#include "CompositeSchedulerHarness.h"
#include "SchedulerHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

std::exception_ptr noAnswer()
{
    return std::make_exception_ptr(std::runtime_error("the calendar did not answer"));
}

// Fetches fail while `failing` says so, at the moment of each fetch.
void failWhile(SchedulerHarness& harness, std::function<bool(Date)> failing)
{
    harness.calendar->whileFetching = [&harness, failing = std::move(failing)] {
        if (failing(harness.now()))
            harness.calendar->fetchErrors.append(noAnswer());
    };
}

qsizetype fetchesBetween(const SchedulerHarness& harness, Date from, Date to)
{
    qsizetype count = 0;
    for (const DateInterval& interval : harness.calendar->fetchIntervals) {
        // Each fetch starts a minute before its pass.
        const Date pass = interval.start.addingTimeInterval(60);
        if (pass >= from && pass < to)
            ++count;
    }
    return count;
}

} // namespace

// An outage that begins at the trigger and outlasts the meeting: passes come every 5 s while the
// alert waits for the calendar, the alert is shown a minute after its trigger from what the
// calendar last gave, then passes come at the ordinary back-off.
TEST(AlertSchedulerSpells, FastRetriesEndOnceTheHeldAlertIsShown)
{
    struct Case {
        const char* name;
        double lead;
        double length;
        bool snoozed; // shown, then snoozed for two minutes; the outage begins at the snooze's end
    };
    const Case cases[] = {
        {"no lead time, a 30-minute meeting", 0, 1800, false},
        {"ten minutes' lead, a 15-minute meeting", 600, 900, false},
        {"a snooze that ends as the outage begins", 0, 1800, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerHarness h;
        h.setLeadTime(c.lead);
        const MeetingOccurrence review = meeting("review", h.now().addingTimeInterval(900)).lasting(c.length);
        h.calendar->meetings.append(review);
        h.refresh();

        Date outageStart = review.startDate.addingTimeInterval(-c.lead);
        if (c.snoozed) {
            h.timers->advanceTo(outageStart);
            ASSERT_EQ(h.announced().size(), 1);
            outageStart = h.now().addingTimeInterval(120);
            runTask(h.scheduler->snooze({{review.identity, outageStart}}));
        }
        failWhile(h, [outageStart](Date now) { return now >= outageStart; });
        const Date end = review.endDate;
        h.timers->advanceTo(end.addingTimeInterval(3 * 3600));

        const Date held = outageStart + AlertScheduler::failingSourceHoldLimit;
        EXPECT_GE(fetchesBetween(h, outageStart, held), 10);
        ASSERT_EQ(h.announced().size(), c.snoozed ? 2 : 1);
        EXPECT_EQ(h.announced().last().triggerDate(), outageStart);
        // The back-off after that many failures waits 900 s: a handful of passes an hour.
        EXPECT_LE(fetchesBetween(h, held.addingTimeInterval(10), end.addingTimeInterval(3660)),
                  qsizetype(end.addingTimeInterval(3660).timeIntervalSince(held) / 900) + 2);
    }
}

// The desktop calendar answers while the account fails: the account's meetings stay listed and
// its open alerts stay open, and what falls due from it waits for its answer, with passes every
// 5 s, for a minute at most.
TEST(AlertSchedulerSpells, AConnectedAccountThatFailsAtTheTriggerKeepsItsAlerts)
{
    struct Case {
        const char* name;
        double failsFrom; // seconds after the meeting's start
        double failsFor;
        bool shownBefore;         // the alert was shown (and left open) before the account failed
        bool refusedOnce = false; // the screen cannot show the first announcement after the outage
    };
    const Case cases[] = {
        {"fails at the trigger for two minutes", 0, 120, false},
        {"fails a minute before the trigger for five minutes", -60, 300, false},
        {"fails while the alert is open", 60, 300, true},
        {"fails at the trigger, and the screen cannot show it when the account answers", 0, 120, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 600, 1800);
        const Date failsFrom = sync.startDate.addingTimeInterval(c.failsFrom);
        const Date failsUntil = failsFrom.addingTimeInterval(c.failsFor);
        h.account->fails = [&] { return h.timers->now() >= failsFrom && h.timers->now() < failsUntil; };
        h.refresh();
        ASSERT_EQ(h.scheduler->upcoming().size(), 1);

        h.timers->advanceTo(failsFrom);
        h.refresh();
        EXPECT_EQ(h.scheduler->upcoming().size(), 1) << "the account's meeting is still listed";
        EXPECT_EQ(h.announced.size(), c.shownBefore ? 1 : 0) << "nothing is shown from an account that failed";
        if (c.shownBefore) {
            ASSERT_EQ(h.scheduler->activeBatches().size(), 1) << "the open alert stays open";
            EXPECT_EQ(h.scheduler->activeBatches().first().alerts().first().occurrence.identity, sync.identity);
        }

        const qsizetype queriesBefore = h.accountQueries();
        h.refuseOnce = c.refusedOnce;
        h.timers->advanceTo(failsUntil.addingTimeInterval(c.refusedOnce ? 15 : 5));
        ASSERT_EQ(h.announced.size(), c.refusedOnce ? 2 : 1);
        EXPECT_EQ(h.announced.first().alerts().first().occurrence.identity, sync.identity);
        EXPECT_TRUE(h.deliveries->isConfirmed(sync.identity, sync.startDate));
        if (!c.shownBefore) {
            // Asked every 5 s while the alert waited, and not more often.
            const Date heldUntil = std::min(failsUntil, sync.startDate + AlertScheduler::failingSourceHoldLimit);
            const double held = heldUntil.timeIntervalSince(std::max(failsFrom, sync.startDate));
            EXPECT_GE(h.accountQueries() - queriesBefore, qsizetype(held / 5) - 1);
            EXPECT_LE(h.accountQueries() - queriesBefore, qsizetype(c.failsFor / 5) + 5);
        }
        h.timers->advanceTo(sync.endDate.addingTimeInterval(600));
        EXPECT_EQ(h.announced.size(), c.refusedOnce ? 2 : 1);
    }
}

// The saved selection names the desktop calendar and the account's. One of the two fails (every
// call, the selection's first) from just before a meeting's trigger while the other answers: the
// meeting stays listed, and its alert waits for its calendar a minute at most, as when no
// selection is saved.
TEST(AlertSchedulerSpells, ACalendarThatFailsWhileTheSelectionIsResolvedKeepsItsAlerts)
{
    struct Case {
        const char* name;
        bool desktopFails; // else the account
        double failsFor;   // from 10 s before the trigger
        double shownBy;    // seconds after the trigger
    };
    const Case cases[] = {
        {"the desktop store answers again 30 s after the trigger", true, 40, 36},
        {"the desktop store fails for an hour", true, 3600, 66},
        {"the account fails for an hour", false, 3600, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        h.selectEveryCalendar();
        bool accountFails = false;
        h.account->fails = [&] { return accountFails; };
        const auto fail = [&](bool failing) {
            if (c.desktopFails)
                h.failDesktopStore(failing);
            else
                accountFails = failing;
        };
        const MeetingOccurrence due =
            c.desktopFails
                ? meeting("standup", h.timers->now().addingTimeInterval(600)).inCalendar("desk").lasting(1800)
                : h.addRemoteMeeting("sync", 600, 1800);
        if (c.desktopFails)
            h.local->occurrenceList = {due};
        h.refresh();
        ASSERT_EQ(h.scheduler->upcoming().size(), 1);

        const Date failsFrom = due.startDate.addingTimeInterval(-10);
        h.timers->advanceTo(failsFrom);
        fail(true);
        h.refresh();
        EXPECT_EQ(h.scheduler->upcoming().size(), 1) << "the meeting is still listed";

        h.timers->advanceTo(failsFrom.addingTimeInterval(std::min(c.failsFor, 60.0)));
        if (c.failsFor < 60)
            fail(false);
        h.timers->advanceTo(due.startDate.addingTimeInterval(c.shownBy));
        ASSERT_EQ(h.announced.size(), 1);
        EXPECT_EQ(h.announced.first().alerts().first().occurrence.identity, due.identity);
        EXPECT_TRUE(h.deliveries->isConfirmed(due.identity, due.startDate));
        h.timers->advanceTo(due.endDate.addingTimeInterval(600));
        EXPECT_EQ(h.announced.size(), 1) << "never shown twice";
    }
}

// A calendar that fails from the first pass on gave nothing to keep, so nothing tells whether
// an alert of it is due: it is asked again every 10 s, and a meeting under way when it answers
// is shown within seconds. Past the first quarter of an hour it is asked at the back-off.
TEST(AlertSchedulerSpells, ACalendarDownAtTheStartIsAskedAgainSoon)
{
    struct Case {
        const char* name;
        bool wholeFetchFails; // the only calendar fails, rather than the account beside the desktop one
        double failsFor;
        bool shown;
    };
    const Case cases[] = {
        {"the account, for 200 s", false, 200, true},
        {"the only calendar, for 200 s", true, 200, true},
        {"the account, for two hours", false, 7200, false},
        {"the only calendar, for two hours", true, 7200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 150, 1800);
        const Date firstPass = h.timers->now();
        const Date failsUntil = firstPass.addingTimeInterval(c.failsFor);
        const auto failing = [&] { return h.timers->now() < failsUntil; };
        h.account->fails = failing;
        if (c.wholeFetchFails)
            h.local->state = CalendarAuthorizationState::denied;
        h.refresh();
        EXPECT_TRUE(h.scheduler->upcoming().isEmpty());
        EXPECT_EQ(h.scheduler->nextTriggerDate(), firstPass + AlertScheduler::firstAnswerRetryDelay);

        h.timers->advanceTo(std::min(failsUntil, sync.endDate).addingTimeInterval(10));
        ASSERT_EQ(h.announced.size(), c.shown ? 1 : 0);
        if (c.shown)
            EXPECT_EQ(h.announced.first().triggerDate(), sync.startDate);
        if (c.failsFor > 3600) {
            const qsizetype queries = h.accountQueries();
            h.timers->advanceTo(firstPass.addingTimeInterval(3600));
            EXPECT_LE(h.accountQueries() - queries, 4) << "past the first quarter hour, the back-off";
        }
    }
}

// An account that stops answering just before a trigger, for an hour (as under a long
// "retry-after"), while the desktop calendar answers: the alert waits a minute past its trigger
// for the account, then is shown from what the account last gave. A meeting the account
// deleted meanwhile is shown then too, but goes away once the account answers without it; one
// the account answered without before the minute was up is not shown.
TEST(AlertSchedulerSpells, AnAlertOfAFailingAccountWaitsAMinuteAtMost)
{
    enum class Deleted { no, duringTheOutage, answeredWithoutIt };
    struct Case {
        const char* name;
        Deleted deleted;
        int shown;
    };
    const Case cases[] = {
        {"the meeting stays", Deleted::no, 1},
        {"the meeting is deleted during the outage", Deleted::duringTheOutage, 1},
        {"the account answers without the meeting within the minute", Deleted::answeredWithoutIt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 600, 1800);
        const Date failsFrom = sync.startDate.addingTimeInterval(-30);
        Date failsUntil = failsFrom.addingTimeInterval(3600);
        h.account->fails = [&] { return h.timers->now() >= failsFrom && h.timers->now() < failsUntil; };
        h.refresh();
        h.timers->advanceTo(failsFrom.addingTimeInterval(10));
        if (c.deleted != Deleted::no)
            h.account->meetingList.clear();
        if (c.deleted == Deleted::duringTheOutage)
            failsUntil = sync.startDate.addingTimeInterval(900);
        if (c.deleted == Deleted::answeredWithoutIt)
            failsUntil = sync.startDate.addingTimeInterval(20);

        h.timers->advanceTo(sync.startDate.addingTimeInterval(50));
        EXPECT_TRUE(h.announced.isEmpty()) << "the alert waits for the account for a minute";
        h.timers->advanceTo(sync.startDate.addingTimeInterval(66));
        ASSERT_EQ(h.announced.size(), c.shown);
        if (c.shown > 0) {
            EXPECT_EQ(h.announced.first().alerts().first().occurrence.identity, sync.identity);
            EXPECT_TRUE(h.deliveries->isConfirmed(sync.identity, sync.startDate));
            ASSERT_EQ(h.scheduler->activeBatches().size(), 1);
        }
        h.timers->advanceTo(sync.startDate.addingTimeInterval(1200));
        EXPECT_EQ(h.scheduler->activeBatches().isEmpty(), c.deleted != Deleted::no)
            << "an alert stays open exactly while its meeting is there";
        h.timers->advanceTo(sync.endDate.addingTimeInterval(600));
        EXPECT_EQ(h.announced.size(), c.shown) << "never shown twice";
    }
}

// The only calendar fails from before a trigger for an hour: every pass fails, and the alert is
// shown a minute after its trigger from what the calendar last gave, once.
TEST(AlertSchedulerSpells, AnAlertWhoseOnlyCalendarFailsIsShownFromItsLastAnswerAfterAMinute)
{
    SchedulerHarness h;
    h.setLeadTime(300);
    const MeetingOccurrence review = meeting("review", h.now().addingTimeInterval(900)).lasting(1800);
    h.calendar->meetings.append(review);
    h.refresh();
    const Date trigger = review.startDate.addingTimeInterval(-300);
    const Date failsFrom = trigger.addingTimeInterval(-30);
    const Date failsUntil = failsFrom.addingTimeInterval(3600);
    failWhile(h, [&](Date now) { return now >= failsFrom && now < failsUntil; });
    h.timers->advanceTo(failsFrom);
    h.refresh();

    h.timers->advanceTo(trigger.addingTimeInterval(50));
    EXPECT_TRUE(h.announced().isEmpty());
    h.timers->advanceTo(trigger.addingTimeInterval(66));
    ASSERT_EQ(h.announced().size(), 1);
    EXPECT_EQ(h.announced().first().alerts().first().id(), DeliveryKey(review.identity, trigger));
    EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, trigger));
    h.timers->advanceTo(failsUntil.addingTimeInterval(600));
    EXPECT_EQ(h.announced().size(), 1);
}

// The program ends while an alert waits for its failing account, and starts again later while
// the account still fails: the alert is shown once the account answers with the meeting, not
// when it answers without it, and an alert shown before the end is not shown again.
TEST(AlertSchedulerSpells, AnAlertHeldForAFailingAccountOutlivesARestart)
{
    struct Case {
        const char* name;
        double endsAt; // seconds after the trigger
        double startsAt;
        bool deleted; // the account answers without the meeting
        int shownAfterTheRestart;
    };
    const Case cases[] = {
        {"ended 30 s after the trigger, started at 2 min", 30, 120, false, 1},
        {"ended 30 s after the trigger, started at 40 s", 30, 40, false, 1},
        {"ended 30 s after the trigger, started at 2 min; the meeting deleted meanwhile", 30, 120, true, 0},
        {"ended 2 min after the trigger, shown before", 120, 180, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 600, 1800);
        const Date failsFrom = sync.startDate.addingTimeInterval(-30);
        const Date failsUntil = sync.startDate.addingTimeInterval(300);
        h.account->fails = [&] { return h.timers->now() >= failsFrom && h.timers->now() < failsUntil; };
        h.refresh();
        h.timers->advanceTo(sync.startDate.addingTimeInterval(c.endsAt));
        const qsizetype shownBefore = h.announced.size();
        ASSERT_EQ(shownBefore, c.endsAt >= 60 ? 1 : 0);

        h.scheduler.reset();
        h.timers->advanceTo(sync.startDate.addingTimeInterval(c.startsAt));
        h.restart();
        if (c.deleted)
            h.account->meetingList.clear();
        h.timers->advanceTo(failsUntil.addingTimeInterval(-1));
        EXPECT_EQ(h.announced.size(), shownBefore) << "nothing is shown while the account fails";
        h.timers->advanceTo(sync.endDate);
        ASSERT_EQ(h.announced.size() - shownBefore, c.shownAfterTheRestart);
        if (c.shownAfterTheRestart > 0) {
            EXPECT_EQ(h.announced.last().triggerDate(), sync.startDate);
            EXPECT_TRUE(h.deliveries->isConfirmed(sync.identity, sync.startDate));
        }
    }
}

// The desktop calendar fails from four minutes before an account's meeting while the account
// answers; the account then changes the meeting, as its users do, without announcing it (accounts
// announce changes every few minutes). The pass at the trigger asks the account again, so the
// meeting is alerted as it stands now, not as the account gave it before the outage.
TEST(AlertSchedulerSpells, TheTriggerOfAnAnsweringAccountIsCheckedWithTheAccountWhileAnotherCalendarFails)
{
    enum class Change { cancelled, declined, movedLater, none };
    struct Case {
        const char* name;
        Change change;
        int shownByTheOldTrigger;
    };
    const Case cases[] = {
        {"cancelled three minutes before its trigger", Change::cancelled, 0},
        {"declined three minutes before its trigger", Change::declined, 0},
        {"moved a quarter of an hour later", Change::movedLater, 0},
        {"left as it was", Change::none, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 600, 1800);
        h.refresh();
        h.timers->advanceTo(sync.startDate.addingTimeInterval(-240));
        h.local->occurrencesError = noAnswer();
        h.refresh();
        ASSERT_EQ(h.scheduler->upcoming().size(), 1);

        h.timers->advanceTo(sync.startDate.addingTimeInterval(-180));
        RemoteMeetingOccurrence& remote = h.account->meetingList.first();
        switch (c.change) {
        case Change::cancelled:
            remote.isCanceled = true;
            break;
        case Change::declined:
            remote.participationStatus = MeetingParticipationStatus::declined;
            break;
        case Change::movedLater:
            remote.startDate = remote.startDate.addingTimeInterval(900);
            remote.endDate = remote.endDate.addingTimeInterval(900);
            break;
        case Change::none:
            break;
        }
        const int queriesBefore = h.account->meetingQueries;
        h.timers->advanceTo(sync.startDate.addingTimeInterval(120));
        EXPECT_EQ(h.announced.size(), c.shownByTheOldTrigger);
        EXPECT_GE(h.account->meetingQueries - queriesBefore, 1);
        if (c.change == Change::movedLater) {
            h.timers->advanceTo(sync.startDate.addingTimeInterval(960));
            ASSERT_EQ(h.announced.size(), 1);
            EXPECT_EQ(h.announced.first().triggerDate(), sync.startDate.addingTimeInterval(900));
        }
    }
}

namespace {

// What the user changes in the settings while the calendars cannot be read.
enum class SettingsChange { leadRaised, calendarDeselected, meetingExcluded };

struct OutageSettingsCase {
    const char* name;
    SettingsChange change;
    // The trigger the alert is shown for, after the lead time it follows; none: not shown.
    std::optional<double> shownFor;
};

const OutageSettingsCase outageSettingsCases[] = {
    {"the lead time raised from 0 to 15 minutes", SettingsChange::leadRaised, -900},
    {"the meeting's calendar deselected", SettingsChange::calendarDeselected, std::nullopt},
    {"the meeting excluded", SettingsChange::meetingExcluded, std::nullopt},
};

} // namespace

// Every pass fails from 25 minutes before a meeting for two hours, and the user changes the
// settings meanwhile: the alert shown from the calendar's last answer follows them.
TEST(AlertSchedulerSpells, ATotalOutageFollowsTheSettingsChangedDuringIt)
{
    for (const OutageSettingsCase& c : outageSettingsCases) {
        SCOPED_TRACE(c.name);
        SchedulerHarness h;
        h.setLeadTime(0);
        const MeetingOccurrence review = meeting("review", h.now().addingTimeInterval(1800)).lasting(1800);
        h.calendar->meetings.append(review);
        h.refresh();
        const Date failsFrom = review.startDate.addingTimeInterval(-1500);
        failWhile(h, [&](Date now) { return now >= failsFrom && now < failsFrom.addingTimeInterval(7200); });
        h.timers->advanceTo(failsFrom);
        h.refresh();

        h.timers->advance(60);
        switch (c.change) {
        case SettingsChange::leadRaised:
            h.setLeadTime(900);
            break;
        case SettingsChange::calendarDeselected:
            h.settingsStore->save(NotifierSettings(0,
                                                   QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(
                                                       testCalendar(QStringLiteral("cal-home")))},
                                                   EligibilityMode::allTimedEvents, false, false));
            break;
        case SettingsChange::meetingExcluded:
            h.exclusionStore->addExclusion(review.identity, ExclusionScope::occurrence, h.now());
            break;
        }
        h.refresh();

        h.timers->advanceTo(review.endDate.addingTimeInterval(600));
        ASSERT_EQ(h.announced().size(), c.shownFor ? 1 : 0);
        if (c.shownFor) {
            const Date trigger = review.startDate.addingTimeInterval(*c.shownFor);
            EXPECT_EQ(h.announced().first().triggerDate(), trigger);
            EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, trigger));
        }
    }
}

// The account fails from 25 minutes before its meeting for two hours while the desktop calendar
// answers, and the user changes the settings meanwhile: the account's kept meeting follows them.
TEST(AlertSchedulerSpells, AFailingAccountsKeptMeetingsFollowTheSettingsChangedDuringItsOutage)
{
    for (const OutageSettingsCase& c : outageSettingsCases) {
        SCOPED_TRACE(c.name);
        CompositeHarness h;
        const MeetingOccurrence sync = h.addRemoteMeeting("sync", 1800, 1800);
        h.refresh();
        const Date failsFrom = sync.startDate.addingTimeInterval(-1500);
        h.account->fails = [&] {
            return h.timers->now() >= failsFrom && h.timers->now() < failsFrom.addingTimeInterval(7200);
        };
        h.timers->advanceTo(failsFrom);
        h.refresh();

        h.timers->advance(60);
        switch (c.change) {
        case SettingsChange::leadRaised:
            h.settings->save(settingsWithLead(900));
            break;
        case SettingsChange::calendarDeselected: {
            const CalendarDescriptor desk("desk", "Desk", "local-source", "On This Computer", CalendarSourceKind::local,
                                          std::nullopt, false, true);
            h.settings->save(
                NotifierSettings(0, QList<CalendarSelectionRecord>{CalendarSelectionRecord::forCalendar(desk)},
                                 EligibilityMode::allTimedEvents, false, false));
            break;
        }
        case SettingsChange::meetingExcluded:
            h.exclusions->addExclusion(sync.identity, ExclusionScope::occurrence, h.timers->now());
            break;
        }
        h.refresh();

        h.timers->advanceTo(sync.endDate.addingTimeInterval(600));
        ASSERT_EQ(h.announced.size(), c.shownFor ? 1 : 0);
        if (c.shownFor) {
            const Date trigger = sync.startDate.addingTimeInterval(*c.shownFor);
            EXPECT_EQ(h.announced.first().triggerDate(), trigger);
            EXPECT_TRUE(h.deliveries->isConfirmed(sync.identity, trigger));
        }
    }
}
