#pragma once

#include <QColor>

namespace quorvane {

// The three fixed colours that the About window and the onboarding pages share, whatever the
// desktop's palette.
namespace SetupPalette {

// The onboarding header's background, drawn at 6 % opacity.
inline QColor surface()
{
    return QColor::fromRgbF(0.075f, 0.094f, 0.118f);
}
// The clock symbol's badge, the About caption, the onboarding's feature symbols.
inline QColor accent()
{
    return QColor::fromRgbF(0.16f, 0.82f, 0.73f);
}
// The clock symbol's face.
inline QColor coral()
{
    return QColor::fromRgbF(1.0f, 0.4f, 0.33f);
}

} // namespace SetupPalette

} // namespace quorvane
