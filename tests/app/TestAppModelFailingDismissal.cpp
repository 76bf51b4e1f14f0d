// The application model with the real scheduler and stores on the manual clock: an alert whose
// dismissal the file cannot take yet still closes, once, says nothing of it, and the file holds
// the answer once it can take it.

#include "scheduling/FakeCalendarProvider.h"
#include "scheduling/SchedulingFixtures.h"

#include "app/AppModel.h"
#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/FakeAlertPresenter.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

struct ModelOverScheduler {
    std::shared_ptr<InMemoryPreferenceStore> preferences = std::make_shared<InMemoryPreferenceStore>();
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<ManualAlertTimerScheduler> clock = std::make_shared<ManualAlertTimerScheduler>(Date(790'000'000.0));
    std::shared_ptr<SettingsStore> settingsStore = std::make_shared<SettingsStore>(*preferences, "Vigilet.settings");
    std::shared_ptr<ExclusionStore> exclusionStore =
        std::make_shared<ExclusionStore>(*preferences, "Vigilet.exclusions");
    std::shared_ptr<DeliveryStore> deliveryStore = std::make_shared<DeliveryStore>(*preferences, "Vigilet.delivery");
    std::shared_ptr<AlertScheduler> scheduler =
        std::make_shared<AlertScheduler>(calendar, settingsStore, exclusionStore, deliveryStore, clock);
    std::shared_ptr<FakeAlertPresenter> alert = std::make_shared<FakeAlertPresenter>();
    std::unique_ptr<AppModel> model;

    ModelOverScheduler()
    {
        settingsStore->save(settingsWithLead(0));
        alert->clock = [clock = clock] { return clock->now(); };
        AppModel::Services services;
        services.defaults = preferences;
        services.repository = calendar;
        services.settingsStore = settingsStore;
        services.exclusionStore = exclusionStore;
        services.deliveryStore = deliveryStore;
        services.scheduler = scheduler;
        services.alertController = alert;
        services.now = [clock = clock] { return clock->now(); };
        services.systemClock = [clock = clock] { return clock->now(); };
        model = std::make_unique<AppModel>(std::move(services));
        scheduler->setOnEvent([target = QPointer<AppModel>(model.get())](const AlertSchedulerEvent& event) {
            if (target)
                target->handleSchedulerEvent(event);
        });
    }

    ~ModelOverScheduler()
    {
        scheduler->stop();
        model.reset();
        drainEvents();
    }
};

} // namespace

// Every answer that ends an alert writes the delivery store. When the file cannot take that
// write the alert closes all the same, and nothing is said of it: the answer is kept in memory
// and written once the file can take it. Kept open instead, an alert whose meeting has ended
// expires the moment it is shown again, and that expiry is dismissed again, without end.
TEST(AppModelFailingDismissal, AnAlertWhoseDismissalTheFileCannotTakeYetClosesOnce)
{
    struct Case {
        const char* name;
        // When the user answers, from the meeting's start.
        double answeredAfter;
        std::function<FullScreenAlertAction(const MeetingOccurrence&)> answer;
    };
    const Case cases[] = {
        {"dismissed while the meeting runs", 120,
         [](const MeetingOccurrence& meeting) { return FullScreenAlertAction::dismiss({meeting.identity}); }},
        {"joined", 60, [](const MeetingOccurrence& meeting) { return FullScreenAlertAction::join(meeting); }},
        {"snoozed until its start after it began", 60,
         [](const MeetingOccurrence& meeting) {
             return FullScreenAlertAction::snooze({meeting.identity}, FullScreenAlertSnooze::untilStart);
         }},
        {"expired at the meeting's end", 1800,
         [](const MeetingOccurrence& meeting) { return FullScreenAlertAction::expired({meeting.identity}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelOverScheduler h;
        const Date start = h.clock->now().addingTimeInterval(60);
        const MeetingOccurrence review = meeting(QStringLiteral("review"), start).lasting(1800);
        h.calendar->meetings.append(review);
        runTask(h.scheduler->start());
        h.clock->advanceTo(start);
        ASSERT_TRUE(h.alert->isPresenting());
        ASSERT_TRUE(h.deliveryStore->isConfirmed(review.identity, start));

        h.clock->advance(c.answeredAfter);
        h.preferences->failNextWrites(1'000'000);
        const int refusedBefore = h.preferences->writeCount();
        ASSERT_TRUE(h.alert->choose(c.answer(review)));
        processEventsUntil([&] { return h.scheduler->activeBatches().isEmpty(); }, 30000);
        drainEvents();
        EXPECT_EQ(h.preferences->writeCount(), refusedBefore) << "the file took a write";
        EXPECT_EQ(h.model->lastError(), std::nullopt);
        EXPECT_FALSE(h.alert->isPresenting());
        EXPECT_TRUE(h.scheduler->activeBatches().isEmpty());
        EXPECT_EQ(h.alert->presentations.size(), 1) << "the alert was shown again";
        EXPECT_EQ(h.alert->expiredAtOnce, 0);

        // Once the store takes writes again, nothing brings the alert back.
        h.preferences->failNextWrites(0);
        runTask(h.scheduler->refresh());
        h.clock->advance(30);
        drainEvents();
        EXPECT_EQ(h.alert->presentations.size(), 1);
        EXPECT_TRUE(h.deliveryStore->isConfirmed(review.identity, start));
        const DeliveryStore onFile(*h.preferences, QStringLiteral("Vigilet.delivery"));
        EXPECT_EQ(onFile.records(), h.deliveryStore->records());
        EXPECT_EQ(onFile.snoozes(), h.deliveryStore->snoozes());
    }
}
