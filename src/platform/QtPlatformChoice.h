#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

#include <optional>

namespace quorvane {

// Which of Qt's window-system platforms the program asks for, from the session it starts in.
//
// Where XWayland runs beside a Wayland compositor, the program speaks X11 through it: there the
// alert can stack itself above other windows, learn which window has the keyboard and on which
// screen, confirm that it holds the keyboard and hand it back afterwards, and stay out of the
// task bar; native Wayland offers a client none of these. Native Wayland is the fallback when no
// X server can be reached. A platform the user chose (QT_QPA_PLATFORM) always stands.
class QtPlatformChoice {
public:
    // The platform list to pass to Qt (tried in order), or nothing to leave Qt's own choice.
    static std::optional<QByteArray> preferredPlatform(const QProcessEnvironment& environment);
};

} // namespace quorvane
