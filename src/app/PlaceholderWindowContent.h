#pragma once

#include "app/WindowContentMaking.h"

namespace quorvane {

class LaunchAtLoginController;

// Plain stand-ins for the onboarding, settings and About views until those views exist: each
// names its window and offers what can already be done (closing onboarding, the start-at-login
// switch, the version).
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
