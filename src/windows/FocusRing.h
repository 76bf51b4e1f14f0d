#pragma once

#include <QObject>
#include <QPointer>

class QColor;
class QPalette;
class QWidget;

namespace quorvane {

class FocusRingFrame;

// Shows where the keyboard is in one window and in the dialogs it opens (its sheets and message
// boxes, unless one has a ring of its own): a ring just outside the widget that has the focus,
// in a colour that stands out from the window, its fields and its buttons, whatever the desktop's
// palette and style draw of their own. It moves with the focus from widget to widget, and shows
// nothing while a mouse press placed the focus (the pointer already shows where it is). The
// window's keyboard is also kept where the user left it while the program takes the focused
// control away for a while (`FocusKeeper`).
class FocusRing : public QObject {
    Q_OBJECT
public:
    // Follows the focus among `window`'s widgets, for as long as `window` lives.
    explicit FocusRing(QWidget* window);

    // The ring's colour on `palette`: the selection colour, made lighter on a dark palette or
    // darker on a light one until it stands 3:1 or more from the window, field and button colours.
    static QColor color(const QPalette& palette);

    // Whether `widget` is one that the ring made for `window` follows: a widget inside `window`,
    // or inside a dialog opened over it (at any depth) that has no ring of its own.
    static bool serves(const QWidget* window, const QWidget* widget);

private:
    void follow(QWidget* focused);

    QWidget* m_window;
    QPointer<FocusRingFrame> m_frame;
};

} // namespace quorvane
