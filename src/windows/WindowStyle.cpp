#include "windows/WindowStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvane::WindowStyle {

QFont font(const QWidget* widget, TextSize size, QFont::Weight weight)
{
    QFont font = widget ? widget->font() : QFont();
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
    const auto mix = [](float a, float b) { return a * 0.62f + b * 0.38f; };
    return QColor::fromRgbF(mix(text.redF(), background.redF()), mix(text.greenF(), background.greenF()),
                            mix(text.blueF(), background.blueF()));
}

namespace {

// Whether the desktop's palette is a dark one (light text on a dark window).
bool darkPalette()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace

// Both stay readable on the window: darker on a light palette, lighter on a dark one.
QColor errorColor()
{
    return darkPalette() ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28);
}

QColor warningColor()
{
    return darkPalette() ? QColor(0xff, 0xa9, 0x4d) : QColor(0xc6, 0x46, 0x00);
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
    label->setFont(font(parent, size));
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
    scroll->setWidget(holder);
    return readableColumn(holder);
}

QScrollArea* scrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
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
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scrollingColumn(scroll);
}

} // namespace quorvane::WindowStyle
