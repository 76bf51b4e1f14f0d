#include "windows/ButtonTitleRoom.h"

#include "windows/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>

namespace quorvane {

namespace {

// The application's style, with room beside a push button's title. A button asks its style for
// its size each time its title changes, so the room follows every new title.
class RoomyButtonStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (type == CT_PushButton && button && !button->text.isEmpty()
            && !(button->features & QStyleOptionButton::Flat))
            size.setWidth(std::max(size.width(), contents.width() + 2 * ButtonTitleRoom::titleInset));
        return size;
    }
};

// One style for the buttons of every window. It lives as long as the application: a button holds
// its style until the button's own end, which may come after the window's helpers have gone.
RoomyButtonStyle* roomyButtonStyle()
{
    static QPointer<RoomyButtonStyle> style;
    if (!style) {
        style = new RoomyButtonStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

ButtonTitleRoom::ButtonTitleRoom(QWidget* window) : QObject(window), m_window(window)
{
    qApp->installEventFilter(this);
}

bool ButtonTitleRoom::eventFilter(QObject* watched, QEvent* event)
{
    // A button takes the style before it is first laid out or drawn. A button whose look comes
    // from a style sheet (a link) keeps it.
    if (event->type() == QEvent::Polish) {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && button->styleSheet().isEmpty() && !dynamic_cast<RoomyButtonStyle*>(button->style())
            && FocusRing::serves(m_window, button))
            button->setStyle(roomyButtonStyle());
    }
    return false;
}

} // namespace quorvane
