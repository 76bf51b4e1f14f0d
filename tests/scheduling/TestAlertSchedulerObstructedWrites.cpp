// The writes the program makes for an alert meet a preferences file that cannot take them, from
// before the trigger until after it, or until after the meeting's end: the alert is shown at its
// trigger all the same, once; the file holds the records once it can take them; a later start
// shows nothing again.

#include "ObstructedProgram.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// One write the program makes for an alert: what the user or the calendar does for it, the
// alerts the run then shows (each at its trigger), the key whose write must have met the
// obstruction, and what must be on the file once it passed.
struct AlertWrite {
    const char* name;
    std::function<void(ObstructedProgram&)> act;
    std::function<QList<DeliveryKey>(const ObstructedProgram&)> shown;
    QString refusedKey;
    std::function<bool(const ObstructedProgram&)> onFile;
};

// Both occurrences shown at their triggers.
QList<DeliveryKey> bothShown(const ObstructedProgram& program)
{
    return {keyOf(program.first, program.trigger), keyOf(program.second, program.at(1200))};
}

bool deliveredOnFile(const ObstructedProgram& program)
{
    return program.confirmedOnFile(keyOf(program.first, program.trigger))
           && program.confirmedOnFile(keyOf(program.second, program.at(1200)));
}

void actAt(ObstructedProgram& program, double sinceTrigger, const std::function<void()>& action)
{
    program.advanceTo(program.at(sinceTrigger));
    action();
    drainEvents();
}

const QList<CalendarSelectionRecord> followedSelection{CalendarSelectionRecord(
    QStringLiteral("cal-work"),
    CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("Work"), QStringLiteral("On This Computer")))};

const AlertWrite alertWrites[] = {
    {.name = "the pending and confirmed records at the trigger",
     .act = [](ObstructedProgram&) {},
     .shown = bothShown,
     .refusedKey = ObstructedProgram::deliveryKey,
     .onFile = deliveredOnFile},
    {.name = "a snooze",
     .act =
         [](ObstructedProgram& program) {
             actAt(program, 10, [&] {
                 QHash<MeetingIdentity, Date> until;
                 until.insert(program.first.identity, program.at(310));
                 runTask(program.process->scheduler->snooze(until));
             });
         },
     .shown =
         [](const ObstructedProgram& program) {
             return QList<DeliveryKey>{keyOf(program.first, program.trigger), keyOf(program.first, program.at(310)),
                                       keyOf(program.second, program.at(1200))};
         },
     .refusedKey = ObstructedProgram::deliveryKey,
     .onFile =
         [](const ObstructedProgram& program) {
             return deliveredOnFile(program) && program.confirmedOnFile(keyOf(program.first, program.at(310)));
         }},
    {.name = "a dismissal",
     .act =
         [](ObstructedProgram& program) {
             actAt(program, 10, [&] { runTask(program.process->scheduler->dismiss({program.first.identity})); });
         },
     .shown = bothShown,
     .refusedKey = ObstructedProgram::deliveryKey,
     .onFile = deliveredOnFile},
    {.name = "an exclusion of the series",
     .act =
         [](ObstructedProgram& program) {
             actAt(program, 10, [&] {
                 EXPECT_TRUE(runTask(program.process->scheduler->exclude(program.first, ExclusionScope::series)));
             });
         },
     .shown = [](const ObstructedProgram& program) { return QList<DeliveryKey>{keyOf(program.first, program.trigger)}; },
     .refusedKey = ObstructedProgram::exclusionsKey,
     .onFile =
         [](const ObstructedProgram& program) {
             const QList<ExclusionRecord> stored =
                 ExclusionStore(program.preferences.file, ObstructedProgram::exclusionsKey).records();
             return stored.size() == 1 && stored.first().covers(program.second.identity);
         }},
    {.name = "the settings following a calendar's new record",
     .act =
         [](ObstructedProgram& program) {
             actAt(program, -30, [&] {
                 program.calendar->resolver = [](const std::optional<QList<CalendarSelectionRecord>>&) {
                     return CalendarSelectionResolution(QSet<QString>{QStringLiteral("cal-work")}, followedSelection,
                                                        {});
                 };
                 program.calendar->announceChange();
             });
         },
     .shown = bothShown,
     .refusedKey = ObstructedProgram::settingsKey,
     .onFile =
         [](const ObstructedProgram& program) {
             return deliveredOnFile(program)
                    && SettingsStore(program.preferences.file, ObstructedProgram::settingsKey)
                               .settings()
                               .selectedCalendars
                           == std::optional(followedSelection);
         }},
};

QList<DeliveryKey> keysOf(const QList<ObstructedProgram::Shown>& shown)
{
    QList<DeliveryKey> keys;
    for (const ObstructedProgram::Shown& one : shown)
        keys.append(one.key);
    return keys;
}

// The obstruction is put in a minute before the trigger and lifted at `until`.
void runRow(const AlertWrite& write, Obstruction obstruction, double until)
{
    ObstructedProgram program;
    program.start();
    program.advanceTo(program.at(-60));
    program.preferences.obstruction = obstruction;
    write.act(program);
    program.advanceTo(program.at(until));
    program.preferences.obstruction = Obstruction::none;
    // Long enough for the paced tries to find the file free again, and past every trigger.
    program.advanceTo(std::max(program.at(until + 120), program.at(1300)));

    EXPECT_TRUE(program.preferences.refusedKeys.contains(write.refusedKey)) << "the write never met the obstruction";
    const QList<ObstructedProgram::Shown> shown = program.shownIn(1);
    EXPECT_EQ(keysOf(shown), write.shown(program));
    for (const ObstructedProgram::Shown& one : shown)
        EXPECT_EQ(one.at, one.key.triggerDate) << "shown late";
    EXPECT_TRUE(program.fileHoldsMemory()) << "the file does not hold what the program went by";
    EXPECT_TRUE(write.onFile(program)) << "the records are not on the file";

    program.start();
    program.advanceTo(std::max(program.timers->now(), program.end()).addingTimeInterval(120));
    EXPECT_TRUE(program.shownIn(2).isEmpty()) << "shown again after a restart";
}

} // namespace

TEST(AlertSchedulerObstructedWrites, EveryWriteForAnAlertMeetsEveryObstructionAndTheAlertComesOnTimeOnce)
{
    const Obstruction obstructions[] = {Obstruction::readerTransaction, Obstruction::writerLock, Obstruction::fullDisk,
                                        Obstruction::ioError};
    // Until two minutes after the trigger, and until after the meeting's end.
    const double untils[] = {120, 2160};
    for (const AlertWrite& write : alertWrites) {
        for (const Obstruction obstruction : obstructions) {
            for (const double until : untils) {
                SCOPED_TRACE(std::string(write.name) + ", " + nameOf(obstruction) + ", until "
                             + std::to_string(static_cast<int>(until)) + " s after the trigger");
                runRow(write, obstruction, until);
            }
        }
    }
}

TEST(AlertSchedulerObstructedWrites, AProcessKilledBeforeTheWriteShowsTheAlertOnceMoreAtMost)
{
    const Obstruction obstructions[] = {Obstruction::readerTransaction, Obstruction::writerLock, Obstruction::fullDisk,
                                        Obstruction::ioError};
    for (const Obstruction obstruction : obstructions) {
        SCOPED_TRACE(nameOf(obstruction));
        ObstructedProgram program;
        program.start();
        program.advanceTo(program.at(-60));
        program.preferences.obstruction = obstruction;
        program.advanceTo(program.at(20));
        ASSERT_EQ(keysOf(program.shownIn(1)), QList<DeliveryKey>{keyOf(program.first, program.trigger)});
        ASSERT_FALSE(program.confirmedOnFile(keyOf(program.first, program.trigger)));

        // Killed with nothing on the file; the next process starts while the file is still held.
        program.start();
        program.advanceTo(program.at(120));
        program.preferences.obstruction = Obstruction::none;
        program.advanceTo(program.at(1300));
        const QList<DeliveryKey> again = keysOf(program.shownIn(2));
        EXPECT_LE(again.count(keyOf(program.first, program.trigger)), 1);
        EXPECT_EQ(again.count(keyOf(program.second, program.at(1200))), 1);
        EXPECT_TRUE(program.fileHoldsMemory());

        program.start();
        program.advanceTo(program.end().addingTimeInterval(120));
        EXPECT_TRUE(program.shownIn(3).isEmpty());
    }
}
