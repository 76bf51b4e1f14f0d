#pragma once

#include "platform/URLOpening.h"

namespace quorvane {

// Opens web addresses through the desktop's URL handler (xdg-open and its portal).
class DesktopURLOpener final : public URLOpening {
public:
    // Whether `url` is an http or https address with a host: the only kind handed over.
    static bool isWebAddress(const QUrl& url);

    bool openURL(const QUrl& url) override;
};

} // namespace quorvane
