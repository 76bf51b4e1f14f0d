#include "app/StatusMenuSymbols.h"

#include "windows/TintedSymbolEngine.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

// A symbol name of the menu model, the freedesktop name of the theme's icon of that meaning
// (its symbolic variant has "-symbolic" after it), and the program's own symbol of it.
struct MenuSymbol {
    const char* symbol;
    const char* themeName;
    const char* bundled;
};

constexpr std::array<MenuSymbol, 8> menuSymbols{{
    {"clock.badge.exclamationmark.fill", "alarm", "clock-exclamation"},
    {"calendar.badge.exclamationmark", "dialog-warning", "calendar-exclamation"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk", "externaldrive-exclamation"},
    {"person.crop.circle.badge.exclamationmark", "avatar-default", "person-exclamation"},
    {"arrow.triangle.2.circlepath.circle.fill", "view-refresh", "arrow-circlepath"},
    {"exclamationmark.triangle.fill", "dialog-warning", "exclamationmark-triangle"},
    {"video", "camera-web", "video"},
    {"calendar", "x-office-calendar", "calendar"},
}};

QString symbolicName(const MenuSymbol& entry)
{
    return QString::fromLatin1(entry.themeName) + QStringLiteral("-symbolic");
}

// The theme's own icon of that name, not one it falls back to by a shorter name.
QIcon themeSymbol(const MenuSymbol& entry)
{
    const QString name = symbolicName(entry);
    if (!QIcon::hasThemeIcon(name))
        return {};
    QIcon found = QIcon::fromTheme(name);
    return found.name() == name ? found : QIcon();
}

// A disabled item's symbol fades with the menu's disabled text.
constexpr qreal disabledSymbolOpacity = 0.45;

} // namespace

bool StatusMenuSymbols::themeHasThemAll()
{
    return std::all_of(menuSymbols.begin(), menuSymbols.end(),
                       [](const MenuSymbol& entry) { return !themeSymbol(entry).isNull(); });
}

QIcon StatusMenuSymbols::icon(const QString& symbol, const QColor& colour, const QColor& highlightedColour)
{
    const auto found = std::find_if(menuSymbols.begin(), menuSymbols.end(),
                                    [&](const MenuSymbol& entry) { return symbol == QLatin1String(entry.symbol); });
    if (found == menuSymbols.end())
        return {};
    return QIcon(new TintedSymbolEngine(themeHasThemAll() ? themeSymbol(*found) : QIcon(),
                                        QStringLiteral(":/quorvane/symbols/%1.svg").arg(QLatin1String(found->bundled)),
                                        colour, disabledSymbolOpacity, highlightedColour));
}

} // namespace quorvane
