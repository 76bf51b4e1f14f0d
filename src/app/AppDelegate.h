#pragma once

#include "app/AppModel.h"
#include "app/CompositionRoot.h"
#include "app/StatusItemController.h"
#include "app/StatusMenuModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace quorvane {

class ApplicationActivationServer;
class HeapTrimScheduler;
class LaunchAtLoginController;
class WindowCoordinator;
class WorkspaceAlertPresentationSessionMonitor;

// Turns the program's launch, and every later launch that hands over to this instance, into
// the program's start-up and window work. Holds the long-lived objects of the user interface
// and every service for the life of the process. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Creates the session monitor, which follows the session, sleep and the screens from now on.
    AppDelegate();
    ~AppDelegate() override;

    // Builds the services, the tray and the windows, opens onboarding when it was never finished,
    // and starts the application model.
    void applicationDidFinishLaunching();

    // The user opened the program again while it runs: with no window visible, onboarding or
    // settings. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    WindowCoordinator* windows() const { return m_windows.get(); }

    // What the tray menu shows of the model.
    static StatusMenuState menuState(const AppModel& model);
    // What a model operation chosen in the tray menu ran into, as the menu tells it: there, not
    // on the pages of a window the user may have open (the error line is marked so).
    static StatusItemController::Outcome toldAsMenuFailure(QPointer<AppModel> model,
                                                           QCoro::Task<std::optional<OperationFailure>> operation);

private:
    std::unique_ptr<WorkspaceAlertPresentationSessionMonitor> m_alertPresentationSessionMonitor;
    AppServices m_services;
    std::unique_ptr<LaunchAtLoginController> m_launchAtLogin;
    std::unique_ptr<WindowCoordinator> m_windows;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<ApplicationActivationServer> m_activationServer;
    std::unique_ptr<HeapTrimScheduler> m_heapTrim;
};

} // namespace quorvane
