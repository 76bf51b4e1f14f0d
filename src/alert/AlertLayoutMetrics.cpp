#include "alert/AlertLayoutMetrics.h"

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

} // namespace quorvane
