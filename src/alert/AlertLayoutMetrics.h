#pragma once

#include <QSize>

class QFont;
class QString;

namespace quorvane {

// The page's measures for a panel of the given size (the screen's size): a compact layout below
// 700 points of height, side margins growing with the width, and a grid of 300-540 point columns.
struct AlertLayoutMetrics {
    static constexpr int compactHeightLimit = 700;
    static constexpr double singleCardMaximumWidth = 540;
    static constexpr double gridMinimumColumnWidth = 300;
    static constexpr double gridMaximumColumnWidth = 540;
    static constexpr double gridSpacing = 18;
    static constexpr double gridMaximumWidth = 1120;
    static constexpr double headerMaximumWidth = 900;

    bool compact = false;
    double columnSpacing = 34;
    double headerSpacing = 18;
    double sideMargin = 24;
    double verticalMargin = 42;
    double titlePointSize = 54;

    static AlertLayoutMetrics forPanel(QSize size);

    // How many grid columns fit in `availableWidth` (at least one, at most three), and how wide
    // each column is.
    static int gridColumns(double availableWidth);
    static double gridColumnWidth(double availableWidth);

    // The narrowest width, at most `availableWidth`, at which `text` wrapped at its word
    // boundaries in `font` takes no more lines than it does at `availableWidth`. Wrapped there,
    // its lines come out about equally long: no lone word is left on the last line where the
    // width allows another beside it.
    static int balancedWrapWidth(const QString& text, const QFont& font, int availableWidth);
};

} // namespace quorvane
