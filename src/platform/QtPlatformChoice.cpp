/*
 * Picks Qt's platform list from the environment: a set QT_QPA_PLATFORM leaves Qt's own choice,
 * DISPLAY gives X11 then Wayland, and WAYLAND_DISPLAY alone gives Wayland.
 */
#include "platform/QtPlatformChoice.h"

namespace quorvane {

std::optional<QByteArray> QtPlatformChoice::preferredPlatform(const QProcessEnvironment& environment)
{
    // A variable set to an empty value counts as unset.
    const auto isSet = [&](const char* name) { return !environment.value(QString::fromLatin1(name)).isEmpty(); };
    if (isSet("QT_QPA_PLATFORM"))
        return std::nullopt;
    if (isSet("DISPLAY"))
        return QByteArrayLiteral("xcb;wayland");
    if (isSet("WAYLAND_DISPLAY"))
        return QByteArrayLiteral("wayland");
    return std::nullopt;
}

} // namespace quorvane
