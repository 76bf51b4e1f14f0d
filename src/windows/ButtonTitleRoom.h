#pragma once

#include <QObject>

class QWidget;

namespace quorvane {

// Keeps the title of every push button in one window, and in the dialogs it opens (its sheets and
// message boxes), clear of the button's frame: the desktop's style may fit a title tightly
// between the frame's edges, where the desktop's own programs leave room on both sides. A button
// grows to leave that room whenever its title changes; a link or a flat button keeps its size.
class ButtonTitleRoom : public QObject {
    Q_OBJECT
public:
    // The least room, in pixels, between a button's title and either side of its frame.
    static constexpr int titleInset = 12;

    // Serves the buttons of `window` for as long as `window` lives.
    explicit ButtonTitleRoom(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};

} // namespace quorvane
