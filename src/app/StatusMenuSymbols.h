#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace quorvane {

// The pictures of the tray menu's items, all of one style: the icon theme's symbolic icons where
// the theme has every one that the menu may show, else the program's own symbols for all of
// them; either way drawn in the colour of the item's text, as the settings windows draw theirs:
// the menu's text colour, and its highlighted text colour on the row under the pointer or with
// its submenu open. A theme's full-colour icons are never mixed in.
struct StatusMenuSymbols {
    // The picture of a symbol name of the menu model, in `colour`, and in `highlightedColour` on
    // a highlighted row; a null icon for a name the menu does not use.
    static QIcon icon(const QString& symbol, const QColor& colour, const QColor& highlightedColour);
    // Whether the icon theme has a symbolic icon for every item of the menu.
    static bool themeHasThemAll();
};

} // namespace quorvane
