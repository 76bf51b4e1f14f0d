#include "windows/FocusKeeper.h"

#include "windows/FocusRing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace quorvane {

namespace {

// Disabled or hidden under the keyboard: the toolkit passes the focus on by itself, which the
// user never does.
bool takenAway(const QWidget* control)
{
    return !control->isEnabled() || !control->isVisible();
}

// Where the keyboard can go back to.
bool isReady(const QWidget* control)
{
    return control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus;
}

// Shown, or about to be once its page is laid out: neither it nor a widget between it and its
// window was hidden on purpose (as a page drawn anew hides the controls it replaces).
bool isStaying(const QWidget* widget)
{
    for (const QWidget* step = widget; step && !step->isWindow(); step = step->parentWidget()) {
        if (step->isHidden() && step->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    }
    return true;
}

// The keys that act on a focused button or check box.
bool isActivation(const QKeyEvent* key)
{
    const bool acting = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    return acting && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

FocusKeeper::FocusKeeper(QWidget* window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::focusMoved);
    if (QWidget* focused = QApplication::focusWidget();
        focused && !focused->isWindow() && FocusRing::serves(window, focused))
        remember(focused);
}

void FocusKeeper::focusMoved(QWidget* old, QWidget* now)
{
    QWidget* parked = nullptr;
    if (old && !old->isWindow() && FocusRing::serves(m_window, old)) {
        Place& from = place(old->window());
        if (from.control == old && takenAway(old) && from.window->isVisible()) {
            wait(from);
            parked = from.window;
        }
    }
    // Where the toolkit put the keyboard instead is no choice of the user's.
    if (now && !now->isWindow() && now->window() != parked && FocusRing::serves(m_window, now))
        remember(now);
}

FocusKeeper::Place& FocusKeeper::place(QWidget* topLevel)
{
    m_places.remove_if([](const Place& p) { return !p.window; });
    for (Place& p : m_places) {
        if (p.window == topLevel)
            return p;
    }
    m_places.push_back(Place{.window = topLevel});
    return m_places.back();
}

void FocusKeeper::remember(QWidget* control)
{
    Place& p = place(control->window());
    if (p.control && p.control != control)
        p.control->removeEventFilter(this);
    p.control = control;
    p.name = control->objectName();
    p.waiting = false;
    // Its own events say when it is taken away, also while its window is in the background.
    control->installEventFilter(this);
    updateHold();
}

void FocusKeeper::wait(Place& p)
{
    if (isWaitingOn(p))
        return;
    p.waiting = true;
    p.window->setFocus(Qt::OtherFocusReason);
    p.parkedOn = p.window->focusWidget();
    updateHold();
    returnSoon();
}

bool FocusKeeper::isWaitingOn(const Place& p) const
{
    return p.waiting && p.window && p.parkedOn && p.window->focusWidget() == p.parkedOn;
}

void FocusKeeper::returnSoon()
{
    if (m_returnQueued)
        return;
    m_returnQueued = true;
    // After the redraw that showed or enabled a control has finished.
    QMetaObject::invokeMethod(this, &FocusKeeper::returnWhereBack, Qt::QueuedConnection);
}

void FocusKeeper::returnWhereBack()
{
    m_returnQueued = false;
    QList<QPointer<QWidget>> comingBack;
    for (Place& p : m_places) {
        if (!p.waiting)
            continue;
        if (!isWaitingOn(p)) {
            // The user or the program moved the keyboard on meanwhile.
            p.waiting = false;
        } else if (QWidget* control = comeBack(p)) {
            p.waiting = false;
            comingBack << control;
        }
    }
    for (const QPointer<QWidget>& control : std::as_const(comingBack)) {
        if (!control)
            continue;
        control->setFocus(Qt::OtherFocusReason);
        remember(control);
    }
    updateHold();
}

QWidget* FocusKeeper::comeBack(const Place& p) const
{
    // Disabled, or on a page not laid out yet: it comes back itself.
    if (p.control && isStaying(p.control))
        return isReady(p.control) ? p.control.data() : nullptr;
    // Hidden on purpose, or gone: the control of the same name stands in its place (a hidden one
    // shown again is its own namesake).
    QList<QWidget*> standIns;
    if (!p.name.isEmpty()) {
        for (QWidget* namesake : p.window->findChildren<QWidget*>(p.name)) {
            if (namesake->window() == p.window && isStaying(namesake))
                standIns << namesake;
        }
    }
    // The page drawn anew has no such control any more: its main button takes the keyboard, as
    // it does on a page that opens.
    if (standIns.isEmpty()) {
        for (QPushButton* button : p.window->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->window() == p.window && isStaying(button))
                standIns << button;
        }
    }
    const auto ready = std::find_if(standIns.cbegin(), standIns.cend(), isReady);
    return ready != standIns.cend() ? *ready : nullptr;
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (swallowsKey(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::EnabledChange:
        for (Place& p : m_places) {
            if (p.control == watched) {
                controlEvent(p, event);
                break;
            }
        }
        [[fallthrough]];
    case QEvent::Show:
        if (m_holding && watched->isWidgetType())
            returnSoon();
        break;
    default:
        break;
    }
    return false;
}

void FocusKeeper::controlEvent(Place& p, QEvent* event)
{
    if (p.waiting || !p.window || !p.window->isVisible() || event->spontaneous())
        return;
    QWidget* control = p.control;
    if (event->type() == QEvent::Hide && p.window->focusWidget() == control) {
        // Before the toolkit hands the keyboard to the next control.
        wait(p);
    } else if (event->type() == QEvent::EnabledChange && !control->isEnabled() && p.window->focusWidget() != control) {
        // The toolkit has just handed it on, in a window that may not be the active one.
        wait(p);
    }
}

bool FocusKeeper::swallowsKey(QObject* watched, QEvent* event) const
{
    if (!m_holding || event->type() != QEvent::KeyPress || !isActivation(static_cast<QKeyEvent*>(event)))
        return false;
    return std::any_of(m_places.cbegin(), m_places.cend(),
                       [&](const Place& p) { return p.parkedOn == watched && isWaitingOn(p); });
}

void FocusKeeper::updateHold()
{
    const bool waiting = std::any_of(m_places.cbegin(), m_places.cend(), [](const Place& p) { return p.waiting; });
    if (waiting == m_holding)
        return;
    m_holding = waiting;
    // While the keyboard waits, every key and every control that comes back passes here first.
    if (waiting)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

} // namespace quorvane
