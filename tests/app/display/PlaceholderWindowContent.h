#pragma once

#include "app/WindowContentMaking.h"

namespace quorvane {

class LaunchAtLoginController;

// Plain stand-ins for the onboarding, settings and About views, so the shell's windows (titles,
// sizes, placement) can be checked without the real views: each names its window and offers a
// little to click (closing onboarding, the start-at-login switch, the version).
class PlaceholderWindowContent : public WindowContentMaking {
public:
    explicit PlaceholderWindowContent(LaunchAtLoginController& launchAtLogin) : m_launchAtLogin(launchAtLogin) {}

    QWidget* makeOnboarding(std::function<void()> onFinish) override;
    QWidget* makeSettings(SettingsNavigation& navigation) override;
    QWidget* makeAbout() override;

private:
    LaunchAtLoginController& m_launchAtLogin;
};

} // namespace quorvane
