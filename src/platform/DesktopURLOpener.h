#pragma once

#include "platform/DesktopLauncher.h"
#include "platform/URLOpening.h"

namespace quorvane {

// Opens web addresses through the desktop's URL handler, xdg-open, and learns from its exit
// whether a browser took the address.
class DesktopURLOpener final : public URLOpening {
public:
    explicit DesktopURLOpener(std::chrono::milliseconds patience = DesktopLauncher::patience) : m_patience(patience) {}

    // Whether `url` is an http or https address with a host: the only kind handed over.
    static bool isWebAddress(const QUrl& url);

    QCoro::Task<bool> openURL(QUrl url) override;

private:
    std::chrono::milliseconds m_patience;
};

} // namespace quorvane
