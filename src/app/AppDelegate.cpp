#include "app/AppDelegate.h"

#include "app/AppModel.h"
#include "app/AppWindowContent.h"
#include "app/HeapTrimScheduler.h"
#include "app/LaunchAtLoginController.h"
#include "app/OnboardingLaunch.h"
#include "app/StatusItemController.h"
#include "app/WindowCoordinator.h"
#include "platform/ApplicationActivationChannel.h"
#include "platform/ApplicationActivationServer.h"
#include "platform/InformationDictionary.h"
#include "platform/SqlitePreferenceStore.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "platform/WorkspaceOpening.h"
#include "platform/XdgAutostartLoginItem.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/AlertTimerScheduling.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace quorvane {

namespace {

QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    co_await std::move(task);
}

// A command that opens a window, or runs at once: the window says what goes wrong.
StatusItemController::Outcome runWithoutOutcome(const std::function<void()>& command)
{
    command();
    return StatusItemController::nothingFailed();
}

// A command chosen in the tray menu, carried to the model or the windows; answers the failure the
// command itself met.
StatusItemController::Outcome performMenuCommand(AppModel& model, WindowCoordinator& windows, StatusMenuCommand command,
                                                 const std::optional<MeetingOccurrence>& meeting)
{
    switch (command) {
    case StatusMenuCommand::none:
    case StatusMenuCommand::copyAddress: // the menu copies it itself
        return StatusItemController::nothingFailed();
    case StatusMenuCommand::openOnboarding:
        return runWithoutOutcome([&] { windows.showOnboarding(); });
    case StatusMenuCommand::openSettings:
        return runWithoutOutcome([&] { windows.showSettings(SettingsSection::general); });
    case StatusMenuCommand::openCalendarSettings:
        return runWithoutOutcome([&] { windows.showSettings(SettingsSection::calendars); });
    case StatusMenuCommand::openAbout:
        return runWithoutOutcome([&] { windows.showAbout(); });
    case StatusMenuCommand::checkForUpdates:
        return AppDelegate::toldAsMenuFailure(&model, model.openUpdatePage(InformationDictionary::readBesideProgram()));
    case StatusMenuCommand::refresh:
        return AppDelegate::toldAsMenuFailure(&model, model.refresh());
    case StatusMenuCommand::showTestFullScreenAlert:
        return runWithoutOutcome([&] { model.showTestAlert(); });
    case StatusMenuCommand::quit:
        return runWithoutOutcome([] { QCoreApplication::quit(); });
    case StatusMenuCommand::joinMeeting:
    case StatusMenuCommand::excludeOccurrence:
    case StatusMenuCommand::excludeSeries:
        break;
    }
    if (!meeting)
        return StatusItemController::nothingFailed();
    if (command == StatusMenuCommand::joinMeeting)
        return AppDelegate::toldAsMenuFailure(&model, model.join(*meeting));
    return AppDelegate::toldAsMenuFailure(
        &model, model.exclude(*meeting, command == StatusMenuCommand::excludeOccurrence ? ExclusionScope::occurrence
                                                                                        : ExclusionScope::series));
}

// Records that still wait for the preferences file get one last try as the program ends, so that
// the next start does not show their alerts again. It asks the file itself, even when a use just
// before found it held: no later try follows.
void writeWaitingRecordsAtQuit(const std::shared_ptr<AlertScheduler>& scheduler,
                               const std::shared_ptr<SqlitePreferenceStore>& preferences)
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                     [weakScheduler = std::weak_ptr(scheduler), weakPreferences = std::weak_ptr(preferences)] {
                         if (const auto file = weakPreferences.lock())
                             file->askAgainNow();
                         if (const auto live = weakScheduler.lock())
                             live->writeUnwrittenChangesNow();
                     });
}

} // namespace

StatusMenuState AppDelegate::menuState(const AppModel& model)
{
    return StatusMenuState{
        // A flag not read yet offers no "Finish Setup…" to a user who may have finished it.
        .hasCompletedOnboarding = model.onboardingCompletion().value_or(true),
        .hasUnreadableStoredData = !model.unreadableStoredDataComponents().isEmpty(),
        // Accounts not read yet for a lock are not shown as lost.
        .hasUsableCalendarSource = model.hasUsableCalendarSource() || !model.areRemoteAccountsRead(),
        .hasRemoteAccounts = !model.remoteAccounts().isEmpty(),
        .authorizationState = model.authorizationState(),
        .hasCalendarSourceHealthIssues = !model.calendarSourceHealthIssues().isEmpty(),
        .hasCalendarReconciliationIssues = !model.calendarReconciliationIssues().isEmpty(),
        .upcoming = model.upcoming(),
        .upcomingKnown = model.isUpcomingKnown(),
        .isRefreshing = model.isRefreshing(),
        .offersUpdateCheck = model.distribution() == AppDistribution::direct,
        .errorLine = model.lastError(),
        .unopenedAddress = model.unopenedAddress(),
    };
}

StatusItemController::Outcome AppDelegate::toldAsMenuFailure(QPointer<AppModel> model,
                                                             QCoro::Task<std::optional<OperationFailure>> operation)
{
    std::optional<OperationFailure> failure = co_await std::move(operation);
    if (!failure)
        co_return std::nullopt;
    if (model)
        model->tellLastErrorWhereAsked(failure->text);
    co_return StatusMenuFailure{.text = std::move(failure->text), .address = std::move(failure->unopenedAddress)};
}

AppDelegate::AppDelegate()
    : m_alertPresentationSessionMonitor(std::make_unique<WorkspaceAlertPresentationSessionMonitor>())
{
    m_alertPresentationSessionMonitor->observe(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    auto preferences =
        std::make_shared<SqlitePreferenceStore>(SqlitePreferenceStore::defaultFilePath(), [] { return Date::now(); });
    m_services = makeAppModel(preferences, *m_alertPresentationSessionMonitor, preferences->health());
    AppModel& model = *m_services.model;
    writeWaitingRecordsAtQuit(m_services.scheduler, preferences);

    m_launchAtLogin = std::make_unique<LaunchAtLoginController>(std::make_shared<XdgAutostartLoginItem>(
        XdgAutostartLoginItem::defaultAutostartDirectory(), QCoreApplication::applicationFilePath()));
    m_launchAtLogin->refresh();

    auto content = std::make_unique<AppWindowContent>(model, m_services.settingsStore, m_services.exclusionStore,
                                                      SqlitePreferenceStore::defaultFilePath(), *m_launchAtLogin,
                                                      m_services.workspace);
    // Where no tray shows the icon, the windows say how to find the program and offer to quit it.
    content->setBackgroundPresence({
        .isTrayShown = [this] { return !m_statusItem || m_statusItem->isShownByTrayHost(); },
        .quit = [] { QCoreApplication::quit(); },
    });
    m_windows = std::make_unique<WindowCoordinator>(
        *m_launchAtLogin, [&model] { return model.onboardingCompletion().value_or(true); },
        [&model] { return model.hasUsableCalendarSource() || !model.areRemoteAccountsRead(); }, std::move(content));

    WindowCoordinator* windows = m_windows.get();
    // Reopening decides by the launch's rule: from the flag and the accounts as read, once they
    // have been, never from what a lock kept from being read.
    m_windows->setOnboardingDecider([&model, windows](std::function<void(bool)> decide) {
        decideOnboardingOnceStoredDataReads(model, *windows, std::move(decide));
    });
    m_statusItem = std::make_unique<StatusItemController>(StatusItemController::Connections{
        .state = [&model] { return menuState(model); },
        .perform =
            [&model, windows](StatusMenuCommand command, const std::optional<MeetingOccurrence>& meeting) {
                return performMenuCommand(model, *windows, command, meeting);
            },
        .now = [timers = m_services.timers] { return timers->now(); },
    });
    StatusItemController* statusItem = m_statusItem.get();
    connect(&model, &AppModel::changed, statusItem, &StatusItemController::scheduleMenuRebuild);
    // Every calendar pass announces itself through the model; what it freed goes back after it.
    m_heapTrim = std::make_unique<HeapTrimScheduler>();
    connect(&model, &AppModel::changed, m_heapTrim.get(), &HeapTrimScheduler::noteActivity);

    // Later launches hand over to this one; only the lock holder listens.
    if (const auto socketPath = ApplicationActivationChannel::sessionSocketPath()) {
        m_activationServer = std::make_unique<ApplicationActivationServer>(
            *socketPath, [windows] { windows->activateFromAnotherLaunch(); });
        m_activationServer->listen();
    }

    if (model.onboardingCompletion() == false)
        m_windows->showOnboarding();
    runDetached(launchModel(QPointer<AppModel>(&model), QPointer<QObject>(windows), [windows](bool needed) {
        if (needed)
            windows->showOnboarding();
    }));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && m_windows)
        m_windows->handleReopen();
    return true;
}

} // namespace quorvane
