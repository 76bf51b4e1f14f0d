#include "alert/AlertLayoutMetrics.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvane {

AlertLayoutMetrics AlertLayoutMetrics::forPanel(QSize size)
{
    AlertLayoutMetrics metrics;
    metrics.compact = size.height() < compactHeightLimit;
    metrics.columnSpacing = metrics.compact ? 22 : 34;
    metrics.headerSpacing = metrics.compact ? 12 : 18;
    metrics.verticalMargin = metrics.compact ? 24 : 42;
    metrics.titlePointSize = metrics.compact ? 38 : 54;
    metrics.sideMargin = std::clamp(size.width() * 0.065, 24.0, 88.0);
    return metrics;
}

int AlertLayoutMetrics::gridColumns(double availableWidth)
{
    const double width = std::min(availableWidth, gridMaximumWidth);
    const auto fitting = static_cast<int>(std::floor((width + gridSpacing) / (gridMinimumColumnWidth + gridSpacing)));
    return std::clamp(fitting, 1, 3);
}

double AlertLayoutMetrics::gridColumnWidth(double availableWidth)
{
    const double width = std::min(availableWidth, gridMaximumWidth);
    const int columns = gridColumns(width);
    return std::min((width - gridSpacing * (columns - 1)) / columns, gridMaximumColumnWidth);
}

int AlertLayoutMetrics::balancedWrapWidth(const QString& text, const QFont& font, int availableWidth)
{
    const QFontMetrics metrics(font);
    const auto heightAt = [&](int width) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    };
    const int available = std::max(availableWidth, 1);
    // No narrower than the widest word, which never wraps.
    int narrowest = 1;
    for (const auto& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        narrowest = std::max(narrowest, metrics.horizontalAdvance(word));
    if (narrowest >= available)
        return available;
    const int height = heightAt(available);
    // The fewest lines need the most width: the narrowest width that keeps them is found by
    // halving the range between the widest word and the available width.
    int fits = available;
    while (narrowest < fits) {
        const int middle = narrowest + (fits - narrowest) / 2;
        if (heightAt(middle) <= height)
            fits = middle;
        else
            narrowest = middle + 1;
    }
    return fits;
}

} // namespace quorvane
