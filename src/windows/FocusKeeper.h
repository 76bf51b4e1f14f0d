#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <list>

class QWidget;

namespace quorvane {

// Keeps the keyboard where the user left it when the program takes the focused control away for
// a while: a button disabled while the work it started runs, one hidden meanwhile, or one built
// anew when its page is redrawn. The keyboard then waits on the window, where Return and Space
// do nothing (they would act on whatever control the toolkit passed the focus to), and goes back
// to the control, or to the control of the same object name that took its place, as soon as it
// is shown and enabled again. Where the redraw left no such control (the row it stood in is
// gone), the keyboard goes to the control that now follows the control before it in reading
// order, within the nearest block the redraw kept (a list, a page, the window): the next row's
// button, the next control on the page; the last control of a block when nothing follows it.
// Never, in such a place, to a control that ends the program or destroys data: the nearest
// harmless control before it takes the keyboard instead (a second quick Space must not quit).
// A Tab, a click or the program placing the focus on purpose meanwhile ends the wait. It serves
// the same windows as the window's focus ring.
class FocusKeeper : public QObject {
    Q_OBJECT
public:
    // Keeps the keyboard of `window` and of the dialogs it opens, for as long as `window` lives.
    explicit FocusKeeper(QWidget* window);

    // Marks a control that ends the program or destroys data ("Quit Quorvane", "Reset…",
    // "Disconnect"): the keyboard goes to it where the user puts it, never in place of a control
    // that a redraw took away.
    static void neverStandIn(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A control as it stood in reading order when the keyboard came to it.
    struct Stop {
        QPointer<QWidget> control;
        QString name;
    };

    // The control that last held the keyboard in one top-level window.
    struct Place {
        QPointer<QWidget> window;
        QPointer<QWidget> control;
        QString name;
        // The window's controls in reading order, the control among them at `at`; and the
        // blocks that hold it, from the nearest out.
        QList<Stop> order;
        qsizetype at = -1;
        QList<QPointer<QWidget>> blocks;
        // The control was taken away: the keyboard waits on `parkedOn` until it comes back.
        bool waiting = false;
        QPointer<QWidget> parkedOn;
    };

    void focusMoved(QWidget* old, QWidget* now);
    Place& place(QWidget* topLevel);
    void remember(QWidget* control);
    void wait(Place& place);
    bool isWaitingOn(const Place& place) const;
    void returnSoon();
    void returnWhereBack();
    QWidget* comeBack(const Place& place) const;
    QWidget* nextInReadingOrder(const Place& place) const;
    static QWidget* standInAmong(const QList<QWidget*>& stops, const Place& place);
    void controlEvent(Place& place, QEvent* event);
    bool swallowsKey(QObject* watched, QEvent* event) const;
    void updateHold();

    QWidget* m_window;
    // A list: a place stays where it is while the focus moves, also when others are added.
    std::list<Place> m_places;
    bool m_returnQueued = false;
    bool m_holding = false;
};

} // namespace quorvane
