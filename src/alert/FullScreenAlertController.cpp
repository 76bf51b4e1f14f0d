#include "alert/FullScreenAlertController.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace quorvane {

FullScreenAlertController::FullScreenAlertController(AlertPresentationSessionMonitoring& presentationSessionMonitor,
                                                     AlertTimerScheduling& focusTimerScheduler,
                                                     AlertWindowBackend& windowBackend)
    : m_presentationSessionMonitor(presentationSessionMonitor), m_focusTimerScheduler(focusTimerScheduler),
      m_windowBackend(windowBackend),
      m_activationGate(focusTimerScheduler, [this] { return isKeyboardFocusConfirmed(); })
{
    const QPointer<FullScreenAlertController> self(this);
    m_activationGate.mayAskAgain = [self] { return self && self->keyboardFocusRefused(); };
    // A window manager still mapping the panel (a second under load) has refused nothing yet.
    // Nor has one while another program holds the keyboard or the pointer grab: the keys go
    // there until it lets go, and the alert waits for that without asking again.
    m_activationGate.isWindowPending = [self] {
        if (!self || !self->m_panel || !self->m_panel->isVisible())
            return false;
        if (!self->m_panel->isExposed())
            return true;
        const bool grabbed = self->m_panel->isInputGrabbedElsewhere();
        self->m_keysWentToAGrab = self->m_keysWentToAGrab || grabbed;
        return grabbed;
    };
    m_activationGate.onConfirmedLater = [self] {
        if (self)
            self->keyboardFocusConfirmed();
    };
    m_activationGate.settleTime = focusSettleTime;
    m_activationGate.isNamedActive = [self] { return self && self->isPanelNamedActive(); };
    m_activationGate.onFocusArrived = [self] {
        if (!self || !self->m_panel)
            return;
        // The keys typed into the grabbing program go on as it lets go: they are held from the
        // moment the alert has the keyboard.
        if (std::exchange(self->m_keysWentToAGrab, false))
            self->m_panel->holdKeys(self->m_keyGuard);
        self->m_panel->postFocusedWindowChanged();
    };
    m_presentationSessionMonitor.setOnPresentationAvailabilityChange([self](bool available) {
        if (self)
            self->presentationAvailabilityDidChange(available);
    });
    m_windowBackend.onApplicationDidResignActive = [self] {
        if (self)
            self->applicationDidResignActive();
    };
    m_windowBackend.onApplicationDidBecomeActive = [self] {
        if (self)
            self->applicationDidBecomeActive();
    };
    m_windowBackend.onScreensChanged = [self] {
        if (self)
            self->handleScreenParametersChange();
    };
}

FullScreenAlertController::~FullScreenAlertController()
{
    m_presentationSessionMonitor.setOnPresentationAvailabilityChange(nullptr);
    m_windowBackend.onApplicationDidResignActive = nullptr;
    m_windowBackend.onApplicationDidBecomeActive = nullptr;
    m_windowBackend.onScreensChanged = nullptr;
}

QString FullScreenAlertController::keyboardControlsUnavailableAnnouncement()
{
    return QCoreApplication::translate("FullScreenAlertController",
                                       "Meeting reminder shown. Keyboard controls are temporarily unavailable.");
}

bool FullScreenAlertController::isPresenting() const
{
    return static_cast<bool>(m_session.actionHandler) && m_panel;
}

QList<MeetingIdentity> FullScreenAlertController::presentedIdentities() const
{
    return identitiesOf(m_session.meetings);
}

bool FullScreenAlertController::present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd,
                                        ActionHandler onAction)
{
    // The control last acted with is where the keyboard goes in the alert that answers the
    // action, and nowhere later.
    const auto controlActedWith = std::exchange(m_controlActedWith, std::nullopt);
    if (meetings.isEmpty() || !m_presentationSessionMonitor.isPresentationAvailable())
        return false;

    // A replacement stays on the screen of the alert it replaces and keeps the keyboard state,
    // the program to give the keyboard back to and the control that has the keyboard; the old
    // handler is dropped unheard. It is drawn in the window on the screen, which keeps the
    // keyboard: a new window would show twice and hand the keyboard back between.
    KeptFocus kept = keptFocus();
    if (!kept.control)
        kept.control = controlActedWith;
    std::unique_ptr<AlertPanelWindow> shown = endPresentation();

    const auto screen = screenFor(kept.displayID);
    const Date end = safetyEndOf(meetings, safetyEnd);
    if (!screen || end <= m_focusTimerScheduler.now()) {
        m_onDrawn.clear();
        if (shown)
            shown->orderOut();
        if (screen)
            onAction(FullScreenAlertAction::expired(identitiesOf(meetings)));
        return false;
    }
    const bool keepsKeyboard = shown && kept.heldKeyboard && shown->allowsKeyboardFocus() && shown->isKeyWindow();

    m_session.meetings = std::move(meetings);
    m_session.actionHandler = std::move(onAction);
    m_targetDisplayID = screen->displayID;
    restore(kept);
    m_presentationSafetyEnd = end;
    drawPanel(std::move(shown), *screen, kept.control);

    m_panel->orderFrontRegardless();
    if (!m_panel->isVisible()) {
        dismiss(false);
        return false;
    }
    // Keys typed as the alert appears were meant for the window the user was typing in.
    m_panel->holdKeys(m_keyGuard);
    // A window that has the keyboard keeps it; asking for it again would only disturb it.
    m_hasHeldKeyboard = keepsKeyboard;
    if (!keepsKeyboard && !requestKeyboardFocus(m_panel.get(), true))
        announceKeyboardControlsUnavailable();
    return true;
}

FullScreenAlertController::KeptFocus FullScreenAlertController::keptFocus() const
{
    return KeptFocus{.displayID = m_targetDisplayID,
                     .previousApplication = m_previousApplication,
                     .didActivate = m_didActivateForPresentation,
                     .focusNotBefore = m_focusNotBefore,
                     .windowFocusedWhenShown = m_windowFocusedWhenShown,
                     .windowFocusedWhenShownKnown = m_windowFocusedWhenShownKnown,
                     .heldKeyboard = m_hasHeldKeyboard,
                     .control = m_panel && m_session.actionHandler ? m_panel->userChosenControl() : std::nullopt};
}

void FullScreenAlertController::restore(const KeptFocus& kept)
{
    m_previousApplication = kept.previousApplication;
    m_didActivateForPresentation = kept.didActivate;
    m_focusNotBefore = kept.focusNotBefore;
    m_windowFocusedWhenShown = kept.windowFocusedWhenShown;
    m_windowFocusedWhenShownKnown = kept.windowFocusedWhenShownKnown;
}

std::optional<AlertScreenDescriptor> FullScreenAlertController::screenFor(const std::optional<QString>& preferred) const
{
    const auto selected =
        AlertScreenDescriptor::select(preferred, m_windowBackend.mainScreenID(), m_windowBackend.screens());
    if (!selected)
        return std::nullopt;
    // Looked up again among the current screens: the one selected may be gone by now.
    const auto screens = m_windowBackend.screens();
    const auto screen = std::find_if(screens.begin(), screens.end(),
                                     [&](const auto& candidate) { return candidate.displayID == selected->displayID; });
    return screen == screens.end() ? std::nullopt : std::optional(*screen);
}

Date FullScreenAlertController::safetyEndOf(const QList<MeetingOccurrence>& meetings, std::optional<Date> safetyEnd)
{
    if (safetyEnd)
        return *safetyEnd;
    Date end = meetings.constFirst().endDate;
    for (const auto& meeting : meetings)
        end = std::min(end, meeting.endDate);
    return end;
}

QList<MeetingIdentity> FullScreenAlertController::identitiesOf(const QList<MeetingOccurrence>& meetings)
{
    QList<MeetingIdentity> identities;
    identities.reserve(meetings.size());
    for (const auto& meeting : meetings)
        identities.append(meeting.identity);
    return identities;
}

void FullScreenAlertController::drawPanel(std::unique_ptr<AlertPanelWindow> shown, const AlertScreenDescriptor& screen,
                                          const std::optional<AlertControl>& keyboardOn)
{
    const QPointer<FullScreenAlertController> self(this);
    auto onViewAction = [self](const FullScreenAlertAction& action) {
        if (self)
            self->handleViewAction(action);
    };
    if (shown) {
        m_panel = std::move(shown);
        m_panel->showMeetings(m_session.meetings, std::move(onViewAction));
    } else {
        m_panel = m_windowBackend.makePanel(screen, m_session.meetings, std::move(onViewAction));
        m_panel->setAllowsKeyboardFocus(false);
    }
    m_panel->setFrame(screen.frame);
    if (keyboardOn)
        m_panel->restoreUserChosenControl(*keyboardOn);
    m_panel->onEscape = [self] {
        if (self)
            self->handleEscape();
    };
    m_panel->onPressed = [self] {
        if (self)
            self->handlePress();
    };
    m_panel->onDrawn = [self] {
        if (self)
            self->panelDrawn();
    };
    m_safetyTimer = m_focusTimerScheduler.schedule(*m_presentationSafetyEnd, [self] {
        if (self)
            self->expireIfNeeded(self->m_focusTimerScheduler.now());
    });
}

void FullScreenAlertController::dismiss()
{
    // Nothing is left to answer the last action.
    m_controlActedWith.reset();
    dismiss(true);
}

void FullScreenAlertController::whenDrawn(std::function<void()> onDrawn)
{
    if (!isPresenting())
        return;
    if (m_panel->isDrawn()) {
        onDrawn();
        return;
    }
    // Kept across a replacement, which draws in the same window.
    m_onDrawn.append(std::move(onDrawn));
}

void FullScreenAlertController::panelDrawn()
{
    for (const auto& onDrawn : std::exchange(m_onDrawn, {}))
        onDrawn();
}

void FullScreenAlertController::showFailure(const QString& text)
{
    if (isPresenting())
        m_windowBackend.showFailure(text);
}

void FullScreenAlertController::dismiss(bool restorePreviousApplication)
{
    const auto previousApplication = m_previousApplication;
    const bool didActivate = m_didActivateForPresentation;
    // Gone undrawn, the alert was never delivered.
    m_onDrawn.clear();
    if (const auto panel = endPresentation())
        panel->orderOut();
    if (restorePreviousApplication && didActivate && previousApplication
        && previousApplication->processIdentifier != m_windowBackend.processIdentifier())
        m_windowBackend.activate(*previousApplication);
}

std::unique_ptr<AlertPanelWindow> FullScreenAlertController::endPresentation()
{
    m_activationGate.cancel();
    m_session.actionHandler = nullptr;
    m_session.meetings.clear();
    for (auto* timer : {&m_safetyTimer, &m_answerTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
    auto panel = std::move(m_panel);
    if (panel) {
        panel->onEscape = nullptr;
        panel->onPressed = nullptr;
        panel->onDrawn = nullptr;
    }
    m_targetDisplayID.reset();
    m_previousApplication.reset();
    m_focusNotBefore.reset();
    m_presentationSafetyEnd.reset();
    m_didActivateForPresentation = false;
    m_windowFocusedWhenShown.reset();
    m_windowFocusedWhenShownKnown = false;
    m_hasHeldKeyboard = false;
    return panel;
}

void FullScreenAlertController::handBack(const FullScreenAlertAction& action)
{
    auto handler = std::exchange(m_session.actionHandler, nullptr);
    if (!handler)
        return;
    if (leavesMeetingsOpen(action))
        awaitAnswer();
    else
        dismiss(true);
    // Where the alert comes back for the same meetings (the action failed, or was refused), the
    // keyboard is on the control the user acted with.
    m_controlActedWith = AlertControl::handingBack(action);
    handler(action);
}

bool FullScreenAlertController::leavesMeetingsOpen(const FullScreenAlertAction& action) const
{
    const bool oneMeeting =
        action.kind() == FullScreenAlertAction::Kind::join || action.kind() == FullScreenAlertAction::Kind::exclude;
    const QList<MeetingIdentity> settled = oneMeeting ? QList{action.meeting().identity} : action.meetingIDs();
    return std::any_of(m_session.meetings.cbegin(), m_session.meetings.cend(),
                       [&](const MeetingOccurrence& meeting) { return !settled.contains(meeting.identity); });
}

void FullScreenAlertController::awaitAnswer()
{
    // The presentation is over and its window stays, keyboard and all, for the alert that shows
    // the meetings still open; no answer in time takes it down.
    m_activationGate.cancel();
    m_session.meetings.clear();
    if (m_safetyTimer)
        m_safetyTimer->cancel();
    m_safetyTimer.reset();
    m_presentationSafetyEnd.reset();
    const QPointer<FullScreenAlertController> self(this);
    m_answerTimer = m_focusTimerScheduler.schedule(m_focusTimerScheduler.now().addingTimeInterval(answerWait), [self] {
        if (self && self->m_panel && !self->m_session.actionHandler)
            self->dismiss(true);
    });
}

void FullScreenAlertController::handleEscape()
{
    if (!m_session.actionHandler)
        return;
    handBack(FullScreenAlertAction::dismiss(presentedIdentities()));
}

void FullScreenAlertController::handlePress()
{
    if (!isPresenting() || !m_presentationSessionMonitor.isPresentationAvailable() || isKeyboardFocusConfirmed())
        return;
    // A click on the alert is the user's own turn to it, also after turning to another window
    // or before the alert's time to ask: the alert asks for the keyboard at once, and the window
    // the user turned from is the one to give it back to and to tell a later turn by.
    m_focusNotBefore.reset();
    m_hasHeldKeyboard = false;
    m_didActivateForPresentation = false;
    m_windowFocusedWhenShown = m_windowBackend.frontmostApplication();
    m_windowFocusedWhenShownKnown = true;
    if (!requestKeyboardFocus(m_panel.get(), true))
        announceKeyboardControlsUnavailable();
}

void FullScreenAlertController::handleViewAction(const FullScreenAlertAction& action)
{
    handBack(action);
}

bool FullScreenAlertController::expireIfNeeded(Date now)
{
    if (!m_session.actionHandler || !m_presentationSafetyEnd || *m_presentationSafetyEnd > now)
        return false;
    QList<MeetingIdentity> ended;
    for (const auto& meeting : m_session.meetings) {
        if (meeting.endDate <= now)
            ended.append(meeting.identity);
    }
    handBack(FullScreenAlertAction::expired(ended.isEmpty() ? presentedIdentities() : ended));
    return true;
}

bool FullScreenAlertController::requestKeyboardFocus(AlertPanelWindow* panel, bool activateApplication)
{
    m_activationGate.cancel();
    m_keyboardUnavailableAnnounced = false;
    m_keysWentToAGrab = false;
    m_activationGate.activationNotBefore = m_focusNotBefore;
    const QPointer<FullScreenAlertController> self(this);
    m_activationGate.pendingAction = [self, panel, activateApplication](bool repeated) {
        if (self)
            self->performKeyboardFocus(panel, activateApplication, repeated);
    };
    if (m_activationGate.attempt()) {
        keyboardFocusConfirmed();
        return true;
    }
    // Made and waiting for the window system's answer: the window manager usually grants it a
    // moment later, and a refusal is announced when a check finds it.
    return m_activationGate.hasAsked();
}

void FullScreenAlertController::performKeyboardFocus(AlertPanelWindow* panel, bool activateApplication, bool repeated)
{
    // The panel is compared, never used, until it is known to be the current one.
    if (!m_panel || panel != m_panel.get() || !m_presentationSessionMonitor.isPresentationAvailable())
        return;
    if (!activateApplication && !m_windowBackend.isApplicationActive())
        return;
    m_focusNotBefore.reset();
    m_panel->setAllowsKeyboardFocus(true);
    // The keys typed right after a repeated request brings the keyboard were meant for another
    // window: the panel holds them from the moment the keyboard comes. Asking again after a
    // request the window manager dropped (made before the panel was on screen) is the first real
    // request: it takes the keyboard the way the first one would have.
    if (repeated && !m_lastRequestBeforeExposed)
        m_panel->holdKeys(keyHoldAfterRetry);
    m_lastRequestBeforeExposed = !m_panel->isExposed();
    if (activateApplication) {
        if (!m_didActivateForPresentation) {
            const auto frontmost = m_windowBackend.frontmostApplication();
            if (frontmost && frontmost->processIdentifier != m_windowBackend.processIdentifier())
                m_previousApplication = frontmost;
            if (!m_windowFocusedWhenShownKnown) {
                m_windowFocusedWhenShown = frontmost;
                m_windowFocusedWhenShownKnown = true;
            }
        }
        m_windowBackend.activateApplication();
        m_didActivateForPresentation = true;
    }
    m_panel->makeKeyAndOrderFront();
    m_panel->orderFrontRegardless();
}

bool FullScreenAlertController::isKeyboardFocusConfirmed() const
{
    return m_panel && m_panel->isKeyWindow();
}

bool FullScreenAlertController::isPanelNamedActive() const
{
    // Where the window manager names no active window, the focus has to do.
    const auto frontmost = m_windowBackend.frontmostApplication();
    return !frontmost || frontmost->processIdentifier == m_windowBackend.processIdentifier();
}

void FullScreenAlertController::keyboardFocusConfirmed()
{
    if (m_panel)
        m_hasHeldKeyboard = true;
}

bool FullScreenAlertController::keyboardFocusRefused()
{
    if (m_lastRequestBeforeExposed)
        return static_cast<bool>(m_panel);
    if (!m_keyboardUnavailableAnnounced)
        announceKeyboardControlsUnavailable();
    if (m_panel && userTurnedToAnotherWindow()) {
        // The user works in another window now: dismissing the alert must leave the keyboard
        // there rather than hand it to the window that had it when the alert appeared.
        m_previousApplication.reset();
        m_didActivateForPresentation = false;
        // Nor do keys wait for a keyboard the alert no longer asks for.
        m_panel->holdKeys(std::chrono::milliseconds(0));
        return false;
    }
    return mayAskForKeyboardAgain();
}

bool FullScreenAlertController::mayAskForKeyboardAgain() const
{
    return m_panel && !m_hasHeldKeyboard && !userTurnedToAnotherWindow();
}

bool FullScreenAlertController::userTurnedToAnotherWindow() const
{
    const auto frontmost = m_windowBackend.frontmostApplication();
    if (!frontmost || frontmost->processIdentifier == m_windowBackend.processIdentifier())
        return false;
    if (!m_windowFocusedWhenShownKnown)
        return true;
    return !m_windowFocusedWhenShown || frontmost->window != m_windowFocusedWhenShown->window
           || frontmost->processIdentifier != m_windowFocusedWhenShown->processIdentifier;
}

void FullScreenAlertController::announceKeyboardControlsUnavailable()
{
    m_keyboardUnavailableAnnounced = true;
    m_windowBackend.announce(keyboardControlsUnavailableAnnouncement());
}

void FullScreenAlertController::showAgainWithFocusRequest(bool activateApplication)
{
    m_panel->setAllowsKeyboardFocus(false);
    m_panel->orderFrontRegardless();
    m_panel->holdKeys(m_keyGuard);
    if (!requestKeyboardFocus(m_panel.get(), activateApplication))
        announceKeyboardControlsUnavailable();
}

void FullScreenAlertController::presentationAvailabilityDidChange(bool available)
{
    m_activationGate.cancel();
    if (available) {
        m_focusNotBefore = m_focusTimerScheduler.now().addingTimeInterval(focusDelay);
        if (isPresenting() && !expireIfNeeded(m_focusTimerScheduler.now())) {
            // Back from sleep or a lock, the alert asks for the keyboard as on its first showing:
            // that it held the keyboard before, or which window had it then, says nothing now.
            m_hasHeldKeyboard = false;
            m_windowFocusedWhenShown.reset();
            m_windowFocusedWhenShownKnown = false;
            showAgainWithFocusRequest(true);
        }
        return;
    }
    m_focusNotBefore.reset();
    if (m_panel) {
        m_panel->setAllowsKeyboardFocus(false);
        m_panel->orderOut();
    }
    m_previousApplication.reset();
    m_didActivateForPresentation = false;
}

void FullScreenAlertController::applicationDidResignActive()
{
    if (!m_panel)
        return;
    // The toolkit may call the program inactive when the window manager refused the keyboard
    // rather than when the user turned away; the window system's own answer decides.
    if (m_activationGate.isPending() && mayAskForKeyboardAgain())
        return;
    m_activationGate.cancel();
    m_focusNotBefore.reset();
    m_panel->setAllowsKeyboardFocus(false);
    m_previousApplication.reset();
    m_didActivateForPresentation = false;
}

void FullScreenAlertController::applicationDidBecomeActive()
{
    // A request still waiting for its confirmation learns of the focus now rather than at its
    // next check; whether the focus lasts, that check still decides.
    if (m_activationGate.hasAsked() && isPresenting() && m_panel->allowsKeyboardFocus() && isKeyboardFocusConfirmed()) {
        if (m_activationGate.attempt())
            keyboardFocusConfirmed();
        return;
    }
    if (!m_presentationSessionMonitor.isPresentationAvailable() || !isPresenting() || m_panel->allowsKeyboardFocus())
        return;
    if (expireIfNeeded(m_focusTimerScheduler.now()))
        return;
    m_focusNotBefore = m_focusTimerScheduler.now().addingTimeInterval(focusDelay);
    showAgainWithFocusRequest(false);
}

void FullScreenAlertController::handleScreenParametersChange()
{
    if (!m_presentationSessionMonitor.isPresentationAvailable() || !m_panel)
        return;
    const auto screens = m_windowBackend.screens();
    const auto selected = AlertScreenDescriptor::select(m_targetDisplayID, m_windowBackend.mainScreenID(), screens);
    if (!selected)
        return;
    m_targetDisplayID = selected->displayID;
    m_panel->setFrame(selected->frame);
    m_panel->orderFrontRegardless();
}

} // namespace quorvane
