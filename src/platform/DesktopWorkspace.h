#pragma once

#include "platform/WorkspaceOpening.h"

namespace quorvane {

// The desktop's browser and its settings for online accounts (GNOME's or KDE's, where installed).
class DesktopWorkspace final : public WorkspaceOpening {
public:
    bool openWebURL(const QUrl& url) override;
    bool openOnlineAccountsSettings() override;
};

} // namespace quorvane
