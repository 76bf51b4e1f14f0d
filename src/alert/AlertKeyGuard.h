#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QSet>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace quorvane {

// Decides which keys the alert's window answers: only a key pressed while the window has the
// keyboard and its hold is over, once per press (its auto-repeats do nothing), and that key's
// release. A key already down when the keyboard came, or pressed while the hold lasts, does
// nothing until it is released, and its release does nothing either: a release whose press the
// window never let through belongs to whatever had the press. Main thread only.
class AlertKeyGuard final {
public:
    // Set once by the owner. Whether the window system says the window has the keyboard now;
    // unset, the window is taken to have it.
    std::function<bool()> hasKeyboard;
    // Set once by the owner. The keys down on the keyboard now, by native scan code; unset where
    // the window system does not tell, and then only the keys the window saw count as down.
    std::function<QList<quint32>()> keysDown;

    // Keys do nothing for `duration` from the moment the window has the keyboard, from now when
    // it has it already. Zero ends any hold.
    void holdKeys(std::chrono::milliseconds duration);
    // Whether a key pressed now would do nothing for the hold: one runs, or waits for the keyboard.
    bool areKeysHeld() const;
    // The window no longer lets the keyboard come: a hold waiting for it is dropped.
    void dropWaitingHold() { m_holdAwaitingKeyboard.reset(); }

    // The window gained the keyboard: the keys down now are held until released, and a waiting
    // hold starts.
    void keyboardArrived();
    // The window lost the keyboard: the releases of the keys down now go elsewhere.
    void keyboardLeft();

    // Whether a key press, release or shortcut check that reached the window must do nothing.
    // Presses and releases are remembered; a shortcut check only asks.
    bool swallows(const QKeyEvent& event);

private:
    bool swallowsPress(const QKeyEvent& event, bool remember);
    bool swallowsRelease(const QKeyEvent& event);
    bool isDownOnTheKeyboard(const QKeyEvent& event) const;
    void startHold(std::chrono::milliseconds duration);

    QDeadlineTimer m_heldUntil;
    // A hold that starts when the keyboard arrives.
    std::optional<std::chrono::milliseconds> m_holdAwaitingKeyboard;
    bool m_keyboardHere = false;
    // Keys whose press the window let through, until their release.
    QSet<quint64> m_passed;
    // Keys that do nothing until their release: down when the keyboard came, or pressed during
    // a hold.
    QSet<quint64> m_held;
};

} // namespace quorvane
