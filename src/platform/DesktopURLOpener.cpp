#include "platform/DesktopURLOpener.h"

#include <QDesktopServices>

namespace quorvane {

bool DesktopURLOpener::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
           && !url.host().isEmpty();
}

bool DesktopURLOpener::openURL(const QUrl& url)
{
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace quorvane
