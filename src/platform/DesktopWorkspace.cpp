#include "platform/DesktopWorkspace.h"

#include "platform/DesktopCalendarLauncher.h"
#include "platform/DesktopURLOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace quorvane {

bool DesktopWorkspace::openWebURL(const QUrl& url)
{
    return DesktopURLOpener().openURL(url);
}

bool DesktopWorkspace::openOnlineAccountsSettings()
{
    struct Panel {
        const char* program;
        const char* argument;
    };
    for (const Panel panel :
         {Panel{"gnome-control-center", "online-accounts"}, Panel{"systemsettings", "kcm_kaccounts"}}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(panel.program));
        if (!program.isEmpty())
            return QProcess::startDetached(program, {QString::fromLatin1(panel.argument)});
    }
    return false;
}

bool DesktopWorkspace::openCalendarApplication()
{
    return DesktopCalendarLauncher::launch();
}

} // namespace quorvane
