#pragma once

namespace quorvane {

// Starts the desktop's calendar program: the first installed of GNOME Calendar, Evolution's
// calendar, KOrganizer and Merkuro. The programs and their arguments are fixed here; nothing
// from outside reaches the command.
namespace DesktopCalendarLauncher {

// False when none of them is installed or it could not be started.
bool launch();

} // namespace DesktopCalendarLauncher

} // namespace quorvane
