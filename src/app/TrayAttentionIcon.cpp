#include "app/TrayAttentionIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quorvane {

namespace {

// An amber disc with a white exclamation mark and a thin outline in the colour of the panel it
// sits on, so that it stands out from the icon below it on light and dark panels alike.
void paintBadge(QPainter& painter, const QRectF& disc)
{
    painter.setPen(QPen(QColor(0, 0, 0, 110), std::max(1.0, disc.width() / 14.0)));
    painter.setBrush(QColor(0xF5, 0x9E, 0x0B));
    painter.drawEllipse(disc);
    const qreal unit = disc.width() / 10.0;
    const QPointF centre = disc.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    QPainterPath mark;
    mark.addRoundedRect(QRectF(centre.x() - unit * 0.8, disc.top() + unit * 1.8, unit * 1.6, unit * 4.2), unit * 0.7,
                        unit * 0.7);
    mark.addEllipse(QPointF(centre.x(), disc.bottom() - unit * 2.3), unit * 0.95, unit * 0.95);
    painter.drawPath(mark);
}

} // namespace

QIcon trayAttentionIcon(const QIcon& programIcon)
{
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        programIcon.paint(&painter, QRect(0, 0, size, size));
        // Over half the icon: smaller would be a speck in a panel of 16 pixels.
        const qreal badge = size * 0.58;
        paintBadge(painter, QRectF(size - badge, size - badge, badge, badge).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace quorvane
