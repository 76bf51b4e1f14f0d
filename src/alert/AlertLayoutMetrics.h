#pragma once

#include <QList>
#include <QSize>

#include <optional>

class QFont;
class QString;

namespace quorvane {

// How far the page gives in to fit its screen. The page takes the first step of
// `AlertLayoutMetrics::fitSteps()` at which everything it shows, the snooze row included, fits
// the screen's height. The first gives in nothing: titles whole, the page's own measures. Each
// later one gives up a little more than the one before: first the meetings' titles take fewer
// lines (the rest elided), then the cards grow narrower, so that more of them stand side by side,
// then the spaces grow tighter.
struct AlertFitStep {
    // The most lines a meeting's title takes; none: as many as it needs, never elided.
    std::optional<int> titleLines;
    // The narrowest a grid column may grow.
    double gridMinimumColumnWidth = 300;
    // Tighter spaces between and inside the blocks, and a smaller headline.
    bool tight = false;

    bool operator==(const AlertFitStep&) const = default;
};

// The page's measures for a panel of the given size (the screen's size): a compact layout below
// 700 points of height, side margins growing with the width, and a grid of 300-540 point columns;
// a fit step that gives in changes some of them.
struct AlertLayoutMetrics {
    static constexpr int compactHeightLimit = 700;
    static constexpr double singleCardMaximumWidth = 540;
    static constexpr double gridMinimumColumnWidth = 300;
    static constexpr double gridMaximumColumnWidth = 540;
    static constexpr double gridMaximumWidth = 1120;
    static constexpr double headerMaximumWidth = 900;
    // The headline may shrink to this share of its size to fit on fewer lines.
    static constexpr double titleMinimumScale = 0.72;

    bool compact = false;
    double columnSpacing = 34;
    double headerSpacing = 18;
    double sideMargin = 24;
    double verticalMargin = 42;
    double titlePointSize = 54;
    double gridSpacing = 18;
    double cardInset = 24;
    double cardSpacing = 20;
    AlertFitStep fit;

    static AlertLayoutMetrics forPanel(QSize size, const AlertFitStep& fit = {});

    // The steps the page tries in turn, from the one that gives up nothing.
    static QList<AlertFitStep> fitSteps();

    // How many grid columns fit in `availableWidth` (at least one, at most three), and how wide
    // each column is.
    int gridColumns(double availableWidth) const;
    double gridColumnWidth(double availableWidth) const;

    // The narrowest width, at most `availableWidth`, at which `text` wrapped at its word
    // boundaries in `font` takes no more lines than it does at `availableWidth`. Wrapped there,
    // its lines come out about equally long: no lone word is left on the last line where the
    // width allows another beside it.
    static int balancedWrapWidth(const QString& text, const QFont& font, int availableWidth);

    // `text` wrapped at its word boundaries in `font` at `width`, in at most `maximumLines` lines:
    // the lines it takes, each ended by a line break but the last, and the last of them elided
    // when the text needs more. Whether it was elided tells the second.
    struct Elided {
        QString text;
        bool elided = false;
    };
    static Elided elidedToLines(const QString& text, const QFont& font, int width, int maximumLines);

    // The height a wrapped line of `font` at `width` keeps for whichever of `texts` it may show:
    // the tallest of them, and no less than `minimumLines` lines.
    static int roomForTexts(const QStringList& texts, const QFont& font, int width, int minimumLines);
};

} // namespace quorvane
