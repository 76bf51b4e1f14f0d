#pragma once

#include "alert/FullScreenAlertController.h"
#include "alert/QtAlertWindowBackend.h"
#include "platform/DesktopAccessibilitySettings.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <QDBusConnection>

namespace quorvane {

// The full-screen alert of the running program, built once by the composition root: the
// controller with its own timer service for keyboard-focus delays and its safety end, the
// desktop's windows, and the desktop's contrast and animation settings followed on the session
// bus.
class DesktopFullScreenAlert final {
public:
    DesktopFullScreenAlert(AlertPresentationSessionMonitoring& presentationSessionMonitor,
                           const QDBusConnection& sessionBus);

    AppAlertPresenting& presenter() { return m_controller; }
    FullScreenAlertController& controller() { return m_controller; }

    // The accessibility settings the alert follows, as the desktop reports them now.
    static AlertAccessibilitySettings settingsOf(const DesktopAccessibilitySettings& desktop);

private:
    RunLoopAlertTimerScheduler m_focusTimers;
    DesktopAccessibilitySettings m_desktopSettings;
    QtAlertWindowBackend m_windows;
    FullScreenAlertController m_controller;
};

} // namespace quorvane
