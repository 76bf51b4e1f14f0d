#pragma once

#include <QRegularExpression>
#include <QString>

namespace quorvane::testing {

// Screenshots taken under a desktop's platform theme (QT_QPA_PLATFORMTHEME=gtk3, optionally with
// GTK_THEME=Adwaita:dark) carry its name, so that they sit beside those of Qt's own look rather
// than replace them: "" without one, else for example "-gtk3-adwaita-dark".
inline QString platformThemeSuffix()
{
    const QString platformTheme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    if (platformTheme.isEmpty())
        return {};
    QString suffix = QLatin1Char('-') + platformTheme;
    const QString gtkTheme = qEnvironmentVariable("GTK_THEME");
    if (!gtkTheme.isEmpty())
        suffix += QLatin1Char('-') + gtkTheme;
    return suffix.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9-]+")), QStringLiteral("-"));
}

} // namespace quorvane::testing
