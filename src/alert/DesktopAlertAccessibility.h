#pragma once

#include "alert/FullScreenAlertViewModel.h"

namespace quorvane {

class DesktopAccessibilitySettings;

// The accessibility settings the alert follows, as the desktop reports them now. Desktops have
// no reduce-transparency setting: the backdrop keeps its transparency.
AlertAccessibilitySettings alertAccessibilitySettings(const DesktopAccessibilitySettings& desktop);

} // namespace quorvane
