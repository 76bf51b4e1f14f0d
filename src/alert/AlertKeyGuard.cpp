#include "alert/AlertKeyGuard.h"

#include <QEvent>
#include <QKeyEvent>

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

} // namespace

void AlertKeyGuard::holdKeys(std::chrono::milliseconds duration)
{
    m_holdAwaitingKeyboard.reset();
    if (hasKeyboard ? hasKeyboard() : m_keyboardHere) {
        keyboardArrived();
        startHold(duration);
        return;
    }
    keyboardLeft();
    if (duration > std::chrono::milliseconds(0)) {
        m_heldUntil = QDeadlineTimer();
        m_holdAwaitingKeyboard = duration;
    } else {
        startHold(duration);
    }
}

bool AlertKeyGuard::areKeysHeld() const
{
    return m_holdAwaitingKeyboard.has_value() || !m_heldUntil.hasExpired();
}

void AlertKeyGuard::startHold(std::chrono::milliseconds duration)
{
    m_holdAwaitingKeyboard.reset();
    m_heldUntil = QDeadlineTimer(duration);
}

void AlertKeyGuard::keyboardArrived()
{
    if (!m_keyboardHere) {
        m_keyboardHere = true;
        m_passed.clear();
        m_held.clear();
        if (keysDown) {
            for (const quint32 code : keysDown())
                m_held.insert(code);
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

bool AlertKeyGuard::swallowsPress(const QKeyEvent& event, bool remember)
{
    const quint64 key = keyOf(event);
    // A second press without a release between is a repeat, whether or not the toolkit says so.
    if (event.isAutoRepeat() || m_passed.contains(key) || m_held.contains(key)) {
        if (remember && !m_passed.contains(key))
            m_held.insert(key);
        return true;
    }
    const bool held = areKeysHeld();
    if (remember)
        (held ? m_held : m_passed).insert(key);
    return held;
}

bool AlertKeyGuard::swallowsRelease(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return true;
    const quint64 key = keyOf(event);
    if (m_passed.remove(key))
        return false;
    // A repeat's release that the toolkit did not recognise leaves the key down on the keyboard.
    if (!isDownOnTheKeyboard(event))
        m_held.remove(key);
    return true;
}

bool AlertKeyGuard::isDownOnTheKeyboard(const QKeyEvent& event) const
{
    return keysDown && event.nativeScanCode() != 0 && keysDown().contains(event.nativeScanCode());
}

} // namespace quorvane
