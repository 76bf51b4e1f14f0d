/*
 * Maps the desktop's animation and high-contrast settings onto the alert's settings; reduced
 * transparency always stays off.
 */
#include "alert/DesktopAlertAccessibility.h"

#include "platform/DesktopAccessibilitySettings.h"

namespace quorvane {

AlertAccessibilitySettings alertAccessibilitySettings(const DesktopAccessibilitySettings& desktop)
{
    return AlertAccessibilitySettings{
        .reduceMotion = !desktop.areAnimationsEnabled(),
        .reduceTransparency = false,
        .increasedContrast = desktop.isHighContrast(),
    };
}

} // namespace quorvane
