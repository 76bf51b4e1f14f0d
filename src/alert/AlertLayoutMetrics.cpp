/*
 * Turns a panel's size and a fit step into the page's spacings and type sizes, and measures text
 * for the page. `forPanel` starts from the full or compact measures and replaces some of them when
 * the step is tight; the grid functions read the step's narrowest column. The text functions
 * depend only on the text, font and widths given: the narrowest width that keeps a text's line
 * count, the height to keep for a set of texts, and a text cut to a number of lines.
 */
#include "alert/AlertLayoutMetrics.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

AlertLayoutMetrics AlertLayoutMetrics::forPanel(QSize size, const AlertFitStep& fit)
{
    AlertLayoutMetrics metrics;
    metrics.fit = fit;
    // A panel 600 points high is compact; one 700 high is not.
    metrics.compact = size.height() < compactHeightLimit;
    metrics.columnSpacing = metrics.compact ? 22 : 34;
    metrics.headerSpacing = metrics.compact ? 12 : 18;
    metrics.verticalMargin = metrics.compact ? 24 : 42;
    metrics.titlePointSize = metrics.compact ? 38 : 54;
    // The side margin is 6.5% of the width, kept between 24 and 88: 800 wide gives 52, 1920 wide
    // gives 124.8, which is kept at 88.
    metrics.sideMargin = std::clamp(size.width() * 0.065, 24.0, 88.0);
    // A tight step overrides the full or compact values, and also sets the grid spacing, card
    // inset and card spacing, which otherwise keep the struct's defaults of 18, 24 and 20.
    if (fit.tight) {
        metrics.columnSpacing = metrics.compact ? 14 : 20;
        metrics.headerSpacing = metrics.compact ? 8 : 12;
        metrics.verticalMargin = metrics.compact ? 14 : 24;
        metrics.titlePointSize = metrics.compact ? 32 : 40;
        metrics.gridSpacing = 12;
        metrics.cardInset = 18;
        metrics.cardSpacing = 12;
    }
    return metrics;
}

QList<AlertFitStep> AlertLayoutMetrics::fitSteps()
{
    // Titles are cut only where the page would not fit its screen with them whole, with tighter
    // spaces between its blocks (the room kept for the failure line included).
    return {
        {.titleLines = std::nullopt, .gridMinimumColumnWidth = 300, .tight = false},
        {.titleLines = std::nullopt, .gridMinimumColumnWidth = 300, .tight = true},
        {.titleLines = 3, .gridMinimumColumnWidth = 300, .tight = false},
        {.titleLines = 2, .gridMinimumColumnWidth = 300, .tight = false},
        {.titleLines = 2, .gridMinimumColumnWidth = 250, .tight = false},
        {.titleLines = 2, .gridMinimumColumnWidth = 250, .tight = true},
        {.titleLines = 1, .gridMinimumColumnWidth = 250, .tight = true},
    };
}

int AlertLayoutMetrics::gridColumns(double availableWidth) const
{
    // Width past 1120 adds no columns.
    const double width = std::min(availableWidth, gridMaximumWidth);
    // n columns need n widths plus n-1 spacings, so the count is (width + spacing) / (column +
    // spacing), rounded down: 1120 wide with 300 and 18 gives floor(1138 / 318) = 3; 600 wide
    // gives 1.
    const auto fitting =
        static_cast<int>(std::floor((width + gridSpacing) / (fit.gridMinimumColumnWidth + gridSpacing)));
    return std::clamp(fitting, 1, 3);
}

double AlertLayoutMetrics::gridColumnWidth(double availableWidth) const
{
    const double width = std::min(availableWidth, gridMaximumWidth);
    const int columns = gridColumns(width);
    // The spacings between columns come out before dividing, and no column grows past 540: 1120
    // wide in 3 columns with 18 spacing gives (1120 - 36) / 3, about 361.3.
    return std::min((width - gridSpacing * (columns - 1)) / columns, gridMaximumColumnWidth);
}

int AlertLayoutMetrics::balancedWrapWidth(const QString& text, const QFont& font, int availableWidth)
{
    const QFontMetrics metrics(font);
    const auto heightAt = [&](int width) {
        // The box is tall enough that the wrapped text is never cut, so its height counts every
        // line.
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    };
    const int available = std::max(availableWidth, 1);
    // No narrower than the widest word, which never wraps.
    int narrowest = 1;
    for (const auto& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        narrowest = std::max(narrowest, metrics.horizontalAdvance(word));
    // A word as wide as the room leaves no narrower width to try.
    if (narrowest >= available)
        return available;
    // The height at the full width fixes the line count that every narrower width must keep.
    const int height = heightAt(available);
    // The fewest lines need the most width: the narrowest width that keeps them is found by
    // halving the range between the widest word and the available width.
    int fits = available;
    // Height only grows as the width shrinks, so `fits` always keeps the height and `narrowest`
    // never passes the answer: from 100 and 500 it tries 300, and then keeps 300 or moves on from
    // 301.
    while (narrowest < fits) {
        const int middle = narrowest + (fits - narrowest) / 2;
        if (heightAt(middle) <= height)
            fits = middle;
        else
            narrowest = middle + 1;
    }
    return fits;
}

int AlertLayoutMetrics::roomForTexts(const QStringList& texts, const QFont& font, int width, int minimumLines)
{
    const QFontMetrics metrics(font);
    // With two lines of 20-point spacing, at least 40 is kept even when every text is empty or
    // shorter.
    int room = metrics.lineSpacing() * minimumLines;
    for (const QString& text : texts)
        room = std::max(
            room, metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text).height());
    return room;
}

AlertLayoutMetrics::Elided AlertLayoutMetrics::elidedToLines(const QString& text, const QFont& font, int width,
                                                             int maximumLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    int restStart = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        // With at most 2 lines, the first line is kept and the second line's start marks the rest;
        // a maximum of zero or less counts as one.
        if (lines.size() == std::max(maximumLines, 1) - 1) {
            restStart = line.textStart();
            break;
        }
        // Each kept line loses the spaces left at its wrap.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The text took fewer lines than the maximum: it comes back unchanged.
    if (restStart < 0)
        return {text, false};
    // The last line shows as much of the rest as fits, and says that more follows.
    const QString rest = text.mid(restStart).simplified();
    const QString last = QFontMetrics(font).elidedText(rest, Qt::ElideRight, std::max(width, 1));
    // The rest fits whole on the last line: the text takes exactly the maximum and comes back as
    // given, with no line breaks added.
    if (last == rest)
        return {text, false};
    lines.append(last);
    return {lines.join(QLatin1Char('\n')), true};
}

} // namespace quorvane
