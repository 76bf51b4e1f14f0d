// An alert that fell due while the program ended before it reached the screen, over the
// preferences file on disk: the program is ended inside the alert's announcement, as a killed
// process would be, and started again later from what the file held at that moment.

#include "FakeCalendarProvider.h"
#include "FaultyStores.h"
#include "SchedulingFixtures.h"

#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program over one preferences file, started, ended and started again on one manual clock
// and one calendar. A crash is a program that ends inside an alert's announcement: the file
// is put back to what it held at that moment, whatever the program did afterwards.
class ProgramOnDisk {
public:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<ManualAlertTimerScheduler> timers =
        std::make_shared<ManualAlertTimerScheduler>(Date(790'000'000.0));

    std::unique_ptr<SqlitePreferenceStore> preferences;
    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::unique_ptr<AlertScheduler> scheduler;

    // The alerts that reached the screen in this run, and how many announcements it had.
    QList<ScheduledAlert> shown;
    int announcements = 0;
    // How many of the next announcements the screen refuses (a locked screen).
    int refusals = 0;
    // Whether the program ends inside its next announcement.
    bool crashesAtNextAlert = false;
    // Whether it ends right after its next pending write, before the alert is handed to the screen.
    bool crashesAfterNextPendingWrite = false;

    ~ProgramOnDisk() { end(); }

    void openStores()
    {
        preferences = std::make_unique<SqlitePreferenceStore>(path, [timers = timers] { return timers->now(); });
        settingsStore = std::make_shared<SettingsStore>(*preferences, QStringLiteral("Vigilet.settings"));
        exclusionStore = std::make_shared<ExclusionStore>(*preferences, QStringLiteral("Vigilet.exclusions"));
        deliveryStore = std::make_shared<DeliveryStore>(*preferences, QStringLiteral("Vigilet.delivery"));
    }

    void start()
    {
        end();
        openStores();
        shown.clear();
        announcements = 0;
        m_crashImage.reset();
        auto deliveries = std::make_shared<FaultyDeliveryStore>(deliveryStore);
        deliveries->afterWrite([this](const QString& operation) {
            if (operation == QStringLiteral("recordPendingDeliveries") && !m_crashImage
                && std::exchange(crashesAfterNextPendingWrite, false))
                m_crashImage = readBytes(path);
        });
        scheduler = std::make_unique<AlertScheduler>(calendar, settingsStore, exclusionStore, deliveries, timers);
        scheduler->setOnEvent([this](const AlertSchedulerEvent& event) {
            if (event.kind() != AlertSchedulerEvent::Kind::alertsDue || m_crashImage)
                return;
            ++announcements;
            if (std::exchange(crashesAtNextAlert, false)) {
                m_crashImage = readBytes(path);
                return;
            }
            const bool presented = refusals == 0;
            refusals = std::max(refusals - 1, 0);
            if (scheduler->markBatchPresented(event.batch(), presented))
                shown.append(event.batch().alerts());
        });
        runTask(scheduler->start());
        endIfCrashed();
    }

    // Moves the clock, the running program's timers firing on the way.
    void advanceTo(Date date)
    {
        timers->advanceTo(date);
        endIfCrashed();
    }

    bool isRunning() const { return static_cast<bool>(scheduler); }

    // The stores on the file while the program is not running, as another run would change them.
    template<class Change>
    void whileStopped(Change change)
    {
        openStores();
        change(*this);
        closeStores();
    }

private:
    void endIfCrashed()
    {
        if (!m_crashImage)
            return;
        const QByteArray image = *m_crashImage;
        end();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(image), image.size());
    }

    void end()
    {
        scheduler.reset();
        closeStores();
    }

    void closeStores()
    {
        deliveryStore.reset();
        exclusionStore.reset();
        settingsStore.reset();
        preferences.reset();
    }

    std::optional<QByteArray> m_crashImage;
};

struct Expected {
    double sinceStart; // the alert's trigger, in seconds from the meeting's start
    AlertReason reason;
};

} // namespace

// A crash between the pending write and the screen, with the program started again after the
// minute of grace: while the meeting runs and may still alert, the alert comes once at the
// start, under its old trigger, and never again; otherwise what the calendar and the stores
// say now decides.
TEST(AlertSchedulerRestarts, AnAlertLostToACrashIsOfferedOnceAtTheNextStart)
{
    struct Case {
        const char* name;
        double lead = 0;
        // From the crash to the next start.
        double downtime = 180;
        // What changes while the program is not running.
        std::function<void(ProgramOnDisk&, const MeetingOccurrence&)> whileStopped;
        // The screen refuses the first announcement after the start.
        int refusals = 0;
        // The program ends again while it shows the alert offered at the start.
        bool crashesAgain = false;
        // Shown from the start until a minute before the meeting's end.
        QList<Expected> shown;
    };
    const Case cases[] = {
        {.name = "three minutes into the meeting", .shown = {{0, AlertReason::initial}}},
        {.name = "ten minutes early, with a lead of fifteen",
         .lead = 900,
         .downtime = 300,
         .shown = {{-900, AlertReason::initial}}},
        {.name = "the screen refuses it at first", .refusals = 1, .shown = {{0, AlertReason::initial}}},
        {.name = "showing it ends the program again", .crashesAgain = true, .shown = {}},
        {.name = "after the meeting ended", .downtime = 1900, .shown = {}},
        {.name = "excluded meanwhile",
         .whileStopped =
             [](ProgramOnDisk& program, const MeetingOccurrence& review) {
                 program.exclusionStore->addExclusion(review.identity, ExclusionScope::occurrence,
                                                      program.timers->now());
             },
         .shown = {}},
        {.name = "its calendar no longer selected",
         .whileStopped =
             [](ProgramOnDisk& program, const MeetingOccurrence&) {
                 program.settingsStore->save(NotifierSettings(
                     0,
                     QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("cal-home"), std::nullopt)},
                     EligibilityMode::allTimedEvents, false, false));
             },
         .shown = {}},
        {.name = "snoozed since, to a later time",
         .whileStopped =
             [](ProgramOnDisk& program, const MeetingOccurrence& review) {
                 program.deliveryStore->setSnooze(
                     SnoozeRecord(review.identity, review.startDate.addingTimeInterval(600), program.timers->now()));
             },
         .shown = {{600, AlertReason::snoozed}}},
        {.name = "the lead time raised, started again within the minute of grace",
         .downtime = 30,
         .whileStopped = [](ProgramOnDisk& program,
                            const MeetingOccurrence&) { program.settingsStore->save(settingsWithLead(600)); },
         .shown = {{-600, AlertReason::initial}}},
        {.name = "the lead time lowered to a trigger still ahead",
         .lead = 600,
         .downtime = 120,
         .whileStopped = [](ProgramOnDisk& program,
                            const MeetingOccurrence&) { program.settingsStore->save(settingsWithLead(300)); },
         .shown = {{-300, AlertReason::initial}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOnDisk program;
        program.whileStopped([&](ProgramOnDisk& stopped) { stopped.settingsStore->save(settingsWithLead(c.lead)); });
        const Date start = program.timers->now().addingTimeInterval(c.lead + 60);
        const MeetingOccurrence review = meeting(QStringLiteral("review"), start).lasting(1800);
        program.calendar->meetings.append(review);
        const Date trigger = start.addingTimeInterval(-c.lead);

        program.start();
        program.crashesAtNextAlert = true;
        program.advanceTo(trigger);
        ASSERT_FALSE(program.isRunning()) << "the program ended at the trigger";
        ASSERT_EQ(program.announcements, 1);

        program.timers->advance(c.downtime);
        if (c.whileStopped)
            program.whileStopped([&](ProgramOnDisk& stopped) { c.whileStopped(stopped, review); });
        program.refusals = c.refusals;
        program.crashesAtNextAlert = c.crashesAgain;
        program.start();
        if (c.crashesAgain) {
            ASSERT_FALSE(program.isRunning()) << "the program ended while showing the alert";
            program.timers->advance(60);
            program.start();
        }
        const Date nearTheEnd = review.endDate.addingTimeInterval(-60);
        if (program.timers->now() < nearTheEnd)
            program.advanceTo(nearTheEnd);
        QList<ScheduledAlert> expected;
        for (const Expected& alert : c.shown)
            expected.append(ScheduledAlert(review, start.addingTimeInterval(alert.sinceStart), alert.reason));
        EXPECT_EQ(program.shown, expected);

        // Once: a further start offers nothing again, and the meeting's records are settled.
        program.start();
        program.advanceTo(review.endDate);
        EXPECT_TRUE(program.shown.isEmpty());
        EXPECT_EQ(program.announcements, 0);
    }
}

// The offer's pending record is marked in the file before the alert is shown, and keeps the
// mark when the alert is written pending again, so that no later start offers it once more.
TEST(AlertSchedulerRestarts, TheOffersRecordIsMarkedBeforeTheAlertIsShown)
{
    ProgramOnDisk program;
    program.whileStopped([](ProgramOnDisk& stopped) { stopped.settingsStore->save(settingsWithLead(0)); });
    const Date start = program.timers->now().addingTimeInterval(60);
    const MeetingOccurrence review = meeting(QStringLiteral("review"), start).lasting(1800);
    program.calendar->meetings.append(review);

    program.start();
    program.crashesAtNextAlert = true;
    program.advanceTo(start);
    program.timers->advance(180);
    program.crashesAtNextAlert = true;
    program.start();
    ASSERT_FALSE(program.isRunning());

    // The file holds the offer's pending record, marked, in its stored form.
    program.whileStopped([&](ProgramOnDisk& stopped) {
        const QList<DeliveryRecord> records = stopped.deliveryStore->records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].status, DeliveryStatus::pending);
        EXPECT_TRUE(records[0].reoffered);
        EXPECT_EQ(records[0].triggerDate, start);
        // Written pending once more (the meeting fell due again after a clock change, say), it
        // stays marked.
        stopped.deliveryStore->recordPendingDeliveries(
            {DeliveryRecord(review.identity, start, DeliveryStatus::pending, stopped.timers->now())});
        EXPECT_TRUE(stopped.deliveryStore->records().constFirst().reoffered);
    });
    program.start();
    program.advanceTo(review.endDate);
    EXPECT_EQ(program.announcements, 0);
}

// The program ends again and again at the same alert, each time started again a little later.
// An end before the alert was handed to the screen costs it nothing: it comes at a later start,
// beyond the minute of grace too. An end while it is shown may be the alert's own doing: it is
// shown once more at most, however soon the program starts again.
TEST(AlertSchedulerRestarts, OnlyAnEndWhileTheAlertIsShownSpendsItsRepeat)
{
    enum class End { none, beforeTheScreen, whileShown };
    struct Run {
        double startsAt; // seconds after the trigger
        End end;
    };
    struct Case {
        const char* name;
        double lead;
        End firstEnd; // how the run in which the alert falls due ends
        QList<Run> restarts;
        bool shownAtLast;
        int handedInAll; // announcements over all runs, the last one's included
    };
    const Case cases[] = {
        {"shown, then ended before the screen at 20 s; started at 3 min",
         0,
         End::whileShown,
         {{20, End::beforeTheScreen}, {180, End::none}},
         true,
         2},
        {"shown, then ended before the screen at 3 min; started at 6 min",
         0,
         End::whileShown,
         {{180, End::beforeTheScreen}, {360, End::none}},
         true,
         2},
        {"a lead of 300 s, ended before the screen at 20 s; started at 8 min",
         300,
         End::whileShown,
         {{20, End::beforeTheScreen}, {480, End::none}},
         true,
         2},
        {"ended before the screen twice, then shown at 3 min",
         0,
         End::beforeTheScreen,
         {{20, End::beforeTheScreen}, {180, End::none}},
         true,
         1},
        {"ended before the screen, then while shown at 20 s; shown once more at 3 min",
         0,
         End::beforeTheScreen,
         {{20, End::whileShown}, {180, End::none}},
         true,
         2},
        {"ended while shown, again at 20 s; started at 40 s",
         0,
         End::whileShown,
         {{20, End::whileShown}, {40, End::none}},
         false,
         2},
        {"ended while shown, again at 3 min; started at 4 min",
         0,
         End::whileShown,
         {{180, End::whileShown}, {240, End::none}},
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOnDisk program;
        program.whileStopped([&](ProgramOnDisk& stopped) { stopped.settingsStore->save(settingsWithLead(c.lead)); });
        const Date start = program.timers->now().addingTimeInterval(c.lead + 60);
        const MeetingOccurrence review = meeting(QStringLiteral("review"), start).lasting(1800);
        program.calendar->meetings.append(review);
        const Date trigger = start.addingTimeInterval(-c.lead);
        const auto endAs = [&](End end) {
            program.crashesAtNextAlert = end == End::whileShown;
            program.crashesAfterNextPendingWrite = end == End::beforeTheScreen;
        };

        program.start();
        endAs(c.firstEnd);
        program.advanceTo(trigger);
        ASSERT_FALSE(program.isRunning());
        int handed = program.announcements;
        for (const Run& run : c.restarts) {
            program.timers->advanceTo(trigger.addingTimeInterval(run.startsAt));
            endAs(run.end);
            program.start();
            ASSERT_EQ(program.isRunning(), run.end == End::none) << "started at " << run.startsAt;
            if (run.end == End::none)
                program.advanceTo(review.endDate.addingTimeInterval(-60));
            handed += program.announcements;
        }
        QList<ScheduledAlert> expected;
        if (c.shownAtLast)
            expected.append(ScheduledAlert(review, trigger, AlertReason::initial));
        EXPECT_EQ(program.shown, expected);
        EXPECT_EQ(handed, c.handedInAll);

        program.start();
        program.advanceTo(review.endDate);
        EXPECT_EQ(program.announcements, 0);
    }
}
