#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;

namespace quorvane {

// Tab and Shift+Tab inside one window's content, in reading order: top to bottom, and left to
// right along a line (right to left in a right-to-left layout). The order is read from where the
// controls stand each time the key is pressed, so a page that rebuilds its controls (a redraw,
// the window becoming active again) keeps the same order, and Shift+Tab retraces Tab exactly.
// Nested blocks are read as a whole: the controls of a card, or of a scrolling list, follow one
// another before those of the next block.
class ReadingOrderTabs : public QObject {
    Q_OBJECT
public:
    // Takes over Tab and Shift+Tab for `content`'s controls, for as long as `content` lives.
    explicit ReadingOrderTabs(QWidget* content);

    // The controls that Tab reaches in `content`, in reading order: shown, enabled, and taking
    // the focus by Tab.
    static QList<QWidget*> stops(QWidget* content);
    // The same, with `control` at its place among them also where Tab does not stop at it (a text
    // that a click selected).
    static QList<QWidget*> stopsWith(QWidget* content, const QWidget* control);
    // The same, counting also the controls that the toolkit is about to show (added to a shown
    // page and not shown yet), at whatever place they stand now.
    static QList<QWidget*> stopsToCome(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    // Moves the focus one stop on; false when there is no stop to move to.
    bool step(bool forward);

    QPointer<QWidget> m_content;
};

} // namespace quorvane
