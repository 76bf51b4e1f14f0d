// The road of one alert, end to end in a private session: a meeting written into the desktop
// calendar store reaches the scheduler through the real calendar source, falls due on the shared
// manual clock, is shown through the application model, and comes back once after a snooze.

#include "SessionModel.h"
#include "platform/eds/session/EdsTestCalendar.h"

#include "app/AppModel.h"
#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "calendar/StaticRemoteCalendarBackendProvider.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/eds/EdsCalendarStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"

#include "support/FakeAlertPresenter.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::processEventsUntil;
using testing::runTask;

QCoro::Task<EdsTestCalendar> calendarWithMeeting(QString title, Date start)
{
    auto registry = co_await testing::connectRegistry();
    auto created = co_await EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Model")),
                                                    QStringLiteral("#3465a4"));
    co_await created.add(testing::meetingText(QStringLiteral("model-road"), start, title));
    co_return created;
}

TEST(AppModelSession, MeetingReachesThePresenterOnceAndReturnsOnceAfterASnooze)
{
    // Whole seconds, so that the calendar's times and the clock's agree exactly.
    const Date start(std::floor(Date::now().timeIntervalSinceReferenceDate()));
    const Date meetingStart = start.addingTimeInterval(120);
    const QString title = testing::uniqueTitle(QStringLiteral("Planning"));
    auto calendar = runTask(calendarWithMeeting(title, meetingStart));

    testing::SessionStores stores(60);
    auto clock = std::make_shared<testing::ManualAlertTimerScheduler>(start);
    auto source = testing::desktopCalendarSource();
    auto scheduler = std::make_shared<AlertScheduler>(source, stores.settingsStore, stores.exclusionStore,
                                                      stores.deliveryStore, clock);
    auto alert = std::make_shared<testing::FakeAlertPresenter>();
    AppModel model(testing::sessionServices(stores, source, scheduler, alert, clock));
    testing::followScheduler(*scheduler, model);

    runTask(model.start());
    ASSERT_TRUE(model.hasUsableCalendarSource());
    ASSERT_TRUE(processEventsUntil([&] { return !model.upcoming().isEmpty() && !model.isRefreshing(); }));
    ASSERT_EQ(model.upcoming().first().title, title);
    EXPECT_TRUE(alert->presentations.isEmpty());

    // One second before the lead time nothing shows; at the lead time the meeting does.
    clock->advance(59);
    testing::drainEvents();
    EXPECT_TRUE(alert->presentations.isEmpty());
    clock->advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return alert->presentations.size() == 1; }));
    ASSERT_EQ(alert->presentedMeetings().size(), 1);
    const MeetingOccurrence shown = alert->presentedMeetings().first();
    EXPECT_EQ(shown.title, title);
    EXPECT_EQ(shown.startDate, meetingStart);
    ASSERT_TRUE(processEventsUntil([&] { return !stores.deliveryStore->records().isEmpty(); }));
    EXPECT_EQ(stores.deliveryStore->records().first().status, DeliveryStatus::confirmed);

    // Snoozed for a minute: the alert goes away and nothing more shows until the minute is up.
    // The action has run to its end once the model has taken the emptied alert away.
    const int dismissals = alert->dismissCount;
    ASSERT_TRUE(alert->choose(FullScreenAlertAction::snooze({shown.identity}, FullScreenAlertSnooze::oneMinute)));
    ASSERT_TRUE(processEventsUntil([&] { return alert->dismissCount > dismissals; }));
    EXPECT_TRUE(scheduler->activeBatches().isEmpty());
    ASSERT_EQ(stores.deliveryStore->snoozes().size(), 1);
    EXPECT_EQ(stores.deliveryStore->snoozes().first().snoozedUntil, start.addingTimeInterval(120));
    clock->advance(30);
    testing::drainEvents();
    EXPECT_EQ(alert->presentations.size(), 1);
    EXPECT_FALSE(alert->isPresenting());

    clock->advance(30);
    ASSERT_TRUE(processEventsUntil([&] { return alert->presentations.size() == 2; }));
    EXPECT_EQ(alert->presentedMeetings().first().identity, shown.identity);
    // And only once.
    clock->advance(20);
    processEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(alert->presentations.size(), 2);
    EXPECT_EQ(model.lastError(), std::nullopt);

    scheduler->stop();
    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
