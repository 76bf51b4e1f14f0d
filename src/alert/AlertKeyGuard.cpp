#include "alert/AlertKeyGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>

namespace quorvane {
namespace {

// A key by its native scan code where the window system gives one (the same for its press,
// repeats and release, whatever the modifiers), else by the toolkit's key.
quint64 keyOf(const QKeyEvent& event)
{
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode();
    return (quint64(1) << 32) | quint32(event.key());
}

// The milliseconds from `earlier` to `later`, negative when `later` comes first. The window
// system's clock is 32 bits wide on X11 and wraps after 49 days: differences are taken on it.
qint64 millisecondsFrom(quint64 earlier, quint64 later)
{
    return static_cast<qint32>(static_cast<quint32>(later) - static_cast<quint32>(earlier));
}

quint64 laterOf(quint64 a, quint64 b)
{
    return millisecondsFrom(a, b) > 0 ? b : a;
}

} // namespace

quint64 AlertKeyGuard::now() const
{
    if (eventTimeNow)
        return eventTimeNow();
    return static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

quint64 AlertKeyGuard::stampOf(quint64 timestamp) const
{
    // An event made by the program itself carries no time: it happens now.
    return timestamp != 0 ? timestamp : now();
}

void AlertKeyGuard::holdKeys(std::chrono::milliseconds pause)
{
    // Clicks wait from the drawing: a hold asked for before it sets their pause, and ending a
    // hold on keys (the user turned to another window) leaves them as they are.
    if (!m_drawnAt && pause > std::chrono::milliseconds(0))
        m_clickPause = pause;
    m_holdAwaitingKeyboard.reset();
    if (hasKeyboard ? hasKeyboard() : m_keyboardHere) {
        keyboardArrived();
        startHold(pause);
        return;
    }
    keyboardLeft();
    if (pause > std::chrono::milliseconds(0)) {
        m_holding = false;
        m_holdAwaitingKeyboard = pause;
    } else {
        startHold(pause);
    }
}

void AlertKeyGuard::startHold(std::chrono::milliseconds pause)
{
    m_holdAwaitingKeyboard.reset();
    m_pause = pause;
    m_holding = pause > std::chrono::milliseconds(0);
    m_quietFrom = now();
}

bool AlertKeyGuard::isInHold(quint64 stamp) const
{
    return m_holdAwaitingKeyboard.has_value() || (m_holding && millisecondsFrom(m_quietFrom, stamp) < m_pause.count());
}

bool AlertKeyGuard::areKeysHeld() const
{
    return isInHold(now());
}

bool AlertKeyGuard::holdsCloseRequest() const
{
    if (areKeysHeld())
        return true;
    // A key of the held run still down, unless its release went to another client long ago.
    const quint64 current = now();
    for (const quint64 key : m_held) {
        if (millisecondsFrom(m_lastPressAt.value(key, current), current) < releaseLostAfter.count())
            return true;
    }
    return false;
}

void AlertKeyGuard::keyboardArrived()
{
    if (!m_keyboardHere) {
        m_keyboardHere = true;
        m_keyboardTime = now();
        m_passed.clear();
        m_held.clear();
        m_releasedAt.clear();
        m_lastPressAt.clear();
        if (keysDown) {
            for (const quint32 code : keysDown()) {
                m_held.insert(code);
                m_lastPressAt.insert(code, *m_keyboardTime);
            }
        }
    }
    if (m_holdAwaitingKeyboard)
        startHold(*m_holdAwaitingKeyboard);
}

void AlertKeyGuard::keyboardLeft()
{
    m_keyboardHere = false;
    m_passed.clear();
    m_held.clear();
    m_releasedAt.clear();
    m_lastPressAt.clear();
}

bool AlertKeyGuard::swallows(const QKeyEvent& event)
{
    // A key that reaches the window shows that the keyboard has come, also where the window
    // system did not say so.
    keyboardArrived();
    switch (event.type()) {
    case QEvent::KeyPress:
        return swallowsPress(event, true);
    case QEvent::ShortcutOverride:
        return swallowsPress(event, false);
    case QEvent::KeyRelease:
        return swallowsRelease(event);
    default:
        return false;
    }
}

bool AlertKeyGuard::isRepeat(const QKeyEvent& event, quint64 key, quint64 stamp) const
{
    if (event.isAutoRepeat())
        return true;
    // A press stamped with the time of the key's release repeats it, whether or not the toolkit
    // says so.
    const auto released = m_releasedAt.constFind(key);
    if (released != m_releasedAt.constEnd() && *released == event.timestamp())
        return true;
    // So does a second press without a release between, unless it came too late for a repeat.
    if (!m_passed.contains(key) && !m_held.contains(key))
        return false;
    const auto pressed = m_lastPressAt.constFind(key);
    return pressed == m_lastPressAt.constEnd() || millisecondsFrom(*pressed, stamp) < releaseLostAfter.count();
}

bool AlertKeyGuard::swallowsPress(const QKeyEvent& event, bool remember)
{
    const quint64 key = keyOf(event);
    const quint64 stamp = stampOf(event.timestamp());
    const bool repeat = isRepeat(event, key, stamp);
    const bool inHold = isInHold(stamp);
    if (!remember)
        return repeat || inHold;
    m_releasedAt.remove(key);
    m_lastPressAt.insert(key, stamp);
    // Every key of the run, its repeats too, puts the end of the hold further off.
    if (inHold)
        m_quietFrom = laterOf(m_quietFrom, stamp);
    if (repeat) {
        if (!m_passed.contains(key))
            m_held.insert(key);
        return true;
    }
    m_passed.remove(key);
    m_held.remove(key);
    if (inHold) {
        m_held.insert(key);
        return true;
    }
    m_holding = false;
    m_passed.insert(key);
    return false;
}

bool AlertKeyGuard::swallowsRelease(const QKeyEvent& event)
{
    const quint64 key = keyOf(event);
    rememberRelease(key, event.timestamp());
    if (event.isAutoRepeat())
        return true;
    m_lastPressAt.remove(key);
    if (m_passed.remove(key))
        return false;
    m_held.remove(key);
    return true;
}

void AlertKeyGuard::releasedElsewhere(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyRelease || event.isAutoRepeat())
        return;
    const quint64 key = keyOf(event);
    m_passed.remove(key);
    m_held.remove(key);
    m_lastPressAt.remove(key);
    rememberRelease(key, event.timestamp());
}

void AlertKeyGuard::rememberRelease(quint64 key, quint64 timestamp)
{
    // Only the window system's own stamps tell a repeat; an event without one tells nothing.
    if (timestamp != 0)
        m_releasedAt.insert(key, timestamp);
    else
        m_releasedAt.remove(key);
}

bool AlertKeyGuard::windowDrawn()
{
    if (m_drawnAt)
        return false;
    m_drawnAt = now();
    return true;
}

void AlertKeyGuard::windowHidden()
{
    m_drawnAt.reset();
    m_heldButtons = 0;
}

std::chrono::milliseconds AlertKeyGuard::clickHoldLeft() const
{
    if (m_clickPause <= std::chrono::milliseconds(0))
        return std::chrono::milliseconds(0);
    if (!m_drawnAt)
        return m_clickPause;
    return std::max(std::chrono::milliseconds(0),
                    m_clickPause - std::chrono::milliseconds(millisecondsFrom(*m_drawnAt, now())));
}

bool AlertKeyGuard::swallows(const QMouseEvent& event)
{
    const int button = static_cast<int>(event.button());
    if (event.type() == QEvent::MouseButtonRelease) {
        const bool held = (m_heldButtons & button) != 0;
        m_heldButtons &= ~button;
        return held;
    }
    if (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseButtonDblClick)
        return false;
    if (m_clickPause <= std::chrono::milliseconds(0))
        return false;
    const quint64 stamp = stampOf(event.timestamp());
    const bool held = !m_drawnAt || millisecondsFrom(*m_drawnAt, stamp) < m_clickPause.count();
    if (held)
        m_heldButtons |= button;
    return held;
}

} // namespace quorvane
