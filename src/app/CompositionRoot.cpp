#include "app/CompositionRoot.h"

#include "accounts/CloudCalendarAccountCoordinator.h"
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthTokenClient.h"
#include "accounts/OAuthWebAuthorizer.h"
#include "accounts/PreferenceRemoteCalendarAccountStore.h"
#include "accounts/RemoteOAuthClientIDStore.h"
#include "alert/DesktopAlertAccessibility.h"
#include "alert/FullScreenAlertController.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/QtAlertWindowBackend.h"
#include "app/AppDistribution.h"
#include "app/AppModel.h"
#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "platform/AlertPresentationSessionMonitoring.h"
#include "platform/BoottimeContinuousClock.h"
#include "platform/DesktopAccessibilitySettings.h"
#include "platform/DesktopSystemLifecycleObserver.h"
#include "platform/DesktopURLOpener.h"
#include "platform/DesktopWorkspace.h"
#include "platform/GetrandomSecureRandomGenerator.h"
#include "platform/InformationDictionary.h"
#include "platform/NetworkReturnObserver.h"
#include "platform/SecretServiceOAuthKeychainItemAccess.h"
#include "platform/eds/EdsCalendarStore.h"
#include "providers/URLSessionRemoteHTTPTransport.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <QDBusConnection>
#include <QNetworkProxyFactory>
#include <QPointer>

namespace quorvane {

namespace {

// The texts of the information file, as the client-identifier store reads them.
QHash<QString, QString> textEntries(const QVariantMap& dictionary)
{
    QHash<QString, QString> texts;
    for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry)
        if (entry.value().typeId() == QMetaType::QString)
            texts.insert(entry.key(), entry.value().toString());
    return texts;
}

} // namespace

namespace {

void addAccounts(AppServices& services, PreferenceStoring& defaults, const QVariantMap& information)
{
    // Connected accounts. The network session is made at the first request; requests go through
    // the desktop's proxy settings, as a browser's would.
    services.transport = std::make_shared<URLSessionRemoteHTTPTransport>([] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return URLSessionRemoteHTTPTransport::makeSession();
    });
    services.oauthTokenClient = std::make_shared<OAuthTokenClient>(services.transport, [] { return Date::now(); });
    services.accountStore = std::make_shared<PreferenceRemoteCalendarAccountStore>(defaults);
    services.refreshTokenStore =
        std::make_shared<KeychainOAuthRefreshTokenStore>(QStringLiteral("com.zentrel.Quorvane.calendar-oauth"),
                                                         std::make_shared<SecretServiceOAuthKeychainItemAccess>());
    services.clientIDStore = std::make_shared<RemoteOAuthClientIDStore>(defaults, textEntries(information));
    const auto accountCoordinator = std::make_shared<CloudCalendarAccountCoordinator>(
        services.accountStore, services.refreshTokenStore, services.clientIDStore, services.oauthTokenClient,
        services.transport, [] { return Date::now(); }, std::make_shared<BoottimeContinuousClock>());
    services.accountCoordinator = accountCoordinator;
    // When the network comes back, the accounts announce a change, so that one that could not be
    // reached is asked again at once rather than at its next retry.
    services.networkReturn = std::make_shared<NetworkReturnObserver>([coordinator = std::weak_ptr(accountCoordinator)] {
        if (const auto live = coordinator.lock())
            live->notifyChange();
    });
    services.networkReturn->start();
    // Sign-in goes through the desktop's browser.
    services.oauthAuthorizer = std::make_shared<OAuthWebAuthorizer>(std::make_shared<DesktopURLOpener>(),
                                                                    std::make_shared<GetrandomSecureRandomGenerator>());
}

void addCalendars(AppServices& services)
{
    // Calendars: the desktop's calendar store, merged with the connected accounts.
    services.localCalendars = std::make_shared<CalendarRepository>(std::make_shared<EdsCalendarStore>());
    services.calendars =
        std::make_shared<CompositeCalendarRepository>(services.localCalendars, services.accountCoordinator);
}

void addStoredState(AppServices& services, PreferenceStoring& defaults)
{
    // Stored state.
    services.settingsStore = std::make_shared<SettingsStore>(defaults, QStringLiteral("Vigilet.settings"));
    services.exclusionStore = std::make_shared<ExclusionStore>(defaults, QStringLiteral("Vigilet.exclusions"));
    services.deliveryStore = std::make_shared<DeliveryStore>(defaults, QStringLiteral("Vigilet.delivery"));
}

void addSchedulingAndAlert(AppServices& services, AlertPresentationSessionMonitoring& sessionMonitor)
{
    // Scheduling, and the alert with a timer service of its own for its keyboard-focus retries.
    services.timers = std::make_shared<RunLoopAlertTimerScheduler>();
    services.scheduler = std::make_shared<AlertScheduler>(
        services.calendars, services.settingsStore, services.exclusionStore, services.deliveryStore, services.timers);
    services.focusTimers = std::make_shared<RunLoopAlertTimerScheduler>();
    // The alert's countdown reads the same clock as the scheduler that made it due.
    auto accessibility = std::make_shared<DesktopAccessibilitySettings>();
    accessibility->start(QDBusConnection::sessionBus());
    services.accessibility = accessibility;
    services.alertWindows =
        std::make_shared<QtAlertWindowBackend>([timers = services.timers] { return timers->now(); },
                                               [accessibility] { return alertAccessibilitySettings(*accessibility); });
    services.alertController =
        std::make_shared<FullScreenAlertController>(sessionMonitor, *services.focusTimers, *services.alertWindows);
}

void addDesktopObservers(AppServices& services)
{
    // The moments after which the schedule may be stale: the timer service learns from the kernel
    // that the clock was set; the desktop reports the rest.
    auto lifecycle =
        std::make_shared<DesktopSystemLifecycleObserver>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    lifecycle->start();
    services.timers->setOnClockSet([observer = std::weak_ptr(lifecycle)] {
        if (const auto live = observer.lock())
            live->notice(SystemLifecycleEvent::clockDidChange);
    });
    services.lifecycle = lifecycle;
    services.workspace = std::make_shared<DesktopWorkspace>();
}

void addModel(AppServices& services, const QVariantMap& information, std::shared_ptr<PreferenceFileHealth> fileHealth)
{
    const std::shared_ptr<AlertTimerScheduling> timers = services.timers;
    services.model = std::make_shared<AppModel>(AppModel::Services{
        .distribution = appDistribution(std::optional<QVariantMap>(information)),
        .defaults = services.defaults,
        .repository = services.calendars,
        .settingsStore = services.settingsStore,
        .exclusionStore = services.exclusionStore,
        .deliveryStore = services.deliveryStore,
        .scheduler = services.scheduler,
        .alertController = services.alertController,
        .remoteAccountCoordinator = services.accountCoordinator,
        .oauthAuthorizer = services.oauthAuthorizer,
        .oauthTokenClient = services.oauthTokenClient,
        .lifecycle = services.lifecycle,
        .workspace = services.workspace,
        // The model and the scheduler agree on now: both read the alert timer service's clock.
        .now = [timers] { return timers->now(); },
        .systemClock = [] { return Date::now(); },
        .fileHealth = std::move(fileHealth),
    });
}

} // namespace

AppServices makeAppModel(std::shared_ptr<PreferenceStoring> defaults,
                         AlertPresentationSessionMonitoring& sessionMonitor,
                         std::shared_ptr<PreferenceFileHealth> fileHealth)
{
    AppServices services;
    services.defaults = defaults;
    const QVariantMap information = InformationDictionary::readBesideProgram();
    addAccounts(services, *defaults, information);
    addCalendars(services);
    addStoredState(services, *defaults);
    addSchedulingAndAlert(services, sessionMonitor);
    addDesktopObservers(services);
    addModel(services, information, std::move(fileHealth));

    // Events after the model is gone are dropped.
    QPointer<AppModel> model(services.model.get());
    services.scheduler->setOnEvent([model](const AlertSchedulerEvent& event) {
        if (model)
            model->handleSchedulerEvent(event);
    });
    services.model->installLifecycleObservers();
    return services;
}

} // namespace quorvane
