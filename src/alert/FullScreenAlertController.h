#pragma once

#include "alert/AlertPresentationSession.h"
#include "alert/AlertWindowBackend.h"
#include "alert/AppAlertPresenting.h"
#include "alert/KeyboardFocusGate.h"
#include "platform/AlertPresentationSessionMonitoring.h"
#include "scheduling/AlertTimerScheduling.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Shows one batch of meetings in a panel over one whole screen, above every ordinary window,
// takes the keyboard only when that is safe, and hands exactly one action back for each
// presentation the user or the safety time ends. Withholds the panel while the alert cannot be
// seen and shows it again when it can. Main thread only.
//
// The keyboard counts as taken only when the window system confirms it. A window manager that
// refuses it (focus-stealing prevention) is asked again on the focus gate's back-off, as a pager
// would ask, but only while the alert has never had the keyboard and the user has not turned to
// another window since it was shown: a user who switches away keeps the panel on screen without
// the keyboard. The alert has had the keyboard only once the focus has lasted and the window
// manager names the panel active: one that hands the panel the focus for a moment and gives it
// back to the window that had it is asked again.
class FullScreenAlertController final : public QObject, public AppAlertPresenting {
    Q_OBJECT
public:
    // Keyboard focus waits this long after the alert becomes visible again or the program becomes
    // active again, so that a keystroke typed into another window does not land in the alert.
    static constexpr std::chrono::seconds focusDelay{1};
    // Keys do nothing after a shown alert has the keyboard until the user has pressed none this
    // long: typing in progress elsewhere is held to its end, a key after the pause acts. Escape
    // and the window manager's close request too do nothing then; clicks do nothing this long
    // after the alert was drawn.
    static constexpr std::chrono::milliseconds keyGuard{500};
    // The pause keys wait for after the keyboard came in answer to a repeated request, so that a
    // Return or Escape meant for the window the user was typing in neither joins nor dismisses.
    static constexpr std::chrono::seconds keyHoldAfterRetry{1};
    // The keyboard counts as the alert's once it is still there this long after it came: a
    // window manager under load may focus the panel for a moment (while mapping it, or before
    // another program's older request) and then give the keyboard back.
    static constexpr std::chrono::milliseconds focusSettleTime{250};
    // After an action that leaves meetings of the alert open (a Join on one of two), its window
    // waits this long for the alert that shows them: opening a meeting's link takes up to 3 s.
    // Without one by then it is taken down.
    static constexpr std::chrono::seconds answerWait{5};

    FullScreenAlertController(AlertPresentationSessionMonitoring& presentationSessionMonitor,
                              AlertTimerScheduling& focusTimerScheduler, AlertWindowBackend& windowBackend);
    ~FullScreenAlertController() override;

    bool isPresenting() const override;
    QList<MeetingOccurrence> presentedMeetings() const override { return m_session.meetings; }
    bool present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd, ActionHandler onAction) override;
    void dismiss() override;
    void whenDrawn(std::function<void()> onDrawn) override;
    void showFailure(const QString& text) override;

    // Ends the presentation without handing back an action; gives the keyboard back to the
    // program that had it when asked to and when the alert took it.
    void dismiss(bool restorePreviousApplication);

    // The pause the keys wait for, `keyGuard` unless a test changes it.
    void setKeyGuard(std::chrono::milliseconds guard) { m_keyGuard = guard; }

    // Hands back `expired` when the safety end has passed; true when it did.
    bool expireIfNeeded(Date now);

    // The window system's reactions, public so that tests can play them.
    void presentationAvailabilityDidChange(bool available);
    void applicationDidResignActive();
    void applicationDidBecomeActive();
    void handleScreenParametersChange();
    void handleEscape();
    // A mouse button pressed on the alert's window.
    void handlePress();
    void handleViewAction(const FullScreenAlertAction& action);

    // The spoken note when the alert is shown but cannot take the keyboard yet.
    static QString keyboardControlsUnavailableAnnouncement();

    // For tests.
    AlertPanelWindow* panel() const { return m_panel.get(); }
    std::optional<QString> targetDisplayID() const { return m_targetDisplayID; }
    std::optional<Date> focusNotBefore() const { return m_focusNotBefore; }
    // Whether the alert has had the keyboard since it was last shown, by the rule above.
    bool hasHeldKeyboard() const { return m_hasHeldKeyboard; }

private:
    // What a replacement keeps of the presentation it replaces.
    struct KeptFocus {
        std::optional<QString> displayID;
        std::optional<AlertRunningApplication> previousApplication;
        bool didActivate = false;
        std::optional<Date> focusNotBefore;
        std::optional<AlertRunningApplication> windowFocusedWhenShown;
        bool windowFocusedWhenShownKnown = false;
        bool heldKeyboard = false;
        // The control the user put the keyboard on.
        std::optional<AlertControl> control;
    };
    KeptFocus keptFocus() const;
    void restore(const KeptFocus& kept);
    // The current screen to show on: the preferred one, else the main one, else the first.
    std::optional<AlertScreenDescriptor> screenFor(const std::optional<QString>& preferred) const;
    // The given safety end, else the earliest end of the meetings.
    static Date safetyEndOf(const QList<MeetingOccurrence>& meetings, std::optional<Date> safetyEnd);
    static QList<MeetingIdentity> identitiesOf(const QList<MeetingOccurrence>& meetings);
    // The session's meetings in `shown`, the window on the screen, or else in a new hidden panel
    // on `screen`, with the keyboard within it on `keyboardOn` where given; and the safety timer.
    void drawPanel(std::unique_ptr<AlertPanelWindow> shown, const AlertScreenDescriptor& screen,
                   const std::optional<AlertControl>& keyboardOn);
    // Ends the presentation without an action and without taking its window down: the window,
    // if any, is handed to the caller.
    std::unique_ptr<AlertPanelWindow> endPresentation();
    // Whether some presented meeting is not settled by the action.
    bool leavesMeetingsOpen(const FullScreenAlertAction& action) const;
    // Ends the presentation, keeping its window on the screen for the alert that answers the
    // action, until `answerWait` has passed.
    void awaitAnswer();
    void panelDrawn();
    QList<MeetingIdentity> presentedIdentities() const;
    void handBack(const FullScreenAlertAction& action);
    bool requestKeyboardFocus(AlertPanelWindow* panel, bool activateApplication);
    void performKeyboardFocus(AlertPanelWindow* panel, bool activateApplication, bool repeated);
    bool isKeyboardFocusConfirmed() const;
    bool isPanelNamedActive() const;
    void keyboardFocusConfirmed();
    bool keyboardFocusRefused();
    bool mayAskForKeyboardAgain() const;
    bool userTurnedToAnotherWindow() const;
    void announceKeyboardControlsUnavailable();
    void showAgainWithFocusRequest(bool activateApplication);

    AlertPresentationSessionMonitoring& m_presentationSessionMonitor;
    AlertTimerScheduling& m_focusTimerScheduler;
    AlertWindowBackend& m_windowBackend;
    KeyboardFocusGate m_activationGate;

    std::unique_ptr<AlertPanelWindow> m_panel;
    std::unique_ptr<AlertTimerToken> m_safetyTimer;
    // Waiting for the shown alert to be drawn on the screen.
    QList<std::function<void()>> m_onDrawn;
    // Armed while the window waits for the answer to an action.
    std::unique_ptr<AlertTimerToken> m_answerTimer;
    AlertPresentationSession m_session;
    std::optional<QString> m_targetDisplayID;
    std::optional<AlertRunningApplication> m_previousApplication;
    bool m_didActivateForPresentation = false;
    std::optional<Date> m_focusNotBefore;
    std::optional<Date> m_presentationSafetyEnd;
    // The window that had the keyboard when the alert first asked for it since it was last
    // shown, and whether it is known; kept, like the program to give the keyboard back to, when
    // a presentation replaces another.
    std::optional<AlertRunningApplication> m_windowFocusedWhenShown;
    bool m_windowFocusedWhenShownKnown = false;
    // The window system confirmed that the current panel had the keyboard since it was last
    // shown, and the window manager left it there.
    bool m_hasHeldKeyboard = false;
    bool m_keyboardUnavailableAnnounced = false;
    // The last request for the keyboard was made before the window system had put the panel on
    // screen; window managers drop such a request.
    bool m_lastRequestBeforeExposed = false;
    // A check for the keyboard found it held by another program's grab since the last request.
    bool m_keysWentToAGrab = false;
    // The control that handed back the last action, until the presentation that answers it.
    std::optional<AlertControl> m_controlActedWith;
    std::chrono::milliseconds m_keyGuard = keyGuard;
};

} // namespace quorvane
