#pragma once

class QWidget;

namespace quorvane {

// The one rule for windows that are being taken down: nothing in them is drawn again. Taking a
// window down hides it and then deletes its widgets one by one; on the way the sheets over it
// are given up, which gives up their work and changes the model, and the model tells every view
// of it. A view in a going window that built widgets then would build them into a window whose
// widgets are half deleted. So each view that builds widgets, and the keyboard keeper, asks
// first whether its window is going, and does nothing when it is. A window is going from the
// moment its owner starts to take it down until it is deleted; it never comes back.
namespace WindowTeardown {

// Marks `window` as going. Its owner calls this first, before anything of it is hidden or
// deleted: in the window's own destructor, which runs before the toolkit's.
void begin(QWidget* window);

// Whether `widget` is, or stands in, a window that is going, or in a sheet over one.
bool isUnderway(const QWidget* widget);

} // namespace WindowTeardown

} // namespace quorvane
