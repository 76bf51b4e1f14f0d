// The scheduler follows a calendar whose identifier changed into the stored selection, and
// writes that only over the selection it resolved: a choice made while the sources answered
// stands, and is what the pass resolves and fetches.

#include "SchedulerHarness.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarFingerprint workPrint(CalendarSourceKind::local, "On This Computer", "Work");
const CalendarFingerprint homePrint(CalendarSourceKind::local, "On This Computer", "Home");
const CalendarSelectionRecord workBefore(QStringLiteral("cal-work-old"), workPrint);
const CalendarSelectionRecord work(QStringLiteral("cal-work"), workPrint);
const CalendarSelectionRecord home(QStringLiteral("cal-home"), homePrint);

NotifierSettings selecting(QList<CalendarSelectionRecord> selection)
{
    return NotifierSettings(300, std::move(selection), EligibilityMode::allTimedEvents, false, false);
}

// The desktop's calendars: Work under its new identifier, Home unchanged.
CalendarSelectionResolution resolveAgainstPresent(const std::optional<QList<CalendarSelectionRecord>>& selection)
{
    QList<CalendarSelectionRecord> updated;
    QSet<QString> identifiers;
    for (const CalendarSelectionRecord& record : selection.value_or(QList<CalendarSelectionRecord>{})) {
        const CalendarSelectionRecord present = record.fingerprint == workPrint ? work : record;
        updated.append(present);
        identifiers.insert(present.calendarIdentifier);
    }
    return CalendarSelectionResolution(identifiers, updated, {});
}

} // namespace

TEST(AlertSchedulerSelectionWrites, ASelectionChangedWhileItWasResolvedStandsAndIsResolvedInItsTurn)
{
    SchedulerHarness h;
    h.settingsStore->save(selecting({workBefore, home}));
    h.calendar->resolver = resolveAgainstPresent;
    h.calendar->hold(FakeCalendarProvider::Call::resolve);
    auto pass = h.scheduler->refresh();
    ASSERT_TRUE(processEventsUntil([&] { return h.calendar->waiting(FakeCalendarProvider::Call::resolve) == 1; }));

    // Home is unticked meanwhile, by a write that starts no pass of its own (the application
    // model's reload writes its own resolution so).
    h.settingsStore->save(selecting({workBefore}));
    h.calendar->stopHolding(FakeCalendarProvider::Call::resolve);
    h.calendar->release(FakeCalendarProvider::Call::resolve);
    runTask(std::move(pass));

    EXPECT_EQ(h.settingsStore->settings(), selecting({work}));
    EXPECT_EQ(h.calendar->resolveCount, 2);
    ASSERT_FALSE(h.calendar->fetchCalendars.isEmpty());
    EXPECT_EQ(h.calendar->fetchCalendars.last(), QSet<QString>{work.calendarIdentifier});
}
