/*
 * Derives fonts and colours from a widget's font and palette, or from the application's, and
 * builds the frameless scroll area and width-capped column that pages sit in. The colour helpers
 * share one rule. contrast() computes the WCAG ratio from relative luminance, and standingOut()
 * pushes a wanted colour toward white or black until it reaches a required ratio against both the
 * window and the base colour. The layout helpers chain together: scrollingPage fills the page with
 * a scroll area, scrollingColumn gives that area a holder widget, and readableColumn places the
 * capped column in the holder.
 */
#include "windows/WindowStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorvane::WindowStyle {

QFont font(const QWidget* widget, TextSize size, QFont::Weight weight)
{
    QFont font = widget ? widget->font() : QFont();
    // A font sized in pixels reports no positive point size, so the factors are applied to 10
    // points instead; a title then becomes 13.5 points.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (size) {
    case TextSize::title:
        font.setPointSizeF(base * 1.35);
        break;
    case TextSize::body:
        break;
    case TextSize::callout:
        font.setPointSizeF(base * 0.95);
        break;
    case TextSize::caption:
        font.setPointSizeF(base * 0.85);
        break;
    }
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor background = palette.color(QPalette::Window);
    // Each channel is 62% text and 38% background: black text on a white window gives 0.38 on
    // every channel.
    const auto mix = [](float a, float b) { return a * 0.62f + b * 0.38f; };
    return QColor::fromRgbF(mix(text.redF(), background.redF()), mix(text.greenF(), background.greenF()),
                            mix(text.blueF(), background.blueF()));
}

namespace {

// Whether the desktop's palette is a dark one (light text on a dark window).
bool darkPalette()
{
    const QPalette palette = QGuiApplication::palette();
    // The palette counts as dark when its window is less light than its text, not by a fixed
    // threshold.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        // Each sRGB channel is linearised before weighting, as the WCAG relative-luminance formula
        // requires.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite for black: black on white gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor standingOut(const QColor& wanted, const QPalette& palette, double least)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor field = palette.color(QPalette::Active, QPalette::Base);
    // Darkness is judged from the Active group only, by the same window-versus-text lightness test
    // as darkPalette().
    const bool dark = window.lightness() < palette.color(QPalette::Active, QPalette::WindowText).lightness();
    const QColor end = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Mixed with ever more of white or black, which stand far enough from any ground of their side.
    QColor colour = wanted;
    // There are at most 20 steps of 5%, each mixed afresh from `wanted` so the shares do not
    // compound. At step 20 the colour is pure white or black, and that colour is returned even if
    // it still falls short of `least`. A colour already far enough apart is returned unchanged.
    for (int step = 1; step <= 20 && std::min(contrast(colour, window), contrast(colour, field)) < least; ++step) {
        const float share = step / 20.0f;
        colour = QColor::fromRgbF(wanted.redF() + (end.redF() - wanted.redF()) * share,
                                  wanted.greenF() + (end.greenF() - wanted.greenF()) * share,
                                  wanted.blueF() + (end.blueF() - wanted.blueF()) * share);
    }
    return colour;
}

QColor linkColor(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    // Links are read as text, so they must reach textContrast against both the window and the base
    // colour.
    return standingOut(palette.color(QPalette::Active, QPalette::Link), palette, textContrast);
}

QColor selectionColor(const QPalette& palette)
{
    // A selection mark needs only the weaker markContrast, so the highlight is moved less than a
    // link would be.
    return standingOut(palette.color(QPalette::Active, QPalette::Highlight), palette, markContrast);
}

// Both stay readable on the window: darker on a light palette, lighter on a dark one.
QColor errorColor()
{
    return standingOut(darkPalette() ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28), QGuiApplication::palette(),
                       textContrast);
}

QColor warningColor()
{
    return standingOut(darkPalette() ? QColor(0xff, 0xa9, 0x4d) : QColor(0xc6, 0x46, 0x00), QGuiApplication::palette(),
                       textContrast);
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* label(const QString& text, QWidget* parent, TextSize size, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The size is scaled from the parent's font, or from a default font when the parent is null.
    label->setFont(font(parent, size));
    // With plain text, markup in `text` is shown literally rather than interpreted.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        setTextColor(label, secondaryColor(parent));
    return label;
}

QWidget* readableColumn(QWidget* holder)
{
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(holder);
    column->setMaximumWidth(760);
    centring->addWidget(column);
    return column;
}

QWidget* scrollingColumn(QScrollArea* scroll)
{
    auto* holder = new QWidget(scroll);
    // The scroll area takes the holder as its page; because the area is resizable, the holder
    // follows the viewport's width.
    scroll->setWidget(holder);
    return readableColumn(holder);
}

QScrollArea* scrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    // Without a frame, the area's edges meet the page's edges directly.
    scroll->setFrameShape(QFrame::NoFrame);
    // Only a container: the controls inside take the focus, and the area scrolls to show the one
    // that has it. A focused area would be a Tab stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

QWidget* scrollingPage(QWidget* page)
{
    QScrollArea* scroll = scrollArea(page);
    auto* outer = new QVBoxLayout(page);
    // With zero margins, the scroll area runs from edge to edge of the page.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scrollingColumn(scroll);
}

} // namespace quorvane::WindowStyle
