#pragma once

#include "platform/WorkspaceOpening.h"

namespace quorvane {

// The desktop's browser, its settings for online accounts (GNOME's or KDE's, where installed) and
// its calendar application.
class DesktopWorkspace final : public WorkspaceOpening {
public:
    bool openWebURL(const QUrl& url) override;
    bool openOnlineAccountsSettings() override;
    bool openCalendarApplication() override;
};

} // namespace quorvane
