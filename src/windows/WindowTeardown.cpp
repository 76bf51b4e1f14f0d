#include "windows/WindowTeardown.h"

#include <QVariant>
#include <QWidget>

namespace quorvane::WindowTeardown {

namespace {

// Kept on the window itself: it goes with it, and it can still be read while the toolkit deletes
// the window's widgets.
const char* const goingProperty = "quorvaneWindowIsGoing";

} // namespace

void begin(QWidget* window)
{
    window->setProperty(goingProperty, true);
}

bool isUnderway(const QWidget* widget)
{
    // A sheet's parent is the window it stands over: the walk goes on past each window.
    for (const QWidget* step = widget; step; step = step->parentWidget()) {
        if (step->property(goingProperty).toBool())
            return true;
    }
    return false;
}

} // namespace quorvane::WindowTeardown
