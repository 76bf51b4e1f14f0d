#include "alert/FullScreenAlertPanel.h"

#include "alert/FullScreenMeetingAlertView.h"

#include <QCloseEvent>
#include <QCoreApplication>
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
    // A control takes the keyboard first, so that its ring shows where the keyboard is from the
    // start; Escape dismisses from any of them.
    if (QWidget* control = view->initialFocusControl())
        control->setFocus(Qt::OtherFocusReason);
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
        m_keyHoldAwaitingKeyboard.reset();
}

void FullScreenAlertPanel::holdKeys(std::chrono::milliseconds duration)
{
    m_keyHoldAwaitingKeyboard.reset();
    if (duration > std::chrono::milliseconds(0) && !panelHasKeyboard()) {
        m_keysHeldUntil = QDeadlineTimer();
        m_keyHoldAwaitingKeyboard = duration;
    } else {
        startKeyHold(duration);
    }
    // Keys go to the focused button or the page, not to the panel: they are stopped on their
    // way, for as long as the hold lasts.
    if (!m_watchingKeys) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watchingKeys = true;
    }
}

bool FullScreenAlertPanel::areKeysHeld() const
{
    return m_watchingKeys && (m_keyHoldAwaitingKeyboard || !m_keysHeldUntil.hasExpired());
}

bool FullScreenAlertPanel::panelHasKeyboard() const
{
    return hasKeyboard ? hasKeyboard() : isActiveWindow();
}

void FullScreenAlertPanel::startKeyHold(std::chrono::milliseconds duration)
{
    m_keyHoldAwaitingKeyboard.reset();
    m_keysHeldUntil = QDeadlineTimer(duration);
}

bool FullScreenAlertPanel::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!m_keyHoldAwaitingKeyboard && m_keysHeldUntil.hasExpired()) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_watchingKeys = false;
        return false;
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget ? widget->window() != this : watched != windowHandle())
        return false;
    // A key that reaches the panel shows that the keyboard has come, also when the window
    // system did not say so: the hold runs from this key.
    if (m_keyHoldAwaitingKeyboard)
        startKeyHold(*m_keyHoldAwaitingKeyboard);
    return true;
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
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // The toolkit may call the panel active while the window manager keeps the keyboard
    // elsewhere: a waiting hold starts only when the window system agrees.
    if (m_keyHoldAwaitingKeyboard && panelHasKeyboard())
        startKeyHold(*m_keyHoldAwaitingKeyboard);
    if (onBecameKey)
        onBecameKey();
}

} // namespace quorvane
