#include "alert/AlertSymbol.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace quorvane {

QPixmap alertSymbol(const QString& name, const QColor& colour, int pointSize, qreal devicePixelRatio)
{
    // Every card draws the same few symbols; each is drawn from its SVG once.
    const QString key = QStringLiteral("quorvane-alert-symbol:%1:%2:%3:%4")
                            .arg(name, colour.name(QColor::HexArgb))
                            .arg(pointSize)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const int pixels = static_cast<int>(std::ceil(pointSize * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/alert/symbols/%1.svg").arg(name));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The symbols are drawn as shapes; the colour goes where they cover.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace quorvane
