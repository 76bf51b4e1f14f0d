/*
 * Pins the rules of MeetingPolicy: which occurrences are eligible, when an initial or snoozed
 * alert is due, how confirmed deliveries hold an alert back, and how meetings and alerts are
 * ordered, grouped into batches by exact trigger date and capped in the upcoming list. Most tests
 * build occurrences with the fixture helpers meeting and settingsWithLead, call schedule at a
 * chosen now, then inspect dueBatches, upcoming and nextTriggerDate. Every date is an offset in
 * seconds from one fixed base. The randomized test at the end restates the whole pass step by step
 * and requires schedule to give the same result.
 */
#include "scheduling/MeetingPolicy.h"

#include "SchedulingFixtures.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Fixed reference date. Cases state their times as offsets from it, so "-600" reads as ten minutes
// before the meeting starts.
const Date base(750'000'000.0);

// Each call makes a fresh random UUID, so no two exclusions share an id. Only the identity and
// scope vary between tests.
ExclusionRecord exclusionOf(const MeetingIdentity& identity, ExclusionScope scope)
{
    return ExclusionRecord(QUuid::createUuid(), identity, scope, base);
}

// Passes trigger for both date arguments, so two records built here for the same identity, trigger
// and status compare equal. The randomized test relies on this through QList::contains.
DeliveryRecord delivery(const MeetingIdentity& identity, Date trigger, DeliveryStatus status)
{
    return DeliveryRecord(identity, trigger, status, trigger);
}

// Reduces occurrences to their series identifiers in the given order, so an expected order can be
// written as a short string list.
QStringList seriesOf(const QList<MeetingOccurrence>& occurrences)
{
    QStringList result;
    for (const auto& occurrence : occurrences)
        result.append(occurrence.identity.seriesIdentifier);
    return result;
}

// Same reduction for a batch, taken over the occurrences it carries.
QStringList seriesOf(const AlertBatch& batch)
{
    return seriesOf(batch.occurrences());
}

} // namespace

// Each case changes one property of the plain timed fixture meeting and names the expected answer
// of isEligible. Among the rules it fixes: only declined drops a meeting, while tentative and
// pending still count. A zero or negative duration is ineligible. An occurrence exclusion matches
// only the excluded start, one day later is unaffected. A series exclusion matches every start of
// that series and no other series.
TEST(MeetingPolicy, EligibilityRules)
{
    const MeetingPolicy policy;
    const MeetingBuilder plain = meeting("s", base);
    const CalendarSelectionRecord workSelection(QStringLiteral("cal-work"), std::nullopt);
    const NotifierSettings allCalendars = settingsWithLead(0);
    // onlyWork admits just cal-work. noCalendars has an empty list, which the "empty selection"
    // case shows admits nothing rather than everything.
    const NotifierSettings onlyWork(0, QList<CalendarSelectionRecord>{workSelection}, EligibilityMode::allTimedEvents,
                                    false, false);
    const NotifierSettings noCalendars(0, QList<CalendarSelectionRecord>{}, EligibilityMode::allTimedEvents, false,
                                       false);
    // In meeting-like mode an occurrence needs attendees or a link. The plain fixture passes on
    // attendees, and alone() removes them, so "neither" fails while the same meeting passes under
    // allTimedEvents.
    const NotifierSettings meetingLike = settingsWithLead(0, EligibilityMode::meetingLike);

    struct Case {
        const char* name;
        MeetingOccurrence occurrence;
        NotifierSettings settings;
        QList<ExclusionRecord> exclusions;
        bool eligible;
    };
    const Case cases[] = {
        {"timed meeting", plain, allCalendars, {}, true},
        {"all-day", MeetingBuilder(plain).allDay(), allCalendars, {}, false},
        {"cancelled", MeetingBuilder(plain).canceled(), allCalendars, {}, false},
        {"declined", MeetingBuilder(plain).answered(MeetingParticipationStatus::declined), allCalendars, {}, false},
        {"tentative", MeetingBuilder(plain).answered(MeetingParticipationStatus::tentative), allCalendars, {}, true},
        {"pending", MeetingBuilder(plain).answered(MeetingParticipationStatus::pending), allCalendars, {}, true},
        {"accepted", MeetingBuilder(plain).answered(MeetingParticipationStatus::accepted), allCalendars, {}, true},
        {"end equals start", MeetingBuilder(plain).lasting(0), allCalendars, {}, false},
        {"end before start", MeetingBuilder(plain).lasting(-60), allCalendars, {}, false},
        {"selected calendar", plain, onlyWork, {}, true},
        {"other calendar", MeetingBuilder(plain).inCalendar("cal-home"), onlyWork, {}, false},
        {"empty selection", plain, noCalendars, {}, false},
        {"series excluded",
         MeetingBuilder(plain).at(base.addingTimeInterval(86400)),
         allCalendars,
         {exclusionOf(plain.identity(), ExclusionScope::series)},
         false},
        {"this occurrence excluded",
         plain,
         allCalendars,
         {exclusionOf(plain.identity(), ExclusionScope::occurrence)},
         false},
        {"other occurrence excluded",
         MeetingBuilder(plain).at(base.addingTimeInterval(86400)),
         allCalendars,
         {exclusionOf(plain.identity(), ExclusionScope::occurrence)},
         true},
        {"other series excluded",
         plain,
         allCalendars,
         {exclusionOf(meeting("other", base).identity(), ExclusionScope::series)},
         true},
        {"meeting-like: attendees", plain, meetingLike, {}, true},
        {"meeting-like: link only",
         MeetingBuilder(plain).alone().withLink(QUrl("https://meet.google.com/abc-defg-hij")),
         meetingLike,
         {},
         true},
        {"meeting-like: neither", MeetingBuilder(plain).alone(), meetingLike, {}, false},
        {"all timed events: alone", MeetingBuilder(plain).alone(), allCalendars, {}, true},
    };
    // The case name goes into the failure message, since one loop checks every case.
    for (const Case& c : cases)
        EXPECT_EQ(policy.isEligible(c.occurrence, c.settings, c.exclusions), c.eligible) << c.name;
}

// A series exclusion stored under the old calendar id still matches after the calendar id changes,
// provided the occurrence carries the same fingerprint and that fingerprint is marked unique.
TEST(MeetingPolicy, ExclusionUnderAnExternalSeriesFollowsARenamedCalendarByFingerprint)
{
    const MeetingPolicy policy;
    const CalendarFingerprint fingerprint(CalendarSourceKind::calDAV, "Work account", "Team");
    const MeetingIdentity stored("source-1", "old-calendar-id", "external:abc", base, std::nullopt, fingerprint, true);
    MeetingOccurrence moved = meeting("external:abc", base).inCalendar("new-calendar-id");
    // Copies fingerprint and uniqueness onto the moved identity, so the calendar id is the only
    // thing that differs from the stored one.
    moved.identity.calendarFingerprint = fingerprint;
    moved.identity.calendarFingerprintIsUnique = true;
    EXPECT_FALSE(policy.isEligible(moved, settingsWithLead(0), {exclusionOf(stored, ExclusionScope::series)}));

    // When the fingerprint is not unique it no longer stands in for the calendar id, so the
    // exclusion misses and the meeting is eligible again.
    moved.identity.calendarFingerprintIsUnique = false;
    EXPECT_TRUE(policy.isEligible(moved, settingsWithLead(0), {exclusionOf(stored, ExclusionScope::series)}));
}

// With no occurrences the result equals a default-constructed schedule: no due batches, no
// upcoming list and no next trigger.
TEST(MeetingPolicy, NoOccurrencesGiveAnEmptySchedule)
{
    EXPECT_EQ(MeetingPolicy().schedule({}, settingsWithLead(300), {}, {}, {}, base), MeetingSchedule());
}

// The trigger is the start minus the lead. It is due once now reaches the trigger, until 60 s
// after the start. Example: lead 7200 at 60 s after the start gives a trigger at -7200, which is
// still due. At 61 s it is dropped. A grace date keeps an alert due whose start is not before that
// date, even past the 60 s. A grace date later than now minus 60 does not narrow the usual window.
TEST(MeetingPolicy, InitialAlertDueWithinTheGraceWindow)
{
    const MeetingPolicy policy;
    struct Case {
        const char* name;
        double lead;
        double nowFromStart;
        std::optional<double> dueTriggerFromStart; // none: no due alert
        std::optional<double> graceFromStart = std::nullopt;
    };
    // Example: lead 600 at -300 gives a trigger at -600, which is already passed, so it is due. At
    // -600.001 the trigger is still ahead, so nothing is due.
    const Case cases[] = {
        {"lead 600, five minutes before", 600, -300, -600},
        {"lead 600, just before the trigger", 600, -600.001, std::nullopt},
        {"lead 0, at the start", 0, 0, 0},
        {"lead 0, 60 s after the start", 0, 60, 0},
        {"lead 0, 61 s after the start", 0, 61, std::nullopt},
        {"lead 7200, 60 s after the start", 7200, 60, -7200},
        {"lead 7200, 61 s after the start", 7200, 61, std::nullopt},
        {"lead 0, 5 minutes after the start, grace from the start", 0, 300, 0, 0},
        {"lead 0, 5 minutes after the start, grace from 61 s after", 0, 300, std::nullopt, 61},
        {"lead 0, at the start, a later grace date is not used", 0, 0, 0, 300},
    };
    const MeetingOccurrence occurrence = meeting("s", base);
    for (const Case& c : cases) {
        // The last argument is passed only when the case sets graceFromStart. Otherwise it stays
        // nullopt.
        const auto schedule = policy.schedule(
            {occurrence}, settingsWithLead(c.lead), {}, {}, {}, base.addingTimeInterval(c.nowFromStart),
            c.graceFromStart ? std::optional<Date>(base.addingTimeInterval(*c.graceFromStart)) : std::nullopt);
        if (!c.dueTriggerFromStart) {
            EXPECT_TRUE(schedule.dueBatches.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(schedule.dueBatches.size(), 1) << c.name;
        const AlertBatch& batch = schedule.dueBatches.first();
        EXPECT_EQ(batch.triggerDate(), base.addingTimeInterval(*c.dueTriggerFromStart)) << c.name;
        ASSERT_EQ(batch.alerts().size(), 1) << c.name;
        EXPECT_EQ(batch.alerts().first(), ScheduledAlert(occurrence, batch.triggerDate(), AlertReason::initial))
            << c.name;
        // The only alert is already due, so no future trigger remains.
        EXPECT_FALSE(schedule.nextTriggerDate) << c.name;
    }
}

// Only a confirmed record holds the alert back, and it must match both the identity and the exact
// trigger date. A pending record, a trigger 1 ms earlier or an identity whose start differs by 1 s
// all leave the alert due.
TEST(MeetingPolicy, OnlyConfirmedDeliveriesCountAsDelivered)
{
    const MeetingPolicy policy;
    const MeetingOccurrence occurrence = meeting("s", base);
    // With lead 600 the trigger is start minus 600. Now is 300 s after it, so the alert is due
    // unless delivered.
    const Date trigger = base.addingTimeInterval(-600);
    const Date now = base.addingTimeInterval(-300);
    struct Case {
        const char* name;
        QList<DeliveryRecord> deliveries;
        bool due;
    };
    const Case cases[] = {
        {"nothing recorded", {}, true},
        {"pending", {delivery(occurrence.identity, trigger, DeliveryStatus::pending)}, true},
        {"confirmed", {delivery(occurrence.identity, trigger, DeliveryStatus::confirmed)}, false},
        {"confirmed under another trigger date",
         {delivery(occurrence.identity, trigger.addingTimeInterval(-0.001), DeliveryStatus::confirmed)},
         true},
        {"confirmed for another start",
         {delivery(meeting("s", base.addingTimeInterval(1)).identity(), trigger, DeliveryStatus::confirmed)},
         true},
    };
    for (const Case& c : cases) {
        const auto schedule = policy.schedule({occurrence}, settingsWithLead(600), {}, c.deliveries, {}, now);
        EXPECT_EQ(schedule.dueBatches.size(), c.due ? 1 : 0) << c.name;
    }
}

// One policy over many passes: each answers from the deliveries it is given then, whether the
// list is the one of the pass before, a changed copy of it, or the same list at an earlier time.
TEST(MeetingPolicy, DeliveriesCountAsGivenInEachPass)
{
    const MeetingPolicy policy;
    const MeetingOccurrence occurrence = meeting("s", base);
    const Date trigger = base.addingTimeInterval(-600);
    QList<DeliveryRecord> deliveries = {delivery(occurrence.identity, trigger, DeliveryStatus::confirmed)};
    // Runs one full pass and counts the due batches, so each call depends only on the deliveries
    // and the time given to it.
    const auto dueAt = [&](const QList<DeliveryRecord>& given, Date now) {
        return policy.schedule({occurrence}, settingsWithLead(600), {}, given, {}, now).dueBatches.size();
    };
    // Long after the trigger, then again at it.
    EXPECT_EQ(dueAt(deliveries, base.addingTimeInterval(7200)), 0);
    EXPECT_EQ(dueAt(deliveries, base.addingTimeInterval(-300)), 0) << "the same list, earlier";
    // The copy is changed and the original list stays confirmed. The later call with the original
    // list shows no state is carried over from the pending pass.
    QList<DeliveryRecord> pending = deliveries;
    pending[0] = delivery(occurrence.identity, trigger, DeliveryStatus::pending);
    EXPECT_EQ(dueAt(pending, base.addingTimeInterval(-300)), 1) << "a changed copy";
    EXPECT_EQ(dueAt(deliveries, base.addingTimeInterval(-300)), 0) << "the first list again";
    EXPECT_EQ(dueAt({}, base.addingTimeInterval(-300)), 1) << "no deliveries";
}

// The confirmed record sits at the old trigger (-300). It does not match the new trigger (-600),
// and now is 30 s after the start, inside the 60 s window, so a fresh alert at -600 is due.
TEST(MeetingPolicy, ChangedLeadTimeGivesANewAlertWhileTheStartIsWithinGrace)
{
    const MeetingPolicy policy;
    const MeetingOccurrence occurrence = meeting("s", base);
    const QList<DeliveryRecord> deliveredUnderOldLead = {
        delivery(occurrence.identity, base.addingTimeInterval(-300), DeliveryStatus::confirmed)};
    const auto schedule = policy.schedule({occurrence}, settingsWithLead(600), {}, deliveredUnderOldLead, {},
                                          base.addingTimeInterval(30));
    ASSERT_EQ(schedule.dueBatches.size(), 1);
    EXPECT_EQ(schedule.dueBatches.first().triggerDate(), base.addingTimeInterval(-600));
}

// A snooze makes its until date the only trigger, with reason snoozed, and the 60 s window then
// counts from that date instead of the start. Before it ends nothing is due, and nextTriggerDate
// names the until date.
TEST(MeetingPolicy, SnoozeReplacesTheInitialAlert)
{
    const MeetingPolicy policy;
    const MeetingOccurrence occurrence = meeting("s", base);
    const Date until = base.addingTimeInterval(120);
    const QList<SnoozeRecord> snoozes = {SnoozeRecord(occurrence.identity, until, base)};
    struct Case {
        const char* name;
        double nowFromUntil;
        bool due;
        bool future;
    };
    const Case cases[] = {
        {"before the snooze ends", -0.001, false, true},
        {"as it ends", 0, true, false},
        {"60 s after", 60, true, false},
        {"61 s after", 61, false, false},
    };
    for (const Case& c : cases) {
        const Date now = until.addingTimeInterval(c.nowFromUntil);
        // The initial alert (lead 300) was never delivered, yet it is not produced while the snooze exists.
        const auto schedule = policy.schedule({occurrence}, settingsWithLead(300), {}, {}, snoozes, now);
        ASSERT_EQ(schedule.dueBatches.size(), c.due ? 1 : 0) << c.name;
        if (c.due) {
            EXPECT_EQ(schedule.dueBatches.first().alerts().first(),
                      ScheduledAlert(occurrence, until, AlertReason::snoozed))
                << c.name;
        }
        // nextTriggerDate is set only while the snooze end is still ahead. Once it is due or has
        // expired, nothing future remains.
        EXPECT_EQ(schedule.nextTriggerDate, c.future ? std::optional<Date>(until) : std::nullopt) << c.name;
    }
    // A confirmed snoozed alert is not offered again.
    const auto afterConfirmation = policy.schedule({occurrence}, settingsWithLead(300), {},
                                                   {delivery(occurrence.identity, until, DeliveryStatus::confirmed)},
                                                   snoozes, until.addingTimeInterval(5));
    EXPECT_TRUE(afterConfirmation.dueBatches.isEmpty());
}

// snoozesByIdentity keeps one record per identity. Here that is the one ending at +300, which is
// both later in the list and later in time. At +30 the initial alert (lead 0, start within 60 s)
// would be due, but the snooze replaces it. Nothing is due, and the next trigger is +300.
TEST(MeetingPolicy, LaterSnoozeOfOneIdentityWins)
{
    const MeetingPolicy policy;
    const MeetingOccurrence occurrence = meeting("s", base);
    const QList<SnoozeRecord> snoozes = {SnoozeRecord(occurrence.identity, base.addingTimeInterval(60), base),
                                         SnoozeRecord(occurrence.identity, base.addingTimeInterval(300), base)};
    EXPECT_EQ(policy.snoozesByIdentity(snoozes).value(occurrence.identity).snoozedUntil, base.addingTimeInterval(300));
    const auto schedule =
        policy.schedule({occurrence}, settingsWithLead(0), {}, {}, snoozes, base.addingTimeInterval(30));
    EXPECT_TRUE(schedule.dueBatches.isEmpty());
    EXPECT_EQ(schedule.nextTriggerDate, base.addingTimeInterval(300));
}

// upcoming is sorted by start and capped at ten entries. The running meeting comes first, and the
// ended one is absent. The schedule looks only forward for the next trigger: m00 at +3600, with
// lead 0.
TEST(MeetingPolicy, MeetingOrderAndUpcomingLimit)
{
    const MeetingPolicy policy;
    QList<MeetingOccurrence> occurrences;
    // Twelve meetings given in reverse, plus one that started ten minutes ago and one that ended.
    for (int i = 11; i >= 0; --i)
        occurrences.append(
            meeting(QStringLiteral("m%1").arg(i, 2, 10, QChar('0')), base.addingTimeInterval(3600 * (i + 1))));
    // Started 600 s before now, so it is past the 60 s window for an alert but still running, so
    // it is listed.
    occurrences.append(meeting("running", base.addingTimeInterval(-600)));
    occurrences.append(meeting("ended", base.addingTimeInterval(-3600)));
    const auto schedule = policy.schedule(occurrences, settingsWithLead(0), {}, {}, {}, base);
    EXPECT_EQ(seriesOf(schedule.upcoming),
              QStringList({"running", "m00", "m01", "m02", "m03", "m04", "m05", "m06", "m07", "m08"}));
    // The running meeting started more than 60 s ago: listed, but no alert.
    EXPECT_TRUE(schedule.dueBatches.isEmpty());
    EXPECT_EQ(schedule.nextTriggerDate, base.addingTimeInterval(3600));
}

// At one start, "z", lasting 600 s, sorts before the rest. Next comes the one in cal-a, ahead of
// the fixture's default calendar. Then series identifiers sort a before b.
TEST(MeetingPolicy, OrderTieBreaksAndStability)
{
    const MeetingPolicy policy;
    const MeetingOccurrence shortOne = meeting("z", base).lasting(600);
    const MeetingOccurrence calendarA = meeting("y", base).inCalendar("cal-a");
    const MeetingOccurrence seriesB = meeting("b", base);
    const MeetingOccurrence seriesA = meeting("a", base);
    MeetingOccurrence seriesAAgain = seriesA;
    seriesAAgain.title = "same identity, given later";
    const QList<MeetingOccurrence> input = {seriesB, seriesAAgain, calendarA, seriesA, shortOne};
    const auto schedule = policy.schedule(input, settingsWithLead(0), {}, {}, {}, base);
    EXPECT_EQ(seriesOf(schedule.upcoming), QStringList({"z", "y", "a", "a", "b"}));
    // Equal identities are not merged, and elements the order does not separate keep their order.
    EXPECT_EQ(schedule.upcoming[2].title, "same identity, given later");
    ASSERT_EQ(schedule.dueBatches.size(), 1);
    // All five trigger at base with lead 0, so they form one batch, in the same order as upcoming.
    EXPECT_EQ(seriesOf(schedule.dueBatches.first()), QStringList({"z", "y", "a", "a", "b"}));
    // Equal identities compare false both ways, so a stable sort keeps their input order. That is
    // why the later-given copy stays at index 2.
    EXPECT_FALSE(policy.areInIncreasingOrder(seriesA, seriesAAgain));
    EXPECT_FALSE(policy.areInIncreasingOrder(seriesAAgain, seriesA));
}

// Alerts are batched only when their trigger dates are exactly equal. 1 ms apart makes a separate
// batch. The snoozed meeting triggers at base through its snooze. It started 30 s earlier, so it
// leads the batch it shares with "first".
TEST(MeetingPolicy, BatchesByExactlyEqualTriggerDate)
{
    const MeetingPolicy policy;
    const MeetingOccurrence first = meeting("first", base);
    const MeetingOccurrence second = meeting("second", base.addingTimeInterval(0.001));
    const MeetingOccurrence snoozed = meeting("snoozed", base.addingTimeInterval(-30));
    const QList<SnoozeRecord> snoozes = {SnoozeRecord(snoozed.identity, base, base.addingTimeInterval(-100))};
    const auto schedule =
        policy.schedule({second, snoozed, first}, settingsWithLead(0), {}, {}, snoozes, base.addingTimeInterval(1));
    ASSERT_EQ(schedule.dueBatches.size(), 2);
    EXPECT_EQ(schedule.dueBatches[0].triggerDate(), base);
    // One batch whatever the reasons: the snoozed alert of an earlier meeting comes first.
    EXPECT_EQ(seriesOf(schedule.dueBatches[0]), QStringList({"snoozed", "first"}));
    EXPECT_EQ(schedule.dueBatches[0].alerts()[0].reason, AlertReason::snoozed);
    EXPECT_EQ(schedule.dueBatches[1].triggerDate(), base.addingTimeInterval(0.001));

    // batches sorts what it is given. "first" at base stands alone. The two at base+5 follow, with
    // "snoozed" (earlier start) ahead of "second".
    const QList<ScheduledAlert> unordered = {ScheduledAlert(second, base.addingTimeInterval(5), AlertReason::initial),
                                             ScheduledAlert(first, base, AlertReason::initial),
                                             ScheduledAlert(snoozed, base.addingTimeInterval(5), AlertReason::snoozed)};
    const auto batches = policy.batches(unordered);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(seriesOf(batches[0]), QStringList({"first"}));
    EXPECT_EQ(seriesOf(batches[1]), QStringList({"snoozed", "second"}));
}

// An alert triggering exactly at now is due. The earliest one after now (+1) becomes the next
// trigger, and the hour-later one does not affect it.
TEST(MeetingPolicy, NextTriggerIsTheEarliestFutureAlert)
{
    const MeetingPolicy policy;
    const Date now = base;
    const auto schedule = policy.schedule({meeting("later", now.addingTimeInterval(3600)),
                                           meeting("soon", now.addingTimeInterval(1)), meeting("now", now)},
                                          settingsWithLead(0), {}, {}, {}, now);
    EXPECT_EQ(schedule.nextTriggerDate, now.addingTimeInterval(1));
    ASSERT_EQ(schedule.dueBatches.size(), 1);
    EXPECT_EQ(seriesOf(schedule.dueBatches.first()), QStringList({"now"}));
}

// The schedule works out the meeting order only as far as the pass needs it. Over many
// occurrences with many ties, most of them ineligible at the front, it must give what the
// rules give applied to the whole list in order.
TEST(MeetingPolicy, ScheduleOverManyOccurrencesFollowsTheWholeOrder)
{
    const MeetingPolicy policy;
    const Date now = base;
    const double lead = 300;
    // Only cal-a and cal-b are enabled, so anything placed in cal-off is ineligible.
    const NotifierSettings settings = NotifierSettings::withEnabledCalendarIdentifiers(
        lead, QSet<QString>{"cal-a", "cal-b"}, EligibilityMode::allTimedEvents, false, false);
    // Twelve fixed seeds make every run reproducible. The failure message names the seed.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        // Returns 0 to count-1 by modulo over the generator's output.
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        QList<MeetingOccurrence> occurrences;
        QList<SnoozeRecord> snoozes;
        QList<DeliveryRecord> deliveries;
        QSet<MeetingIdentity> followed;
        for (int i = 0; i < 400; ++i) {
            // Starts on a coarse grid, so that many share start and end; the earliest ones lie in
            // a calendar that is not selected, so that the front is mostly ineligible.
            const Date start = now.addingTimeInterval(300.0 * (pick(40) - 12));
            // Starts run from -3600 to +8100 s in 300 s steps. With only six series, identities
            // and ties repeat often.
            MeetingBuilder builder = meeting(QStringLiteral("s%1").arg(pick(6)), start);
            // Length is 600 or 1200 s, so many occurrences share both start and end.
            builder.lasting(600.0 * (1 + pick(2)));
            // Starts before now+3000 go to cal-off nine times in ten, which leaves the front of
            // the order mostly ineligible.
            builder.inCalendar(start < now.addingTimeInterval(3000) && pick(10) != 0
                                   ? QStringLiteral("cal-off")
                                   : QStringLiteral("cal-%1").arg(pick(2) ? 'a' : 'b'));
            // The title records the input position, so comparing whole schedules also checks that
            // ties kept their input order.
            builder.titled(QStringLiteral("given %1").arg(i));
            if (pick(15) == 0)
                builder.canceled();
            const MeetingOccurrence occurrence = builder;
            occurrences.append(occurrence);
            // About one in twenty is snoozed until now plus -60, -30, 0, 30 or 60 s. At -60 the
            // alert lies exactly on the window's edge and is kept.
            if (pick(20) == 0)
                snoozes.append(SnoozeRecord(occurrence.identity, now.addingTimeInterval(30.0 * (pick(5) - 2)), now));
            // About one in ten has its initial trigger confirmed, which holds that alert back
            // unless a snooze moves the trigger.
            if (pick(10) == 0)
                deliveries.append(
                    delivery(occurrence.identity, start.addingTimeInterval(-lead), DeliveryStatus::confirmed));
            // About one in thirty is followed, which feeds currentOccurrences and the schedule's
            // followed map.
            if (pick(30) == 0)
                followed.insert(occurrence.identity);
        }
        // Excludes the whole series s5, whatever calendar or start it has.
        const QList<ExclusionRecord> exclusions = {exclusionOf(meeting("s5", now).identity(), ExclusionScope::series)};

        // The rules over the whole list, in order.
        QList<MeetingOccurrence> eligible;
        for (const MeetingOccurrence& occurrence : occurrences) {
            // The reference keeps only occurrences that have not yet ended and pass isEligible.
            if (occurrence.endDate > now && policy.isEligible(occurrence, settings, exclusions))
                eligible.append(occurrence);
        }
        // A stable sort keeps ties in input order, which schedule must match.
        std::stable_sort(eligible.begin(), eligible.end(), [&](const MeetingOccurrence& a, const MeetingOccurrence& b) {
            return policy.areInIncreasingOrder(a, b);
        });
        const QHash<MeetingIdentity, SnoozeRecord> snoozeMap = policy.snoozesByIdentity(snoozes);
        QList<ScheduledAlert> alerts;
        for (const MeetingOccurrence& occurrence : eligible) {
            const auto snooze = snoozeMap.constFind(occurrence.identity);
            const bool snoozed = snooze != snoozeMap.cend();
            const Date trigger = snoozed ? snooze->snoozedUntil : occurrence.startDate.addingTimeInterval(-lead);
            // A meeting more than 60 s past its start, or its snooze end when snoozed, gets no
            // alert.
            if ((snoozed ? trigger : occurrence.startDate) < now.addingTimeInterval(-60))
                continue;
            // Suppressed only by a confirmed record at this exact trigger. A snooze moves the
            // trigger, so a confirmed initial trigger does not hold back a snoozed alert.
            if (deliveries.contains(delivery(occurrence.identity, trigger, DeliveryStatus::confirmed)))
                continue;
            alerts.append(ScheduledAlert(occurrence, trigger, snoozed ? AlertReason::snoozed : AlertReason::initial));
        }
        std::stable_sort(alerts.begin(), alerts.end(), [&](const ScheduledAlert& a, const ScheduledAlert& b) {
            return policy.alertIsInIncreasingOrder(a, b);
        });
        QList<ScheduledAlert> due;
        std::optional<Date> next;
        // The loop stops at the first alert after now and takes it as next. This relies on the
        // alert order putting earlier triggers first.
        for (const ScheduledAlert& alert : alerts) {
            if (alert.triggerDate > now) {
                next = alert.triggerDate;
                break;
            }
            due.append(alert);
        }
        // The followed map is rebuilt from currentOccurrences by dereferencing each value, so both
        // sides compare plain occurrences.
        QHash<MeetingIdentity, MeetingOccurrence> current;
        for (const auto& [identity, occurrence] :
             policy.currentOccurrences(followed, occurrences, settings, exclusions, now).asKeyValueRange())
            current.insert(identity, *occurrence);

        // upcoming is the ordered eligible list cut at upcomingLimit, even where some entries get
        // no alert.
        MeetingSchedule expected(eligible.mid(0, MeetingPolicy::upcomingLimit), policy.batches(due), next);
        expected.followed = current;
        // No grace date is given here, so only the 60 s window applies.
        EXPECT_EQ(
            policy.schedule(occurrences, settings, exclusions, deliveries, snoozes, now, std::nullopt, {}, followed),
            expected)
            << "seed " << seed;
    }
}

// Raw names are lowercase and looked up case-sensitively, so "Snoozed" is rejected. JSON encoding
// round-trips a value back to itself.
TEST(MeetingPolicy, AlertReasonRawValues)
{
    EXPECT_EQ(caseName(AlertReason::initial), "initial");
    EXPECT_EQ(caseName(AlertReason::snoozed), "snoozed");
    EXPECT_EQ(caseNamed<AlertReason>(u"snoozed"), AlertReason::snoozed);
    EXPECT_FALSE(caseNamed<AlertReason>(u"Snoozed"));
    EXPECT_EQ(json::decode<AlertReason>(json::encode(AlertReason::initial)), AlertReason::initial);
}
