#include "platform/WorkspaceAlertPresentationSessionMonitor.h"

#include "platform/DesktopSessionObserver.h"

namespace quorvane {

WorkspaceAlertPresentationSessionMonitor::WorkspaceAlertPresentationSessionMonitor(bool isSessionActive,
                                                                                   bool isSystemAwake,
                                                                                   bool areScreensAwake)
    : m_isSessionActive(isSessionActive), m_isSystemAwake(isSystemAwake), m_areScreensAwake(areScreensAwake)
{
}

WorkspaceAlertPresentationSessionMonitor::~WorkspaceAlertPresentationSessionMonitor() = default;

void WorkspaceAlertPresentationSessionMonitor::observe(const QDBusConnection& systemBus,
                                                       const QDBusConnection& sessionBus)
{
    // The observer goes with the monitor, so a notice never reaches a released monitor.
    m_observer = std::make_unique<DesktopSessionObserver>(systemBus, sessionBus);
    // The first reading sets the flag as a change would: the monitor started out assuming the
    // session active, and an inactive one must withhold alerts from then on.
    m_observer->onSessionActiveChanged = [this](bool active) {
        active ? sessionDidBecomeActive() : sessionDidResignActive();
    };
    m_observer->onSessionActiveRead = m_observer->onSessionActiveChanged;
    m_observer->onSleepingChanged = [this](bool sleeping) { sleeping ? systemWillSleep() : systemDidWake(); };
    m_observer->onScreenSaverActiveChanged = [this](bool active) { active ? screensDidSleep() : screensDidWake(); };
    m_observer->start();
}

void WorkspaceAlertPresentationSessionMonitor::set(bool& flag, bool value)
{
    const bool before = isPresentationAvailable();
    flag = value;
    const bool after = isPresentationAvailable();
    if (before != after && m_listener)
        m_listener(after);
}

} // namespace quorvane
