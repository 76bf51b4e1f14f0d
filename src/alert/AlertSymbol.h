#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace quorvane {

// The alert's bundled symbols, drawn in one colour at a size in points for the given pixel
// ratio: "bell-waves", "repeat", "clock", "mappin", "video", "bell-slash".
QPixmap alertSymbol(const QString& name, const QColor& colour, int pointSize, qreal devicePixelRatio);

} // namespace quorvane
