#include "platform/DesktopURLOpener.h"

#include <QStandardPaths>

namespace quorvane {

bool DesktopURLOpener::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
           && !url.host().isEmpty();
}

QCoro::Task<bool> DesktopURLOpener::openURL(QUrl url)
{
    if (!isWebAddress(url))
        co_return false;
    // The address whole and encoded, as one argument: nothing in it reaches a shell.
    co_return co_await DesktopLauncher::run(QStandardPaths::findExecutable(QStringLiteral("xdg-open")),
                                            {url.toString(QUrl::FullyEncoded)}, m_patience);
}

} // namespace quorvane
