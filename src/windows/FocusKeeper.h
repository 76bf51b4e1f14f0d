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
// is shown and enabled again; where a page drawn anew has no such control any more, to the page's
// main button (its default button). A Tab, a click or the program placing the focus on purpose
// meanwhile ends the wait. It serves the same windows as the window's focus ring.
class FocusKeeper : public QObject {
    Q_OBJECT
public:
    // Keeps the keyboard of `window` and of the dialogs it opens, for as long as `window` lives.
    explicit FocusKeeper(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The control that last held the keyboard in one top-level window.
    struct Place {
        QPointer<QWidget> window;
        QPointer<QWidget> control;
        QString name;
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
