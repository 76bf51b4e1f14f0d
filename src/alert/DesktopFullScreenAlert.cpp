/*
 * Builds the running program's full-screen alert: wires the controller to its own timer service
 * and the Qt windows backend, then starts following the desktop settings on the session bus.
 */
#include "alert/DesktopFullScreenAlert.h"

namespace quorvane {

// Members are built in declaration order, so the timers exist before the windows backend and the
// controller that refer to them.
DesktopFullScreenAlert::DesktopFullScreenAlert(AlertPresentationSessionMonitoring& presentationSessionMonitor,
                                               const QDBusConnection& sessionBus)
    : m_windows([this] { return m_focusTimers.now(); }, [this] { return settingsOf(m_desktopSettings); }),
      m_controller(presentationSessionMonitor, m_focusTimers, m_windows)
{
    m_desktopSettings.start(sessionBus);
}

AlertAccessibilitySettings DesktopFullScreenAlert::settingsOf(const DesktopAccessibilitySettings& desktop)
{
    // Desktops have no reduce-transparency setting: the backdrop keeps its transparency.
    return AlertAccessibilitySettings{
        .reduceMotion = !desktop.areAnimationsEnabled(),
        .reduceTransparency = false,
        .increasedContrast = desktop.isHighContrast(),
    };
}

} // namespace quorvane
