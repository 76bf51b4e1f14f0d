#pragma once

// The application model as the session tests build it over the real calendar source: the stores
// on one preference store, the scheduler on the test's clock, an alert that shows nothing.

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

#include <QPointer>

#include <memory>

namespace quorvane::testing {

struct SessionStores {
    InMemoryPreferenceStore preferences;
    std::shared_ptr<SettingsStore> settingsStore =
        std::make_shared<SettingsStore>(preferences, QStringLiteral("Vigilet.settings"));
    std::shared_ptr<ExclusionStore> exclusionStore =
        std::make_shared<ExclusionStore>(preferences, QStringLiteral("Vigilet.exclusions"));
    std::shared_ptr<DeliveryStore> deliveryStore =
        std::make_shared<DeliveryStore>(preferences, QStringLiteral("Vigilet.delivery"));

    // Onboarding finished, every calendar, alerts `leadTime` seconds ahead.
    explicit SessionStores(int leadTime)
    {
        settingsStore->save(NotifierSettings(leadTime, std::nullopt, EligibilityMode::allTimedEvents, false, false));
        preferences.setBool(AppModel::onboardingCompleteKey, true);
    }
};

// The desktop calendar, over the store given, as the only calendar source.
inline std::shared_ptr<CompositeCalendarRepository>
desktopCalendarSource(std::shared_ptr<CalendarStoring> store = std::make_shared<EdsCalendarStore>())
{
    return std::make_shared<CompositeCalendarRepository>(std::make_shared<CalendarRepository>(std::move(store)),
                                                         std::make_shared<StaticRemoteCalendarBackendProvider>());
}

// The model's services over the stores, the source, the scheduler and the alert, read on the
// scheduler's clock.
inline AppModel::Services sessionServices(SessionStores& stores, std::shared_ptr<CalendarProviding> source,
                                          std::shared_ptr<AlertScheduler> scheduler,
                                          std::shared_ptr<FakeAlertPresenter> alert,
                                          std::shared_ptr<ManualAlertTimerScheduler> clock)
{
    AppModel::Services services;
    services.defaults = std::shared_ptr<PreferenceStoring>(&stores.preferences, [](PreferenceStoring*) {});
    services.repository = std::move(source);
    services.settingsStore = stores.settingsStore;
    services.exclusionStore = stores.exclusionStore;
    services.deliveryStore = stores.deliveryStore;
    services.scheduler = std::move(scheduler);
    services.alertController = std::move(alert);
    services.now = [clock] { return clock->now(); };
    services.systemClock = services.now;
    return services;
}

// The scheduler's events reach the model while it lives.
inline void followScheduler(AlertScheduler& scheduler, AppModel& model)
{
    scheduler.setOnEvent([target = QPointer<AppModel>(&model)](const AlertSchedulerEvent& event) {
        if (target)
            target->handleSchedulerEvent(event);
    });
}

} // namespace quorvane::testing
