#include "alert/FullScreenAlertPanel.h"

#include "alert/FullScreenMeetingAlertView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvane {

FullScreenAlertPanel::FullScreenAlertPanel(Backdrop backdrop, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint
                          | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(tr("Meeting reminder"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, backdrop == Backdrop::translucent);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void FullScreenAlertPanel::setView(FullScreenMeetingAlertView* view)
{
    m_view = view;
    layout()->addWidget(view);
    // The page itself takes the keyboard first (Return joins, Escape dismisses); Tab reaches
    // the buttons.
    view->setFocus(Qt::OtherFocusReason);
}

void FullScreenAlertPanel::setAllowsKeyboardFocus(bool allows)
{
    m_allowsKeyboardFocus = allows;
    // The widget's own flag change would hide a shown panel: the widget is told without
    // touching the window system, and the native window is changed in place.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !allows);
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating, !allows);
}

void FullScreenAlertPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenAlertPanel::closeEvent(QCloseEvent* event)
{
    // A close request from the window manager counts as Escape; the controller removes the panel.
    event->ignore();
    if (onEscape)
        onEscape();
}

void FullScreenAlertPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && onBecameKey)
        onBecameKey();
}

} // namespace quorvane
