#pragma once

#include "app/AppModelCalendarSetup.h"
#include "app/AppModelSettingsBinding.h"
#include "app/WindowContentMaking.h"
#include "platform/InformationDictionary.h"
#include "windows/BackgroundPresence.h"

#include <functional>
#include <memory>

namespace quorvane {

class AppModel;
class WorkspaceOpening;

// The program's window content: the settings window over the application model and the
// launch-at-login controller with the Calendars page over the model's calendar view, the
// onboarding window over the same view, the About window over the information file.
class AppWindowContent final : public WindowContentMaking {
public:
    AppWindowContent(AppModel& model, std::shared_ptr<SettingsStore> settingsStore,
                     std::shared_ptr<ExclusionStore> exclusionStore, QString preferencesFilePath,
                     LaunchAtLoginController& launchAtLogin, std::shared_ptr<WorkspaceOpening> workspace);
    ~AppWindowContent() override;

    QWidget* makeOnboarding(std::function<void()> onFinish) override;
    QWidget* makeSettings(SettingsNavigation& navigation) override;
    QWidget* makeAbout() override;

    // How the onboarding and settings windows learn that no tray shows the program.
    void setBackgroundPresence(BackgroundPresence presence) { m_presence = std::move(presence); }
    // Where the About window reads the information dictionary; the file beside the program
    // unless set.
    void setInformationSource(std::function<QVariantMap()> read) { m_readInformation = std::move(read); }

private:
    AppModelSettingsBinding m_model;
    AppModelCalendarSetup m_calendarSetup;
    LaunchAtLoginBinding m_launchAtLogin;
    std::shared_ptr<WorkspaceOpening> m_workspace;
    BackgroundPresence m_presence;
    std::function<QVariantMap()> m_readInformation = &InformationDictionary::readBesideProgram;
};

} // namespace quorvane
