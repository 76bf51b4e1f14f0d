#include "alert/FullScreenAlertPanel.h"

#include "alert/FullScreenMeetingAlertView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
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
    m_keys.hasKeyboard = [this] { return panelHasKeyboard(); };
    m_keys.keysDown = [this] { return keysDown ? keysDown() : QList<quint32>(); };
    // Keys go to the focused button or the page, not to the panel: each is judged on its way.
    QCoreApplication::instance()->installEventFilter(this);
}

FullScreenAlertPanel::~FullScreenAlertPanel()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

void FullScreenAlertPanel::setView(FullScreenMeetingAlertView* view)
{
    // A view drawn anew takes the place of the one shown, in one frame: the window stays. The
    // old one goes a turn later, since it may be inside one of its own handlers.
    setUpdatesEnabled(false);
    m_drawn = false;
    ++m_drawing;
    if (m_view) {
        layout()->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
        // The keys down now were pressed for what the panel showed: they do nothing on what it
        // shows now until released, as in a window that has just had the keyboard.
        m_keys.keyboardLeft();
        if (panelHasKeyboard())
            m_keys.keyboardArrived();
    }
    m_view = view;
    layout()->addWidget(view);
    if (isVisible())
        view->show();
    view->giveKeyboardToDefault();
    setUpdatesEnabled(true);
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
    // Without focus the keyboard cannot come; a later request arms its own hold.
    if (!allows)
        m_keys.dropWaitingHold();
}

bool FullScreenAlertPanel::panelHasKeyboard() const
{
    return hasKeyboard ? hasKeyboard() : isActiveWindow();
}

bool FullScreenAlertPanel::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress && watched == windowHandle() && onPressed)
        onPressed();
    if (type == QEvent::Paint && watched == m_view && m_view)
        viewPainted();
    if (type == QEvent::Hide && watched == this) {
        m_drawn = false;
        ++m_drawing;
    }
    // A key from the window system comes to the panel's window first, which hands it to the
    // focused widget, and that to its parents while none takes it: it is judged once, at the
    // window. The check for shortcuts goes straight to the focused widget and only asks.
    bool judged = false;
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
        judged = watched == windowHandle();
    else if (type == QEvent::ShortcutOverride)
        judged = watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this;
    if (!judged || !m_keys.swallows(*static_cast<QKeyEvent*>(event)))
        return false;
    event->accept();
    return true;
}

void FullScreenAlertPanel::viewPainted()
{
    if (m_drawn || !windowHandle() || !windowHandle()->isExposed())
        return;
    // The paint event comes before the drawing; the window's buffer goes to the screen when
    // the paint has ended, before the next event is handled.
    QTimer::singleShot(0, this, [this, drawing = m_drawing] {
        if (drawing != m_drawing || m_drawn || !isVisible())
            return;
        m_drawn = true;
        if (onDrawn)
            onDrawn();
    });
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
    if (event->type() != QEvent::ActivationChange)
        return;
    if (!isActiveWindow()) {
        m_keys.keyboardLeft();
        return;
    }
    // The toolkit may call the panel active while the window manager keeps the keyboard
    // elsewhere: the keyboard counts as come only when the window system agrees.
    if (panelHasKeyboard())
        m_keys.keyboardArrived();
    if (onBecameKey)
        onBecameKey();
}

} // namespace quorvane
