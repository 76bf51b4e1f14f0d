// Another program holds the preferences file from before the program starts: what fell due
// while the program waited for its stored data is shown as soon as the data reads, late, while
// its meeting runs, and once; whether the scheduler waits itself or is started only once the
// data reads (as the application model does).

#include "ObstructedProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// How the scheduler meets the lock at start.
struct StartPath {
    const char* name;
    // Starts the program at its origin, the file held.
    std::function<void(ObstructedProgram&)> startHeld;
    // Called once the lock has gone.
    std::function<void(ObstructedProgram&)> afterRelease;
};

const StartPath startPaths[] = {
    {.name = "the scheduler's own wait",
     .startHeld = [](ObstructedProgram& program) { program.start(); },
     .afterRelease = [](ObstructedProgram&) {}},
    {.name = "started once the data reads",
     .startHeld =
         [](ObstructedProgram& program) {
             program.build();
             program.process->scheduler->storedDataAwaited();
         },
     .afterRelease =
         [](ObstructedProgram& program) {
             program.process->settingsStore->readAgainIfBusy();
             program.process->exclusionStore->readAgainIfBusy();
             program.process->deliveryStore->readAgainIfBusy();
             runTask(program.process->scheduler->start());
         }},
};

} // namespace

TEST(AlertSchedulerLateStoredData, WhatFellDueWhileTheDataWaitedIsShownOnceWhenItReadsWhileTheMeetingRuns)
{
    // The lock goes, in seconds from the trigger: before it, after it, long after it, and after
    // the meeting's end (it ends 1800 s after the trigger).
    const double releases[] = {-30, 30, 90, 600, 2160};
    for (const StartPath& path : startPaths) {
        for (const double release : releases) {
            SCOPED_TRACE(std::string(path.name) + ", the lock gone " + std::to_string(static_cast<int>(release))
                         + " s after the trigger");
            ObstructedProgram program;
            program.preferences.obstruction = Obstruction::writerLock;
            path.startHeld(program);
            program.advanceTo(program.at(release));
            program.preferences.obstruction = Obstruction::none;
            path.afterRelease(program);
            // On past the next occurrence's trigger, so that a restart has nothing new to show.
            program.advanceTo(program.at(std::max(release + 60, 1300.0)));

            QList<Date> shownAt;
            for (const ObstructedProgram::Shown& one : program.shownIn(1)) {
                if (one.key == keyOf(program.first, program.trigger))
                    shownAt.append(one.at);
            }
            if (release < 0) {
                EXPECT_EQ(shownAt, QList<Date>{program.trigger});
            } else if (program.at(release) < program.end()) {
                EXPECT_EQ(shownAt.size(), 1);
                for (const Date& at : shownAt) {
                    EXPECT_GE(at, program.at(release));
                    EXPECT_LE(at, program.at(release + AlertScheduler::storedDataRetryDelay.count()));
                }
            } else {
                EXPECT_TRUE(shownAt.isEmpty());
            }

            program.start();
            program.advanceTo(program.end().addingTimeInterval(120));
            EXPECT_TRUE(program.shownIn(2).isEmpty()) << "shown again after a restart";
        }
    }
}
