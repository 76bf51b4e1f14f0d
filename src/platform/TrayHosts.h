#pragma once

namespace quorvane::TrayHosts {

// Whether an XEmbed tray (a panel's notification area on X11) owns the display's system-tray
// selection now. False when the program does not run on X11.
bool hasXEmbedManager();

} // namespace quorvane::TrayHosts
