#pragma once

#include "platform/DesktopLauncher.h"
#include "platform/WorkspaceOpening.h"

namespace quorvane {

// The desktop's browser, its settings for online accounts (GNOME's or KDE's, where installed) and
// its calendar application. Each answers from the launcher's own exit.
class DesktopWorkspace final : public WorkspaceOpening {
public:
    explicit DesktopWorkspace(std::chrono::milliseconds patience = DesktopLauncher::patience) : m_patience(patience) {}

    QCoro::Task<bool> openWebURL(QUrl url) override;
    QCoro::Task<bool> openOnlineAccountsSettings() override;
    QCoro::Task<bool> openCalendarApplication() override;

private:
    std::chrono::milliseconds m_patience;
};

} // namespace quorvane
