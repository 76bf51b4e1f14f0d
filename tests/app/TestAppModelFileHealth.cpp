// The application model while the preferences file does not answer: what the error line says,
// when it goes, and what a refused change or snooze tells the user.

#include "app/AppModelHarness.h"
#include "app/StatusMenuModel.h"
#include "calendar/CalendarRepositoryError.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const Date now(700'000'000.0);
const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const PreferenceFileTrouble locked{.kind = PreferenceFileTrouble::Kind::locked};
const PreferenceFileTrouble diskFull{.kind = PreferenceFileTrouble::Kind::diskFull, .systemError = ENOSPC};
const PreferenceFileTrouble unreadable{.kind = PreferenceFileTrouble::Kind::readFailed, .systemError = EIO};

constexpr auto reading = PreferenceFileUse::reading;
constexpr auto writing = PreferenceFileUse::writing;

// The file answers a use with the trouble for as long as the health takes to call it lasting.
void troubleLasts(AppModelHarness& harness, const PreferenceFileTrouble& trouble, PreferenceFileUse use)
{
    harness.fileHealth->noteFailure(use, trouble);
    harness.fileClock += PreferenceFileHealth::lastingAfter;
    harness.fileHealth->noteFailure(use, trouble);
    QCoreApplication::processEvents();
}

// Another program takes the file: reads and writes meet its lock.
void fileLocked(AppModelHarness& harness)
{
    harness.fileHealth->noteFailure(reading, locked);
    harness.fileHealth->noteFailure(writing, locked);
}

void fileAnswers(AppModelHarness& harness, PreferenceFileUse use)
{
    harness.fileHealth->noteSuccess(use);
    QCoreApplication::processEvents();
}

void fileAnswers(AppModelHarness& harness)
{
    fileAnswers(harness, reading);
    fileAnswers(harness, writing);
}

void startOnboarded(AppModelHarness& harness)
{
    harness.setOnboarded();
    harness.listCalendars({calendarA, calendarB});
    runTask(harness.model().start());
}

} // namespace

// Whether the stores were read before the lock came or not, a refused change asks to try again
// in the same words, and the line goes once the file answers. Exclusions the alerts depend on are
// not refused once the stores were read: they are kept in memory and written when the file can.
TEST(AppModelFileHealth, AChangeALockRefusesAsksToTryAgainWhetherTheStoreWasReadOrNot)
{
    const MeetingOccurrence meeting = meetingAt(QStringLiteral("s"), now.addingTimeInterval(600));
    const struct {
        const char* change;
        std::function<void(AppModelHarness&)> make;
        bool takenLaterOnceRead = false;
    } changes[] = {
        {"a raised lead time, whose page is told why",
         [](AppModelHarness& harness) {
             EXPECT_EQ(runTask(harness.model().updateSettings(10.0, std::nullopt, std::nullopt)),
                       PersistenceStoreError::storageBusy().message());
         }},
        {"a calendar tick",
         [](AppModelHarness& harness) { runTask(harness.model().setCalendar(QStringLiteral("b"), false)); }},
        {"an exclusion",
         [&](AppModelHarness& harness) { runTask(harness.model().exclude(meeting, ExclusionScope::series)); }, true},
        {"an exclusion removed",
         [](AppModelHarness& harness) {
             const QList<ExclusionRecord> records = harness.exclusionStore->records();
             runTask(harness.model().removeExclusion(records.isEmpty() ? QUuid::createUuid() : records.first().id));
         },
         true},
    };
    for (const bool readBefore : {true, false}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.change) + (readBefore ? ", stores read" : ", stores never read"));
            AppModelHarness harness;
            if (readBefore) {
                harness.model();
                harness.exclusionStore->addExclusion(meeting.identity, ExclusionScope::occurrence, now);
            } else {
                harness.preferences->lockAtRead(0);
            }
            startOnboarded(harness);
            // Another program takes the file, as the file tells.
            harness.preferences->lockNow();
            fileLocked(harness);
            change.make(harness);
            if (readBefore && change.takenLaterOnceRead) {
                EXPECT_EQ(harness.model().lastError(), std::nullopt);
                EXPECT_TRUE(harness.exclusionStore->hasUnwrittenChanges());
            } else {
                EXPECT_EQ(harness.model().lastError(), PersistenceStoreError::storageBusy().message());
            }

            harness.preferences->letGo();
            fileAnswers(harness);
            EXPECT_EQ(harness.model().lastError(), std::nullopt);
        }
    }
}

TEST(AppModelFileHealth, ARefusedSnoozeKeepsTheAlertAndSaysWhyOnIt)
{
    AppModelHarness harness;
    const MeetingOccurrence meeting = meetingAt(QStringLiteral("s"), now.addingTimeInterval(600));
    harness.scheduler->batches = {batchOf({meeting}, now.addingTimeInterval(-60))};
    harness.scheduler->snoozeError = std::make_exception_ptr(PersistenceStoreError::storageBusy());
    AppModel& model = harness.model();
    harness.send(AlertSchedulerEvent::alertsDue(harness.scheduler->batches.first()));
    ASSERT_TRUE(harness.alert->isPresenting());

    runTask(
        model.handleAlertAction(FullScreenAlertAction::snooze({meeting.identity}, FullScreenAlertSnooze::fiveMinutes)));
    EXPECT_TRUE(harness.alert->isPresenting());
    EXPECT_EQ(harness.alert->failure, PersistenceStoreError::storageBusy().message());
}

// After two minutes the line says what is wrong with the file, in the system's words, whether
// alerts wait for it at start or run.
TEST(AppModelFileHealth, AFaultThatLastsIsToldInPlainWords)
{
    const struct {
        const char* situation;
        bool lockedAtStart;
        PreferenceFileTrouble trouble;
        PreferenceFileUse use;
        QString line;
    } rows[] = {
        {"a lock at start", true, locked, reading,
         QStringLiteral("Alerts are paused until the preferences file can be read. Another program is holding the "
                        "preferences file. Quorvane keeps trying.")},
        {"reads failing at start", true, unreadable, reading,
         QStringLiteral("Alerts are paused until the preferences file can be read. The preferences file cannot be "
                        "read: Input/output error. Quorvane keeps trying.")},
        {"a full disk while alerts run", false, diskFull, writing,
         QStringLiteral("The disk that holds the preferences file is full, so changes wait to be saved. Quorvane keeps "
                        "trying; alerts go on meanwhile.")},
        {"reads failing while alerts run", false, unreadable, reading,
         QStringLiteral("The preferences file cannot be read: Input/output error. Quorvane keeps trying; alerts go on "
                        "meanwhile.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        AppModelHarness harness;
        if (row.lockedAtStart)
            harness.preferences->lockAtRead(0);
        startOnboarded(harness);
        if (row.lockedAtStart)
            harness.fileHealth->noteFailure(row.use, row.trouble);
        troubleLasts(harness, row.trouble, row.use);
        EXPECT_EQ(harness.model().lastError(), row.line);
        // The other use getting through is no end of it.
        fileAnswers(harness, row.use == reading ? writing : reading);
        EXPECT_EQ(harness.model().lastError(), row.line);

        harness.preferences->letGo();
        fileAnswers(harness, row.use);
        EXPECT_EQ(harness.model().lastError(), std::nullopt);
    }
}

// A refusal the user must mend (the file root's after a run through sudo, a folder where the file
// belongs) is told at once with its mend, at start and while alerts run, and goes with it.
TEST(AppModelFileHealth, ARefusalIsToldAtOnceWithWhatMendsIt)
{
    const PreferenceFileTrouble rootsFile{.kind = PreferenceFileTrouble::Kind::accessRefused,
                                          .systemError = EACCES,
                                          .place = QStringLiteral("/home/a/.config/q/preferences.sqlite3"),
                                          .owner = QStringLiteral("root"),
                                          .mode = 0100600,
                                          .mend =
                                              QStringLiteral("sudo chown a: /home/a/.config/q/preferences.sqlite3")};
    const PreferenceFileTrouble folderInPlace{.kind = PreferenceFileTrouble::Kind::notAFile,
                                              .place = QStringLiteral("/p/preferences.sqlite3"),
                                              .placeIsFolder = true,
                                              .owner = QStringLiteral("a"),
                                              .mode = 040755,
                                              .mend = QStringLiteral("mv /p/preferences.sqlite3 /p/x")};
    const struct {
        const char* situation;
        bool atStart;
        PreferenceFileTrouble trouble;
        PreferenceFileUse use;
        QString line;
    } rows[] = {
        {"the file root's at start", true, rootsFile, reading,
         QStringLiteral("Alerts are paused until the preferences file can be read. Quorvane may not use the "
                        "preferences file /home/a/.config/q/preferences.sqlite3: it belongs to root with mode 0600 "
                        "(to mend it, run: sudo chown a: /home/a/.config/q/preferences.sqlite3). Quorvane keeps "
                        "trying.")},
        {"a folder where the file belongs while alerts run", false, folderInPlace, writing,
         QStringLiteral("There is a folder at /p/preferences.sqlite3, where the preferences file belongs (to mend it, "
                        "move it away: mv /p/preferences.sqlite3 /p/x), so changes wait to be saved. Quorvane keeps "
                        "trying; alerts go on meanwhile.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        AppModelHarness harness;
        if (row.atStart)
            harness.preferences->lockAtRead(0);
        startOnboarded(harness);
        harness.fileHealth->noteFailure(row.use, row.trouble);
        QCoreApplication::processEvents();
        EXPECT_EQ(harness.model().lastError(), row.line);

        harness.preferences->letGo();
        fileAnswers(harness, row.use);
        EXPECT_EQ(harness.model().lastError(), std::nullopt);
    }
}

TEST(AppModelFileHealth, AWriteFailureLineGoesWhenTheFileAnswersAndOtherLinesStay)
{
    AppModelHarness harness;
    startOnboarded(harness);
    harness.fileHealth->noteFailure(writing, diskFull);
    harness.send(AlertSchedulerEvent::failed(AlertSchedulerFailure(AlertSchedulerFailure::Operation::recordingDelivery,
                                                                   PersistenceStoreError::writeFailed(diskFull))));
    const QString line = QStringLiteral("Unable to record which alerts were shown: The disk that holds the preferences "
                                        "file is full, so this change was not saved.");
    EXPECT_EQ(harness.model().lastError(), line);
    // Reads get through all along on a full disk: only a write that lands ends it.
    fileAnswers(harness, reading);
    EXPECT_EQ(harness.model().lastError(), line);
    fileAnswers(harness, writing);
    EXPECT_EQ(harness.model().lastError(), std::nullopt);

    // A line about something else is not the file's to take away, of the stores' own errors too.
    for (const std::exception_ptr& error :
         {std::make_exception_ptr(std::runtime_error("x")),
          std::make_exception_ptr(PersistenceStoreError::conflictingIdentityMigration())}) {
        fileLocked(harness);
        harness.send(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::reconcilingPersistence, error)));
        const auto other = harness.model().lastError();
        ASSERT_TRUE(other.has_value());
        fileAnswers(harness);
        EXPECT_EQ(harness.model().lastError(), other);
    }
}

TEST(AppModelFileHealth, NoEligibleEventsIsSaidOnlyOnceAPassHasRun)
{
    AppModelHarness harness;
    harness.preferences->lockAtRead(0);
    startOnboarded(harness);
    EXPECT_FALSE(harness.model().isUpcomingKnown());
    StatusMenuState state{.hasCompletedOnboarding = true, .hasUsableCalendarSource = true};
    const auto titles = [&] {
        state.upcomingKnown = harness.model().isUpcomingKnown();
        QStringList found;
        for (const StatusMenuItem& item : StatusMenuModel::build(state, now, QLocale::c(), QTimeZone::utc()))
            found.append(item.title);
        return found;
    };
    EXPECT_FALSE(titles().contains(QStringLiteral("No eligible events in the next 7 days")));

    harness.send(AlertSchedulerEvent::refreshSucceeded());
    EXPECT_TRUE(harness.model().isUpcomingKnown());
    EXPECT_TRUE(titles().contains(QStringLiteral("No eligible events in the next 7 days")));

    // A failure that empties the list leaves nothing known of the meetings either.
    harness.send(AlertSchedulerEvent::failed(
        AlertSchedulerFailure(AlertSchedulerFailure::Operation::fetchingMeetings,
                              CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied))));
    EXPECT_FALSE(harness.model().isUpcomingKnown());
    EXPECT_FALSE(titles().contains(QStringLiteral("No eligible events in the next 7 days")));
}
