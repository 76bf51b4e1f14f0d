// The real preferences file, held by another program or on a disk that cannot take a write, from
// a minute before an alert's trigger until two minutes after it: the alert comes at its trigger,
// once; the file holds its confirmed delivery once it can take it; a restart shows nothing again.

#include "ObstructedProgram.h"

#include "platform/PreferenceFileTesting.h"
#include "platform/SqliteFileFaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// One process of the program over the file, and the alerts it showed.
struct Process {
    std::unique_ptr<SqlitePreferenceStore> preferences;
    QList<std::pair<DeliveryKey, Date>> shown;
    std::unique_ptr<ProgramRun> run;

    Process(const QString& path, std::shared_ptr<FakeCalendarProvider> calendar,
            std::shared_ptr<ManualAlertTimerScheduler> timers)
        : preferences(openPreferences(path))
    {
        run = std::make_unique<ProgramRun>(*preferences, calendar, timers, [this, timers](const ScheduledAlert& alert) {
            shown.append({alert.id(), timers->now()});
        });
        runTask(run->scheduler->start());
    }
    ~Process() { run.reset(); }
};

// What holds the file, put in and lifted by the row.
struct FileObstruction {
    const char* name;
    // Gives what holds the file for as long as it is kept; none when it could not be set up.
    std::function<std::shared_ptr<void>(const QString& path, SqliteFileFaults& faults)> hold;
};

const FileObstruction obstructions[] = {
    {"a reader's open transaction",
     [](const QString& path, SqliteFileFaults&) -> std::shared_ptr<void> {
         auto reader = std::make_shared<OpenTransaction>(path, "BEGIN; SELECT count(*) FROM sqlite_master;");
         return reader->began() ? reader : nullptr;
     }},
    {"a writer's lock",
     [](const QString& path, SqliteFileFaults&) -> std::shared_ptr<void> {
         auto writer = std::make_shared<ExclusiveLockHolder>(path);
         return writer->isLocked() ? writer : nullptr;
     }},
    {"a full disk",
     [](const QString&, SqliteFileFaults&) -> std::shared_ptr<void> {
         // No write may reach past the first kilobyte of any file: the journal cannot be begun.
         return std::make_shared<FileSizeLimit>(1024);
     }},
    {"a disk that answers every read with an I/O error",
     [](const QString&, SqliteFileFaults& faults) -> std::shared_ptr<void> {
         faults.put({.step = SqliteFileStep::readPage, .result = SQLITE_IOERR_READ, .systemError = EIO});
         return std::shared_ptr<void>(&faults, [](void* held) { static_cast<SqliteFileFaults*>(held)->lift(); });
     }},
};

} // namespace

TEST(AlertSchedulerObstructedFile, TheAlertComesAtItsTriggerOnceAndItsDeliveryReachesTheFileAfterwards)
{
    for (const FileObstruction& obstruction : obstructions) {
        SCOPED_TRACE(obstruction.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
        SqliteFileFaults faults;
        auto calendar = std::make_shared<FakeCalendarProvider>();
        auto timers = std::make_shared<ManualAlertTimerScheduler>(Date(780'000'000.0));
        const Date trigger = timers->now().addingTimeInterval(600);
        // Ten minutes' lead: a restart before the meeting starts would show the alert again were
        // its delivery not on the file.
        const MeetingOccurrence review =
            meeting(QStringLiteral("review"), trigger.addingTimeInterval(600)).lasting(1800);
        calendar->meetings = {review};
        const DeliveryKey key(review.identity, trigger);
        const auto advanceTo = [&](Date date) {
            while (timers->now() < date) {
                timers->advanceTo(std::min(date, timers->now().addingTimeInterval(5)));
                drainEvents();
            }
        };

        SettingsStore(*openPreferences(path), ProgramRun::settingsKey).save(settingsWithLead(600));
        auto first = std::make_unique<Process>(path, calendar, timers);
        advanceTo(trigger.addingTimeInterval(-60));
        {
            const std::shared_ptr<void> held = obstruction.hold(path, faults);
            ASSERT_TRUE(held) << "the obstruction could not be set up";
            advanceTo(trigger.addingTimeInterval(120));
            EXPECT_FALSE(first->preferences->isUnreadable());
            EXPECT_TRUE(first->run->deliveryStore->hasUnwrittenChanges()) << "the obstruction did not hold the write";
        }
        EXPECT_EQ(first->shown, (QList<std::pair<DeliveryKey, Date>>{{key, trigger}}));
        // The paced tries find the file free again (the store itself waits a moment, in real time,
        // before it asks a file that was held again).
        EXPECT_TRUE(processEventsUntil([&] {
            timers->advance(1);
            return !first->run->deliveryStore->hasUnwrittenChanges();
        }));
        ASSERT_LT(timers->now(), review.startDate);
        EXPECT_TRUE(DeliveryStore(*openPreferences(path), ProgramRun::deliveryKey).isConfirmed(key.identity, trigger));

        first.reset();
        const Process second(path, calendar, timers);
        advanceTo(review.endDate.addingTimeInterval(60));
        EXPECT_TRUE(second.shown.isEmpty()) << "shown again after a restart";
    }
}
