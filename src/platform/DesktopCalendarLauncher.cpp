#include "platform/DesktopCalendarLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quorvane::DesktopCalendarLauncher {

bool launch()
{
    struct Program {
        const char* name;
        QStringList arguments;
    };
    const Program programs[] = {
        {"gnome-calendar", {}},
        {"evolution", {QStringLiteral("-c"), QStringLiteral("calendar")}},
        {"korganizer", {}},
        {"merkuro-calendar", {}},
    };
    for (const Program& program : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program.name));
        if (!path.isEmpty())
            return QProcess::startDetached(path, program.arguments);
    }
    return false;
}

} // namespace quorvane::DesktopCalendarLauncher
