#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;

namespace quorvane {

// Decides which keys and clicks the alert's window answers. Keys typed on as the alert takes the
// keyboard were meant for the window the user was typing in, however long the typing goes on:
// a hold lasts until the user has pressed no key for its pause since the keyboard came, and only
// a key pressed after that pause acts, once per press (its repeats do nothing), with its
// release. A key already down when the keyboard came, or pressed while the hold lasts, does
// nothing until it is released, and its release does nothing either: a release whose press the
// window never let through belongs to whatever had the press. A click acts only when its press
// came the pause after the window was first drawn.
//
// Every key and click is judged by its own time, the window system's stamp (on X11 the server's
// time of the key), never by when the program gets round to it: a key stamped inside the hold
// does nothing however late it is handled. A release and a press of one key with one stamp are
// one repeat, whether or not the window system says so. Main thread only.
class AlertKeyGuard final {
public:
    // A key's repeats follow its press within the desktop's repeat delay and each other within a
    // fraction of a second: a press that comes this long after the key's last press, with no
    // release between, is a new press whose release went to another client (a window manager's
    // grab, as for Alt+F4).
    static constexpr std::chrono::milliseconds releaseLostAfter{1500};

    // Set once by the owner. Whether the window system says the window has the keyboard now;
    // unset, the window is taken to have it.
    std::function<bool()> hasKeyboard;
    // Set once by the owner. The keys down on the keyboard now, by native scan code; unset where
    // the window system does not tell, and then only the keys the window saw count as down.
    std::function<QList<quint32>()> keysDown;
    // Set once by the owner. The window system's time now, in the milliseconds it stamps input
    // events with; unset, the steady clock's milliseconds.
    std::function<quint64()> eventTimeNow;

    // Keys do nothing until the user has pressed none for `pause` since the window has the
    // keyboard (from now when it has it already); clicks that came before the window was drawn
    // or within `pause` after do nothing. Zero ends any hold on keys; clicks keep theirs.
    void holdKeys(std::chrono::milliseconds pause);
    // Whether a key pressed now would do nothing for the hold: one runs, or waits for the keyboard.
    bool areKeysHeld() const;
    // Whether a request to close the window now comes with the keys the hold stops: a hold runs,
    // or a key of the held run is still down.
    bool holdsCloseRequest() const;
    // The window no longer lets the keyboard come: a hold waiting for it is dropped.
    void dropWaitingHold() { m_holdAwaitingKeyboard.reset(); }

    // The window gained the keyboard: the keys down now are held until released, and a waiting
    // hold starts.
    void keyboardArrived();
    // The window lost the keyboard: the releases of the keys down now go elsewhere.
    void keyboardLeft();
    // When the window last gained the keyboard, in the window system's time.
    std::optional<quint64> keyboardTime() const { return m_keyboardTime; }

    // Whether a key press, release or shortcut check that reached the window must do nothing.
    // Presses and releases are remembered; a shortcut check only asks.
    bool swallows(const QKeyEvent& event);
    // A key released in a menu of the window: the press it ends is over.
    void releasedElsewhere(const QKeyEvent& event);

    // The window was drawn (true when for the first time since it was shown); it was hidden.
    bool windowDrawn();
    void windowHidden();
    // Whether a click pressed now would do nothing; and how long that lasts yet.
    bool areClicksHeld() const { return clickHoldLeft() > std::chrono::milliseconds(0); }
    // When the window was drawn first since it was shown, in the window system's time.
    std::optional<quint64> drawnTime() const { return m_drawnAt; }
    std::chrono::milliseconds clickHoldLeft() const;
    // Whether a mouse press, release or double click that reached the window must do nothing;
    // a release does nothing where its press did nothing.
    bool swallows(const QMouseEvent& event);

private:
    quint64 now() const;
    quint64 stampOf(quint64 timestamp) const;
    bool isInHold(quint64 stamp) const;
    bool swallowsPress(const QKeyEvent& event, bool remember);
    bool isRepeat(const QKeyEvent& event, quint64 key, quint64 stamp) const;
    bool swallowsRelease(const QKeyEvent& event);
    void rememberRelease(quint64 key, quint64 timestamp);
    void startHold(std::chrono::milliseconds pause);

    std::chrono::milliseconds m_pause{0};
    // A hold runs until a key passes; it lets keys through once `m_pause` went by after
    // `m_quietFrom`, the time the keyboard came or the last key pressed since, whichever is later.
    bool m_holding = false;
    quint64 m_quietFrom = 0;
    // A hold that starts when the keyboard arrives.
    std::optional<std::chrono::milliseconds> m_holdAwaitingKeyboard;
    bool m_keyboardHere = false;
    std::optional<quint64> m_keyboardTime;
    // Keys whose press the window let through, until their release.
    QSet<quint64> m_passed;
    // Keys that do nothing until their release: down when the keyboard came, pressed during a
    // hold, or repeating a press the window never saw.
    QSet<quint64> m_held;
    // The stamp of each key's last release: a press with the same stamp repeats it.
    QHash<quint64, quint64> m_releasedAt;
    // The stamp of each down key's last press, or of the keyboard's coming for a key down then.
    QHash<quint64, quint64> m_lastPressAt;

    // Clicks do nothing before the window was drawn and for `m_clickPause` after.
    std::chrono::milliseconds m_clickPause{0};
    std::optional<quint64> m_drawnAt;
    // Mouse buttons whose press did nothing, until their release.
    int m_heldButtons = 0;
};

} // namespace quorvane
