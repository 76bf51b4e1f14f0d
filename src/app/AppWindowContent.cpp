/*
 * Builds the content of the onboarding, settings and about windows. The constructor sets up one
 * settings binding and one calendar setup over the same model, shared by every view made here;
 * each make function returns a new widget from those pieces and the background presence. The about
 * view reads the information dictionary afresh and opens its links through the workspace.
 */
#include "app/AppWindowContent.h"

#include "app/AppLink.h"
#include "platform/InformationDictionary.h"
#include "platform/WorkspaceOpening.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsView.h"

namespace quorvane {

namespace {

// Answers false without trying when there is no workspace; otherwise whatever the workspace's web
// opening answers.
QCoro::Task<bool> openWithWorkspace(std::shared_ptr<WorkspaceOpening> workspace, QUrl address)
{
    co_return workspace&& co_await workspace->openWebURL(std::move(address));
}

} // namespace

// m_model is built from the model, both stores and the file path, and is what the settings view
// receives; m_calendarSetup takes the same model.
AppWindowContent::AppWindowContent(AppModel& model, std::shared_ptr<SettingsStore> settingsStore,
                                   std::shared_ptr<ExclusionStore> exclusionStore, QString preferencesFilePath,
                                   LaunchAtLoginController& launchAtLogin, std::shared_ptr<WorkspaceOpening> workspace)
    : m_model(model, std::move(settingsStore), std::move(exclusionStore), std::move(preferencesFilePath)),
      m_calendarSetup(model), m_launchAtLogin(launchAtLogin), m_workspace(std::move(workspace))
{
}

AppWindowContent::~AppWindowContent() = default;

QWidget* AppWindowContent::makeOnboarding(std::function<void()> onFinish)
{
    // No parent is given here, so the caller takes ownership of the returned widget.
    auto* view = new OnboardingView(m_calendarSetup, std::move(onFinish));
    view->setBackgroundPresence(m_presence);
    return view;
}

QWidget* AppWindowContent::makeSettings(SettingsNavigation& navigation)
{
    auto* view = new SettingsView(m_model, m_launchAtLogin, navigation);
    // The calendars page is built on the shared calendar setup; the maker ignores the binding and
    // controller it is handed.
    view->setPageMaker(SettingsPage::calendars, [this](SettingsWindowModel&, LaunchAtLoginControlling&) -> QWidget* {
        return new CalendarSettings(m_calendarSetup);
    });
    view->setBackgroundPresence(m_presence);
    return view;
}

QWidget* AppWindowContent::makeAbout()
{
    // Read when the window opens, never kept: the file is the only truth.
    const QVariantMap info = m_readInformation();
    // Looks the key up among the five links and builds that link's URL from the same snapshot of
    // info; a key matching none gives no URL.
    const auto linkURL = [info](const QString& key) -> std::optional<QUrl> {
        for (const AppLink link :
             {AppLink::website, AppLink::privacy, AppLink::terms, AppLink::support, AppLink::update})
            if (infoDictionaryKey(link) == key)
                return url(link, info);
        return std::nullopt;
    };
    // Copied so the opener holds its own shared pointer and keeps the workspace alive without
    // capturing this.
    std::shared_ptr<WorkspaceOpening> workspace = m_workspace;
    return new AboutView(info, linkURL, [workspace](QUrl address) { return openWithWorkspace(workspace, address); });
}

} // namespace quorvane
