#pragma once

#include <QObject>
#include <QPointer>

class QColor;
class QPalette;
class QWidget;

namespace quorvane {

class FocusRingFrame;

// Shows where the keyboard is in one window: a ring just outside the widget that has the focus,
// in a colour that stands out from the window, its fields and its buttons, whatever the desktop's
// palette and style draw of their own. It moves with the focus from widget to widget, and shows
// nothing while a mouse press placed the focus (the pointer already shows where it is).
class FocusRing : public QObject {
    Q_OBJECT
public:
    // Follows the focus among `window`'s widgets, for as long as `window` lives.
    explicit FocusRing(QWidget* window);

    // The ring's colour on `palette`: the selection colour, made lighter on a dark palette or
    // darker on a light one until it stands 3:1 or more from the window, field and button colours.
    static QColor color(const QPalette& palette);

private:
    void follow(QWidget* focused);

    QWidget* m_window;
    QPointer<FocusRingFrame> m_frame;
};

} // namespace quorvane
