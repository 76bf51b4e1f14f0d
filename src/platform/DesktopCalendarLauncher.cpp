/*
 * Looks for a calendar program on the executable search path, in a fixed order, and hands the
 * first one found, with its fixed arguments, to DesktopLauncher::run together with the given
 * patience.
 */
#include "platform/DesktopCalendarLauncher.h"

#include "platform/DesktopLauncher.h"

#include <QStandardPaths>
#include <QStringList>

namespace quorvane::DesktopCalendarLauncher {

QCoro::Task<bool> launch(std::chrono::milliseconds patience)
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
    // Only the first program found is run. If it fails, the ones after it are not tried.
    for (const Program& program : programs) {
        QString path = QStandardPaths::findExecutable(QString::fromLatin1(program.name));
        if (!path.isEmpty())
            co_return co_await DesktopLauncher::run(std::move(path), program.arguments, patience);
    }
    // Reached only when none of the four executables was found.
    co_return false;
}

} // namespace quorvane::DesktopCalendarLauncher
