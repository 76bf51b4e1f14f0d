// The life of a fault of the preferences file, from the user's side: whatever stands in the
// file's way and however long, the alert comes on time and once, the trouble is told with its
// reason once it lasts and goes when it ends, a refused change keeps saying why, nothing read
// before is given up, no reset is offered, and what waited reaches the file once it can.

#include "app/FaultLife.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// What the user does while the file is held.
enum class UserDoes { nothing, settingsChange, calendarTick, snooze };

const char* nameOf(UserDoes action)
{
    switch (action) {
    case UserDoes::nothing:
        return "nothing";
    case UserDoes::settingsChange:
        return "a settings change";
    case UserDoes::calendarTick:
        return "a calendar tick";
    case UserDoes::snooze:
        return "a snooze at the alert";
    }
    return "?";
}

// A refused change says why, here and on its page, for as long as what refused it lasts.
std::optional<QString> act(FaultLife& life, UserDoes action)
{
    AppModel& model = *life.model;
    switch (action) {
    case UserDoes::settingsChange:
        return runTask(model.updateSettings(10.0, std::nullopt, std::nullopt));
    case UserDoes::calendarTick:
        runTask(model.setCalendar(QStringLiteral("a"), false));
        return model.lastError();
    case UserDoes::snooze:
        EXPECT_TRUE(life.alert->choose(
            FullScreenAlertAction::snooze({life.standup.identity}, FullScreenAlertSnooze::oneMinute)));
        FaultLife::drain();
        EXPECT_FALSE(life.alert->isPresenting()) << "the snooze was not taken";
        return std::nullopt;
    case UserDoes::nothing:
        break;
    }
    return std::nullopt;
}

// What holds through the whole life: nothing read before is given up, no reset is offered, the
// onboarding is not offered to a user who finished it.
void expectNothingGivenUp(FaultLife& life)
{
    AppModel& model = *life.model;
    EXPECT_TRUE(model.unreadableStoredDataComponents().isEmpty()) << "a reset is offered";
    EXPECT_NE(model.onboardingCompletion(), std::optional<bool>(false)) << "the onboarding is offered again";
    EXPECT_EQ(model.remoteAccounts().size(), 1) << "the accounts were given up";
    EXPECT_TRUE(model.hasUsableCalendarSource());
}

void liveThrough(const FileObstruction& obstruction, int lasts, UserDoes action)
{
    FaultLife life;
    AppModel& model = *life.model;
    const Date faultBegins = life.trigger.addingTimeInterval(-15);
    const Date faultEnds = faultBegins.addingTimeInterval(lasts);
    const Date toldBy = faultBegins.addingTimeInterval(140);
    life.runUntil(faultBegins);
    ASSERT_EQ(model.lastError(), std::nullopt);
    std::shared_ptr<void> held = obstruction.take(life.path, life.layer);

    std::optional<QString> refusal;
    bool toldBeforeTwoMinutes = false;
    const auto whileHeld = [&] {
        const Date now = life.clock->now();
        expectNothingGivenUp(life);
        const QString line = model.lastError().value_or(QString());
        if (now < faultBegins.addingTimeInterval(110) && line.contains(QLatin1String("keeps trying")))
            toldBeforeTwoMinutes = true;
        if (now >= toldBy && now < faultEnds)
            EXPECT_TRUE(line.contains(obstruction.reason))
                << "at +" << now.timeIntervalSince(faultBegins) << " s: " << line.toStdString();
        if (refusal && now < faultEnds)
            EXPECT_EQ(model.standingStoredDataFaultLine(), refusal) << "the refusal's reason went";
    };
    life.runUntil(faultBegins.addingTimeInterval(10), whileHeld);
    if (action == UserDoes::settingsChange || action == UserDoes::calendarTick) {
        refusal = act(life, action);
        ASSERT_TRUE(refusal.has_value()) << "the change was not refused";
    }
    life.runUntil(life.trigger.addingTimeInterval(5), whileHeld);
    EXPECT_EQ(life.timesShown(), 1);
    ASSERT_FALSE(life.alert->presentations.isEmpty());
    EXPECT_EQ(life.alert->presentations.first().meetings.first().identity, life.standup.identity);
    if (action == UserDoes::snooze)
        act(life, action);
    life.runUntil(std::max(faultEnds, life.trigger.addingTimeInterval(70)), [&] {
        if (life.clock->now() >= faultEnds)
            held.reset();
        whileHeld();
    });
    held.reset();
    EXPECT_FALSE(toldBeforeTwoMinutes) << "a passing fault was told as lasting";

    // Within seconds of the end: the line goes, and what waited is on the file.
    life.runUntil(life.clock->now().addingTimeInterval(10));
    EXPECT_EQ(model.lastError(), std::nullopt);
    EXPECT_EQ(model.standingStoredDataFaultLine(), std::nullopt);
    expectNothingGivenUp(life);
    const auto onFile = life.deliveryOnFile();
    EXPECT_TRUE(onFile->isConfirmed(life.standup.identity, life.trigger)) << "the shown alert is not on the file";
    if (action == UserDoes::snooze) {
        EXPECT_EQ(onFile->snoozes().size(), 1) << "the snooze is not on the file";
        EXPECT_EQ(life.timesShown(), 2) << "the snoozed alert did not come back once";
    } else {
        EXPECT_EQ(life.timesShown(), 1);
    }
}

} // namespace

// Every obstruction of the file, for half a minute, three minutes and ten, whatever the user does
// meanwhile.
TEST(AppModelFaultLife, EveryObstructionForAnyTimeIsToldAndOutlivedNeverTurnedIntoAVerdict)
{
    for (const FileObstruction& obstruction : fileObstructions()) {
        for (const int lasts : {30, 180, 600}) {
            for (const UserDoes action :
                 {UserDoes::nothing, UserDoes::settingsChange, UserDoes::calendarTick, UserDoes::snooze}) {
                SCOPED_TRACE(std::string(obstruction.name) + " for " + std::to_string(lasts) + " s, the user does "
                             + nameOf(action));
                liveThrough(obstruction, lasts, action);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// A user whose only calendars are a connected account: ten minutes of reads that fail neither
// empty the account list nor stop the alerts, nor close the alert on the screen.
TEST(AppModelFaultLife, AnAccountOnlyUserKeepsAlertsThroughTenMinutesOfFailingReads)
{
    for (const SqliteFileFault& fault :
         {SqliteFileFault{.step = SqliteFileStep::readPage, .result = SQLITE_IOERR_READ, .systemError = EIO},
          SqliteFileFault{.step = SqliteFileStep::openDatabase, .result = SQLITE_CANTOPEN, .systemError = EMFILE}}) {
        SCOPED_TRACE(fault.systemError == EIO ? "reads fail with an I/O error" : "no file descriptors left");
        FaultLife life(true);
        ASSERT_TRUE(life.model->hasUsableCalendarSource());
        life.runUntil(life.trigger.addingTimeInterval(-30));
        life.layer.put(fault);
        // The user comes back to the program now and then, which reads the accounts again.
        int steps = 0;
        life.runUntil(life.trigger.addingTimeInterval(600), [&] {
            if (++steps % 12 == 0)
                runTask(life.model->reload());
            EXPECT_EQ(life.model->remoteAccounts().size(), 1);
            EXPECT_TRUE(life.model->hasUsableCalendarSource());
            EXPECT_TRUE(life.model->unreadableStoredDataComponents().isEmpty());
        });
        EXPECT_EQ(life.timesShown(), 1);
        EXPECT_TRUE(life.alert->isPresenting()) << "the alert on the screen was taken away";
        life.layer.lift();
        life.runUntil(life.clock->now().addingTimeInterval(10));
        EXPECT_EQ(life.model->lastError(), std::nullopt);
        EXPECT_TRUE(life.deliveryOnFile()->isConfirmed(life.standup.identity, life.trigger));
    }
}
