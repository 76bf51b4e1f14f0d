#pragma once

#include <QIcon>

namespace quorvane {

// The tray item's picture while it asks for the user's attention: the program's own icon with a
// warning badge in its lower right corner, drawn at the sizes trays show, so that it reads at a
// glance in a panel of 16 pixels as well as on a screen of high density.
QIcon trayAttentionIcon(const QIcon& programIcon);

} // namespace quorvane
