#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Starts the desktop's calendar program: the first installed of GNOME Calendar, Evolution's
// calendar, KOrganizer and Merkuro. The programs and their arguments are fixed here; nothing
// from outside reaches the command.
namespace DesktopCalendarLauncher {

// False when none of them is installed, or the one found could not be started or failed.
QCoro::Task<bool> launch(std::chrono::milliseconds patience);

} // namespace DesktopCalendarLauncher

} // namespace quorvane
