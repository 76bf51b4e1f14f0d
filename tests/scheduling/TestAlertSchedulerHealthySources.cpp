#include "FlakyAccount.h"
#include "SchedulerHarness.h"

#include "calendar/CompositeCalendarRepository.h"
#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "support/FakeCalendarSources.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using Kind = AlertSchedulerEvent::Kind;

// One account fails for half an hour around its meeting's trigger while another account and the
// desktop calendar answer. The scheduler comes back every few seconds for the failing account's
// alert; the healthy sources are not asked again on every one of those passes, but about as often
// as they would be anyway.
TEST(AlertSchedulerHealthySources, AnOutageOfOneAccountDoesNotPollTheOthers)
{
    auto local = std::make_shared<FakeLocalCalendarProvider>();
    auto accounts = std::make_shared<FakeRemoteCalendarBackendProvider>();
    auto failing = std::make_shared<FlakyAccount>();
    auto healthy = std::make_shared<FlakyAccount>();
    healthy->metadata = RemoteCalendarAccountMetadata(
        QUuid::fromString(QStringLiteral("0B7C2D4E-1F3A-4B5C-8D9E-AF0123456789")),
        RemoteCalendarProviderKind::microsoft, QStringLiteral("bob"), std::nullopt, std::nullopt,
        QStringLiteral("bob@example.org"), std::nullopt, Date(700'000'000.0));
    accounts->backendList = {failing, healthy};
    auto composite = std::make_shared<CompositeCalendarRepository>(local, accounts);
    auto timers = std::make_shared<ManualAlertTimerScheduler>(Date(800'000'000.0));
    InMemoryPreferenceStore preferences;
    auto settings = std::make_shared<SettingsStore>(preferences, "Vigilet.settings");
    auto exclusions = std::make_shared<ExclusionStore>(preferences, "Vigilet.exclusions");
    auto deliveries = std::make_shared<DeliveryStore>(preferences, "Vigilet.delivery");
    settings->save(settingsWithLead(0));
    AlertScheduler scheduler(composite, settings, exclusions, deliveries, timers);
    QList<AlertBatch> announced;
    scheduler.setOnEvent([&](const AlertSchedulerEvent& event) {
        if (event.kind() == Kind::alertsDue) {
            announced.append(event.batch());
            scheduler.markBatchPresented(event.batch(), true);
        }
    });

    const Date start = timers->now();
    const RemoteMeetingOccurrence sync = failing->meeting(QStringLiteral("sync"), start.addingTimeInterval(600), 1800);
    failing->meetingList = {sync};
    healthy->meetingList = {healthy->meeting(QStringLiteral("later"), start.addingTimeInterval(4 * 3600), 1800)};
    const Date outageFrom = sync.startDate.addingTimeInterval(-120);
    const Date outageUntil = outageFrom.addingTimeInterval(1800);
    failing->fails = [&] { return timers->now() >= outageFrom && timers->now() < outageUntil; };

    runTask(scheduler.start());
    timers->advanceTo(outageFrom);
    const int healthyBefore = healthy->meetingQueries;
    const int failingBefore = failing->meetingQueries;
    timers->advanceTo(outageUntil);
    const int failingAsked = failing->meetingQueries - failingBefore;
    const int healthyAsked = healthy->meetingQueries - healthyBefore;
    EXPECT_GT(failingAsked, 0);
    // Its own answers would be kept for five minutes at most: a handful in half an hour.
    EXPECT_LE(healthyAsked, 1800 / 300 + 2) << "the failing account was asked " << failingAsked << " times";

    timers->advanceTo(sync.endDate.addingTimeInterval(600));
    qsizetype shown = 0;
    for (const AlertBatch& batch : announced) {
        for (const auto& alert : batch.alerts())
            shown += alert.occurrence.startDate == sync.startDate ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);

    scheduler.stop();
}
