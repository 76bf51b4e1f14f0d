#pragma once

#include <memory>

namespace quorvane {

class AlertPresentationSessionMonitoring;
class AlertScheduler;
class AlertTimerScheduling;
class AlertWindowBackend;
class AppModel;
class CalendarProviding;
class DesktopAccessibilitySettings;
class FullScreenAlertController;
class NetworkReturnObserver;
class OAuthAuthorizing;
class OAuthRefreshTokenStoring;
class OAuthTokenClient;
class PreferenceFileHealth;
class PreferenceRemoteCalendarAccountStore;
class PreferenceStoring;
class RemoteCalendarAccountCoordinating;
class RemoteHTTPTransport;
class RemoteOAuthClientIDStore;
class SettingsStore;
class ExclusionStore;
class DeliveryStore;
class SystemLifecycleObserving;
class WorkspaceOpening;

// Every service of the program, each made once and handed to its consumers through its
// interface. The application delegate keeps this for the life of the process; there is no other
// place where services are made, and no registry.
struct AppServices {
    std::shared_ptr<PreferenceStoring> defaults;
    std::shared_ptr<RemoteHTTPTransport> transport;
    std::shared_ptr<OAuthTokenClient> oauthTokenClient;
    std::shared_ptr<PreferenceRemoteCalendarAccountStore> accountStore;
    std::shared_ptr<OAuthRefreshTokenStoring> refreshTokenStore;
    std::shared_ptr<RemoteOAuthClientIDStore> clientIDStore;
    std::shared_ptr<RemoteCalendarAccountCoordinating> accountCoordinator;
    std::shared_ptr<CalendarProviding> localCalendars;
    std::shared_ptr<CalendarProviding> calendars;
    std::shared_ptr<SettingsStore> settingsStore;
    std::shared_ptr<ExclusionStore> exclusionStore;
    std::shared_ptr<DeliveryStore> deliveryStore;
    std::shared_ptr<AlertTimerScheduling> timers;
    std::shared_ptr<AlertScheduler> scheduler;
    std::shared_ptr<AlertTimerScheduling> focusTimers;
    std::shared_ptr<DesktopAccessibilitySettings> accessibility;
    std::shared_ptr<AlertWindowBackend> alertWindows;
    std::shared_ptr<FullScreenAlertController> alertController;
    std::shared_ptr<OAuthAuthorizing> oauthAuthorizer;
    std::shared_ptr<SystemLifecycleObserving> lifecycle;
    std::shared_ptr<NetworkReturnObserver> networkReturn;
    std::shared_ptr<WorkspaceOpening> workspace;
    std::shared_ptr<AppModel> model;
};

// The composition root: builds every service over `defaults` and the session monitor, and the
// application model, which is then wired to the scheduler's events and the system's lifecycle
// notices. Reads nothing but the stores' stored state, asks for no calendar access, touches no
// keyring item and sends nothing; starts nothing.
// `fileHealth` is how the preferences file has answered lately, where they are a file.
AppServices makeAppModel(std::shared_ptr<PreferenceStoring> defaults,
                         AlertPresentationSessionMonitoring& sessionMonitor,
                         std::shared_ptr<PreferenceFileHealth> fileHealth = {});

} // namespace quorvane
