#include "windows/FocusKeeper.h"

#include "windows/FocusRing.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/WindowTeardown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <iterator>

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

const char* const neverStandsInProperty = "neverStandsInForTheKeyboard";

// Ends the program or destroys data: a keyboard that lands on it by surprise is one key from it.
bool neverStandsIn(const QWidget* control)
{
    return control->property(neverStandsInProperty).toBool();
}

} // namespace

void FocusKeeper::neverStandIn(QWidget* control)
{
    control->setProperty(neverStandsInProperty, true);
}

FocusKeeper::FocusKeeper(QWidget* window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::focusMoved);
    if (QWidget* focused = QApplication::focusWidget();
        focused && !focused->isWindow() && FocusRing::serves(window, focused))
        remember(focused);
}

void FocusKeeper::focusMoved(QWidget* old, QWidget* now)
{
    // A window being taken down drops its keyboard for good: nothing waits for it to come back.
    if (old && WindowTeardown::isUnderway(old))
        old = nullptr;
    if (now && WindowTeardown::isUnderway(now))
        now = nullptr;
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
    if (p.control && p.control != control) {
        p.control->removeEventFilter(this);
        disconnect(p.control, &QObject::destroyed, this, nullptr);
    }
    p.control = control;
    p.name = control->objectName();
    p.waiting = false;
    // Read now, while the window stands as the user sees it: a redraw takes it down piece by piece.
    p.order.clear();
    p.at = -1;
    for (QWidget* stop : ReadingOrderTabs::stopsWith(p.window, control)) {
        if (stop == control)
            p.at = p.order.size();
        p.order.append(Stop{.control = stop, .name = stop->objectName()});
    }
    p.blocks.clear();
    for (QWidget* block = control->parentWidget(); block; block = block->parentWidget()) {
        p.blocks.append(block);
        if (block == p.window)
            break;
    }
    // Its own events say when it is taken away, also while its window is in the background;
    // once it is gone, the keyboard can go on.
    control->installEventFilter(this);
    connect(control, &QObject::destroyed, this, &FocusKeeper::returnSoon, Qt::UniqueConnection);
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
        if (!isWaitingOn(p) || WindowTeardown::isUnderway(p.window)) {
            // The user or the program moved the keyboard on meanwhile, or the window is going.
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
    // Hidden on purpose itself, it comes back itself (a button hidden while its work runs). Gone,
    // or taken down with the row or page around it by a redraw that put nothing in its place,
    // the keyboard goes on in reading order.
    const bool takenDown = !p.control || (p.control->parentWidget() && !isStaying(p.control->parentWidget()));
    if (standIns.isEmpty())
        return takenDown ? nextInReadingOrder(p) : nullptr;
    const auto ready = std::find_if(standIns.cbegin(), standIns.cend(), isReady);
    return ready != standIns.cend() ? *ready : nullptr;
}

QWidget* FocusKeeper::nextInReadingOrder(const Place& p) const
{
    // The order is read from where the controls stand: what the redraw left to lay out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QWidget*> comingStops = ReadingOrderTabs::stopsToCome(p.window);
    for (const QPointer<QWidget>& block : p.blocks) {
        if (!block || !isStaying(block))
            continue;
        QList<QWidget*> stops;
        std::copy_if(comingStops.cbegin(), comingStops.cend(), std::back_inserter(stops),
                     [&block](const QWidget* stop) { return block->isAncestorOf(stop); });
        if (stops.isEmpty())
            continue;
        // Controls still to be shown have no place yet: the keyboard waits for them.
        if (!std::all_of(stops.cbegin(), stops.cend(), isReady))
            return nullptr;
        if (QWidget* standIn = standInAmong(stops, p))
            return standIn;
    }
    return nullptr;
}

QWidget* FocusKeeper::standInAmong(const QList<QWidget*>& stops, const Place& p)
{
    // The control after the nearest one before it that the redraw kept, or drew anew under the
    // same name; that one itself where nothing follows it; the first where none was kept.
    qsizetype choice = 0;
    for (qsizetype before = p.at - 1; before >= 0; --before) {
        const Stop& kept = p.order.at(before);
        const auto same = std::find_if(stops.cbegin(), stops.cend(), [&kept](const QWidget* stop) {
            return stop == kept.control || (!kept.name.isEmpty() && stop->objectName() == kept.name);
        });
        if (same != stops.cend()) {
            choice = std::min(std::distance(stops.cbegin(), same) + 1, stops.size() - 1);
            break;
        }
    }
    // Where that one quits or destroys, the nearest harmless control before it, else after it.
    for (qsizetype at = choice; at >= 0; --at) {
        if (!neverStandsIn(stops.at(at)))
            return stops.at(at);
    }
    for (qsizetype at = choice + 1; at < stops.size(); ++at) {
        if (!neverStandsIn(stops.at(at)))
            return stops.at(at);
    }
    return nullptr;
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
    if (p.waiting || !p.window || !p.window->isVisible() || event->spontaneous()
        || WindowTeardown::isUnderway(p.window))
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
