#pragma once

// How far two colours stand apart, as the readability checks of the display tests measure it.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace quorvane::testing {

// WCAG's contrast ratio of two opaque colours: 1 for equal colours, 21 for black on white.
inline double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace quorvane::testing
