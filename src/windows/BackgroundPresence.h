#pragma once

#include <functional>

namespace quorvane {

// How the user finds the running program again once its windows are closed: through its tray
// icon, or, on a desktop that shows no tray icons, only by opening the program again. The windows
// ask each time they draw, since a tray host may come or go while the program runs.
struct BackgroundPresence {
    // Whether a tray host shows the program's icon now.
    std::function<bool()> isTrayShown;
    // Ends the program; the windows offer it while no tray shows the icon.
    std::function<void()> quit;

    bool offersQuit() const { return isTrayShown && quit && !isTrayShown(); }
};

} // namespace quorvane
