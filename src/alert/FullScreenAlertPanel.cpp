#include "alert/FullScreenAlertPanel.h"

#include "alert/FullScreenMeetingAlertView.h"
#include "platform/X11Desktop.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvane {
namespace {

// Controls held for less than this would only flicker if they showed it.
constexpr std::chrono::milliseconds blink{150};

} // namespace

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
    m_keys.eventTimeNow = [this] { return eventTimeNow(); };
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

quint64 FullScreenAlertPanel::eventTimeNow() const
{
    if (m_eventTimeAtShow)
        return *m_eventTimeAtShow + static_cast<quint64>(m_sinceShow.elapsed());
    return static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void FullScreenAlertPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The X server stamps keys and clicks with its own clock; the panel reads it once and counts
    // on from there. The steady clock starts after the answer, so the time the panel reckons is
    // never ahead of the server's: a key it lets through cannot be stamped inside a hold.
    if (const auto serverTime = X11Desktop::serverTime()) {
        m_eventTimeAtShow = *serverTime;
        m_sinceShow.start();
    }
}

void FullScreenAlertPanel::hideEvent(QHideEvent* event)
{
    m_keys.windowHidden();
    QWidget::hideEvent(event);
}

bool FullScreenAlertPanel::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::Paint && watched == m_view && m_view)
        viewPainted();
    if (type == QEvent::Hide && watched == this) {
        m_drawn = false;
        ++m_drawing;
    }
    if (watched == windowHandle() && type == QEvent::Expose && windowHandle()->isExposed())
        drawnFirst();
    if (watched == windowHandle()
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick)) {
        // A click on the alert asks for the keyboard again, whether or not it may act yet.
        if (type == QEvent::MouseButtonPress && onPressed)
            onPressed();
        if (!m_keys.swallows(*static_cast<QMouseEvent*>(event)))
            return false;
        event->accept();
        return true;
    }
    if (!judgesKey(watched, event))
        return false;
    event->accept();
    return true;
}

bool FullScreenAlertPanel::judgesKey(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // A menu of the panel takes the keyboard while it is open: a key pressed on the panel may be
    // released there, and is then up all the same.
    if (type == QEvent::KeyRelease && isOwnPopup(watched)) {
        m_keys.releasedElsewhere(*static_cast<QKeyEvent*>(event));
        return false;
    }
    // A key from the window system comes to the panel's window first, which hands it to the
    // focused widget, and that to its parents while none takes it: it is judged once, at the
    // window. The check for shortcuts goes straight to the focused widget and only asks.
    bool judged = false;
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
        judged = watched == windowHandle();
    else if (type == QEvent::ShortcutOverride)
        judged = watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this;
    return judged && m_keys.swallows(*static_cast<QKeyEvent*>(event));
}

bool FullScreenAlertPanel::isOwnPopup(QObject* watched) const
{
    if (!watched->isWidgetType())
        return false;
    const QWidget* popup = static_cast<QWidget*>(watched)->window();
    if (popup == this || popup->windowType() != Qt::Popup)
        return false;
    for (const QWidget* widget = popup->parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget == this)
            return true;
    }
    return false;
}

void FullScreenAlertPanel::drawnFirst()
{
    if (!m_keys.windowDrawn())
        return;
    // Controls that do not answer clicks yet show it, where that lasts long enough to be seen.
    const auto left = m_keys.clickHoldLeft();
    if (left <= blink || !m_view)
        return;
    m_view->setControlsLive(false);
    const QPointer<FullScreenMeetingAlertView> view(m_view);
    QTimer::singleShot(left, this, [view] {
        if (view)
            view->setControlsLive(true);
    });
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
    // One that comes with the keys the hold stops (Alt+F4 meant for the window the user was
    // typing in), or before clicks count, does nothing.
    event->ignore();
    if (m_keys.holdsCloseRequest() || m_keys.areClicksHeld())
        return;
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
