#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quorvane {

// The six colours of the full-screen alert, in sRGB at full opacity.
struct AlertPalette {
    static QColor ink() { return QColor::fromRgbF(0.035f, 0.047f, 0.063f); }
    static QColor surface() { return QColor::fromRgbF(0.075f, 0.094f, 0.118f); }
    static QColor cream() { return QColor::fromRgbF(0.96f, 0.95f, 0.91f); }
    static QColor muted() { return QColor::fromRgbF(0.7f, 0.72f, 0.71f); }
    static QColor teal() { return QColor::fromRgbF(0.16f, 0.82f, 0.73f); }
    static QColor coral() { return QColor::fromRgbF(1.0f, 0.4f, 0.33f); }

    // `colour` at `opacity` (0...1).
    static QColor withOpacity(QColor colour, double opacity)
    {
        colour.setAlphaF(static_cast<float>(opacity));
        return colour;
    }
};

// A calendar's stored colour: six hexadecimal digits with any number of "#" around them;
// nothing for anything else.
std::optional<QColor> colorFromHex(const std::optional<QString>& hex);

} // namespace quorvane
