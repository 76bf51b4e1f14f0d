#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QString>

namespace quorvane {

// Draws a symbol's shapes in one colour at whatever size is asked for, faded for a disabled item:
// a theme's symbolic icon (stored in a dark grey that a dark window or menu would all but hide),
// or, where the theme has none, a bundled SVG symbol. Where a highlighted colour is given, the
// symbol of a highlighted item (the active and selected modes: a menu row under the pointer or
// with its submenu open) is drawn in it, as the item's text is.
class TintedSymbolEngine final : public QIconEngine {
public:
    // `bundledPath`: the resource path of the SVG drawn while `themed` is null.
    TintedSymbolEngine(QIcon themed, QString bundledPath, QColor colour, qreal disabledOpacity,
                       QColor highlightedColour = {});

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override;
    QString key() const override { return QStringLiteral("quorvane-tinted-symbol"); }

private:
    QIcon m_themed;
    QString m_bundledPath;
    QColor m_colour;
    qreal m_disabledOpacity;
    QColor m_highlightedColour;
};

} // namespace quorvane
