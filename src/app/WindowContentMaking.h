#pragma once

#include <functional>

class QWidget;

namespace quorvane {

class SettingsNavigation;

// Makes the content of the program's three windows; the window coordinator hosts each in a
// window of its own. The maker holds whatever the views observe (the application model, the
// launch-at-login controller).
class WindowContentMaking {
public:
    virtual ~WindowContentMaking() = default;

    // `onFinish` ends onboarding: it closes the onboarding window.
    virtual QWidget* makeOnboarding(std::function<void()> onFinish) = 0;
    virtual QWidget* makeSettings(SettingsNavigation& navigation) = 0;
    virtual QWidget* makeAbout() = 0;
};

} // namespace quorvane
