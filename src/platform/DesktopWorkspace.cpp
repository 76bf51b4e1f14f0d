/*
 * Opens the browser, an online-accounts settings panel or the calendar application, each through a
 * launcher given the stored patience, and yields the launcher's answer of whether it succeeded.
 */
#include "platform/DesktopWorkspace.h"

#include "platform/DesktopCalendarLauncher.h"
#include "platform/DesktopURLOpener.h"

#include <QStandardPaths>

namespace quorvane {

QCoro::Task<bool> DesktopWorkspace::openWebURL(QUrl url)
{
    co_return co_await DesktopURLOpener(m_patience).openURL(std::move(url));
}

QCoro::Task<bool> DesktopWorkspace::openOnlineAccountsSettings()
{
    struct Panel {
        const char* program;
        const char* argument;
    };
    // GNOME's panel is tried first, and the first program found is the only one run: if it fails,
    // its false is returned without trying KDE's.
    for (const Panel panel :
         {Panel{"gnome-control-center", "online-accounts"}, Panel{"systemsettings", "kcm_kaccounts"}}) {
        QString program = QStandardPaths::findExecutable(QString::fromLatin1(panel.program));
        if (!program.isEmpty())
            co_return co_await DesktopLauncher::run(std::move(program), {QString::fromLatin1(panel.argument)},
                                                    m_patience);
    }
    // Neither panel is installed.
    co_return false;
}

QCoro::Task<bool> DesktopWorkspace::openCalendarApplication()
{
    co_return co_await DesktopCalendarLauncher::launch(m_patience);
}

} // namespace quorvane
