#pragma once

#include "app/WindowContentMaking.h"

namespace quorvane {

class CalendarSetupModel;
class LaunchAtLoginController;

// Plain stand-ins for the onboarding, settings and About views until those views exist: each
// names its window and offers what can already be done (closing onboarding, the start-at-login
// switch, the version).
class PlaceholderWindowContent : public WindowContentMaking {
public:
    // With the model's calendar view, onboarding is the real onboarding window.
    explicit PlaceholderWindowContent(LaunchAtLoginController& launchAtLogin, CalendarSetupModel* calendarSetup = nullptr)
        : m_launchAtLogin(launchAtLogin), m_calendarSetup(calendarSetup) {}

    QWidget* makeOnboarding(std::function<void()> onFinish) override;
    QWidget* makeSettings(SettingsNavigation& navigation) override;
    QWidget* makeAbout() override;

private:
    LaunchAtLoginController& m_launchAtLogin;
    CalendarSetupModel* m_calendarSetup = nullptr;
};

} // namespace quorvane
