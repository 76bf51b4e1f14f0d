/*
 * Draws the alert's buttons by hand instead of through the widget style. paintEvent() takes the
 * fill, label colour and optional outline for the style and pressed state from lookOf(), draws the
 * rounded shape, then the focus ring, then the symbol and label centred together. sizeHint() and
 * paintLabel() measure the content the same way, the symbol being a square as tall as the font.
 * setLive() and setIncreasedContrast() only change state and repaint.
 */
#include "alert/AlertButton.h"

#include "alert/AlertPalette.h"
#include "alert/AlertSymbol.h"
#include "alert/FullScreenAlertViewModel.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvane {
namespace {

constexpr int horizontalPadding = 20;
constexpr int verticalPadding = 12;
constexpr int symbolGap = 8;
constexpr qreal cornerRadius = 12;
constexpr qreal focusRingInset = 3;
constexpr qreal focusRingWidth = 2.5;

int labelPixelSize(AlertButton::Style style)
{
    // Join's label is one pixel larger than the label of any other style.
    return style == AlertButton::Style::primary ? 15 : 14;
}

int labelWeight(AlertButton::Style style)
{
    // Snooze and Exclude labels are demi-bold; Join and Dismiss, drawn on light fills, are bold.
    return style == AlertButton::Style::secondary || style == AlertButton::Style::exclude ? QFont::DemiBold
                                                                                          : QFont::Bold;
}

// A button's colours in its style, pressed or not.
struct ButtonLook {
    QColor fill;
    QColor label;
    std::optional<AlertOutline> outline;
    QColor outlineColour;
};

// While pressed, snooze dims its cream label to 70% and keeps its fill, Dismiss and Join dim their
// fill to 76%, and Exclude looks the same pressed or not.
ButtonLook lookOf(AlertButton::Style style, bool pressed, bool increasedContrast)
{
    switch (style) {
    case AlertButton::Style::secondary:
        return {AlertPalette::surface(), AlertPalette::withOpacity(AlertPalette::cream(), pressed ? 0.7 : 1.0),
                AlertOutline::secondaryButton(increasedContrast), AlertPalette::cream()};
    case AlertButton::Style::dismiss:
        return {AlertPalette::withOpacity(AlertPalette::cream(), pressed ? 0.76 : 1.0), AlertPalette::ink(),
                std::nullopt, QColor()};
    case AlertButton::Style::primary:
        return {AlertPalette::withOpacity(AlertPalette::teal(), pressed ? 0.76 : 1.0), AlertPalette::ink(),
                std::nullopt, QColor()};
    case AlertButton::Style::exclude:
        break;
    }
    // Exclude, reached through the break above, and any value outside the enumeration: ink at 80%
    // behind a cream label, outlined in the muted colour.
    return {AlertPalette::withOpacity(AlertPalette::ink(), 0.8), AlertPalette::cream(), AlertOutline{0.36, 1},
            AlertPalette::muted()};
}

} // namespace

AlertButton::AlertButton(Style style, const QString& text, const QString& symbol, QWidget* parent)
    : QPushButton(text, parent), m_style(style), m_symbol(symbol)
{
    QFont labelFont = font();
    labelFont.setPixelSize(labelPixelSize(style));
    labelFont.setWeight(static_cast<QFont::Weight>(labelWeight(style)));
    setFont(labelFont);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button as the pointer enters and leaves it.
    setAttribute(Qt::WA_Hover);
}

void AlertButton::setIncreasedContrast(bool increased)
{
    // Repaints only on a real change.
    if (m_increasedContrast == increased)
        return;
    m_increasedContrast = increased;
    update();
}

void AlertButton::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    update();
}

QSize AlertButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 80 pixels wide and a font 18 pixels high, with a symbol, gives 80 + 40 + 18 +
    // 8 = 146 wide and 18 + 24 = 42 high.
    int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    if (!m_symbol.isEmpty())
        width += metrics.height() + symbolGap;
    return QSize(width, metrics.height() + 2 * verticalPadding);
}

void AlertButton::keyPressEvent(QKeyEvent* event)
{
    // Return acts on the button with the keyboard, as Space does, whatever modifiers are held
    // with it: the keyboard is on a button only where the alert put it (the primary meeting's
    // Join) or where the user moved it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter are consumed even when the button is disabled, so they never pass on to
        // the parent widgets.
        if (isEnabled())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void AlertButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    const auto reason = event->reason();
    // Any other reason, such as focus set by code or focus regained when the window turns active,
    // emits nothing; only the user's own moves count.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
        || reason == Qt::ShortcutFocusReason)
        Q_EMIT keyboardMovedHereByUser();
}

void AlertButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A button that is not live yet is drawn at 45% opacity in every part, its focus ring and
    // label included.
    if (!m_live)
        painter.setOpacity(0.45);
    const ButtonLook look = lookOf(m_style, isDown(), m_increasedContrast);
    // The shape shrinks by half the outline's width so that the stroke, centred on the path, stays
    // inside the widget. A 1-pixel outline gives a 0.5-pixel inset.
    const qreal inset = look.outline ? look.outline->width / 2.0 : 0.0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(look.outline
                       ? QPen(AlertPalette::withOpacity(look.outlineColour, look.outline->opacity), look.outline->width)
                       : Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    // The ring shows only while the alert's window is active, so an inactive alert shows no
    // keyboard place.
    if (hasFocus() && window()->isActiveWindow())
        paintFocusRing(painter);
    paintLabel(painter, look.label);
}

void AlertButton::paintFocusRing(QPainter& painter) const
{
    // The keyboard's place, once the alert has the keyboard: a ring just inside the edge, in a
    // colour that stands out from this button's own fill (ink on the light fills, teal on the
    // dark ones), so that it shows on a teal Join as well as on a dark snooze button.
    const bool lightFill = m_style == Style::primary || m_style == Style::dismiss;
    painter.setPen(QPen(lightFill ? AlertPalette::ink() : AlertPalette::teal(), focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so the path sits 3 + 1.25 = 4.25 pixels in and the outer
    // edge of the ring 3 pixels in. Its corner radius shrinks to 12 - 4.25 = 7.75 so that the ring
    // follows the shape.
    const qreal ringInset = focusRingInset + focusRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(ringInset, ringInset, -ringInset, -ringInset),
                            cornerRadius - ringInset, cornerRadius - ringInset);
}

void AlertButton::paintLabel(QPainter& painter, const QColor& colour) const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int symbolSize = m_symbol.isEmpty() ? 0 : metrics.height();
    const int contentWidth = textWidth + (symbolSize ? symbolSize + symbolGap : 0);
    // Symbol and text are centred across the width as one block. The symbol is centred vertically
    // on its own.
    int x = (width() - contentWidth) / 2;
    if (symbolSize) {
        // Drawn in the label's colour at the screen's pixel ratio, so it follows the style and
        // pressed colours of the text.
        const QPixmap symbol = alertSymbol(m_symbol, colour, symbolSize, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - symbolSize) / 2.0), symbol);
        x += symbolSize + symbolGap;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace quorvane
