/*
 * Renders one symbol as a single-colour pixmap. The themed icon is used, or the bundled SVG when
 * that icon is null, and it is drawn centred in the largest square that fits the requested size.
 * SourceIn composition then recolours every covered pixel. paint() asks pixmap() for a bitmap at
 * the device's pixel ratio and draws it, and clone() copies all five fields into a new engine.
 */
#include "windows/TintedSymbolEngine.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace quorvane {

TintedSymbolEngine::TintedSymbolEngine(QIcon themed, QString bundledPath, QColor colour, qreal disabledOpacity,
                                       QColor highlightedColour)
    : m_themed(std::move(themed)), m_bundledPath(std::move(bundledPath)), m_colour(std::move(colour)),
      m_disabledOpacity(disabledOpacity), m_highlightedColour(std::move(highlightedColour))
{
}

void TintedSymbolEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // Without a paint device the ratio falls back to 1, so the bitmap is made at the logical size.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), drawn);
}

QPixmap TintedSymbolEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(size.width(), size.height());
    // For example, a 32 by 20 size gives a side of 20 and an x offset of 6, which centres the
    // square horizontally.
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    if (m_themed.isNull()) {
        QSvgRenderer renderer(m_bundledPath);
        renderer.render(&painter, QRectF(square));
    } else {
        m_themed.paint(&painter, square);
    }
    // The shapes are drawn in whatever colour; the colour asked for goes where they cover.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const bool highlighted = mode == QIcon::Active || mode == QIcon::Selected;
    // Active and Selected use the highlighted colour only when a valid one was given; the
    // default-constructed colour is invalid, so it falls back to m_colour.
    QColor colour = highlighted && m_highlightedColour.isValid() ? m_highlightedColour : m_colour;
    if (mode == QIcon::Disabled)
        colour.setAlphaF(colour.alphaF() * m_disabledOpacity);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

QIconEngine* TintedSymbolEngine::clone() const
{
    return new TintedSymbolEngine(m_themed, m_bundledPath, m_colour, m_disabledOpacity, m_highlightedColour);
}

} // namespace quorvane
