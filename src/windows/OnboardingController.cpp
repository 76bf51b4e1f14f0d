#include "windows/OnboardingController.h"

#include "windows/CalendarSetupModel.h"
#include "windows/WindowTasks.h"

namespace quorvane {

OnboardingController::OnboardingController(CalendarSetupModel& model, std::function<void()> onFinish, QObject* parent)
    : QObject(parent), m_model(&model), m_onFinish(std::move(onFinish))
{
    decideFirstStep();
    QObject::connect(&model, &CalendarSetupModel::changed, this, &OnboardingController::modelChanged);
    QObject::connect(&model, &CalendarSetupModel::authorizationStateChanged, this,
                     [this] { authorizationStateChanged(m_model->authorizationState()); });
    QObject::connect(&model, &CalendarSetupModel::hasUsableCalendarSourceChanged, this,
                     [this] { usableCalendarSourceChanged(m_model->hasUsableCalendarSource()); });
}

QString OnboardingController::stepTitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return tr("Welcome");
    case OnboardingStep::access:
        return tr("Calendar access");
    case OnboardingStep::calendars:
        return tr("Choose calendars");
    case OnboardingStep::complete:
        return tr("Setup complete");
    }
    return {};
}

std::optional<int> OnboardingController::stepNumber(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return 1;
    case OnboardingStep::access:
        return 2;
    case OnboardingStep::calendars:
        return 3;
    case OnboardingStep::complete:
        return std::nullopt;
    }
    return std::nullopt;
}

QString OnboardingController::accessStatusMessage(CalendarAuthorizationState state)
{
    // The desktop calendar service has no per-program permission: it is reachable (full
    // access), not installed (restricted) or refused by the session bus (denied).
    switch (state) {
    case CalendarAuthorizationState::notDetermined:
        return tr("Allow Quorvane to read events from the accounts and calendars already synchronized with Desktop "
                  "Calendar. Quorvane will connect to the desktop calendar service next.");
    case CalendarAuthorizationState::denied:
        return tr("Calendar access was denied. Check that the desktop calendar service is running and lets Quorvane "
                  "connect, then check again.");
    case CalendarAuthorizationState::restricted:
        return tr("The desktop calendar service is not available on this computer. It is required before meetings "
                  "from Desktop Calendar can be monitored.");
    case CalendarAuthorizationState::writeOnly:
        return tr("The current access can add events but cannot read them. Check the desktop calendar service, then "
                  "check again.");
    case CalendarAuthorizationState::fullAccess:
        return tr("Calendar access is ready. Continue to choose which calendars can trigger alerts.");
    case CalendarAuthorizationState::unknown:
        return tr("The desktop calendar service returned an unfamiliar state. Check that it is running, then try "
                  "again.");
    }
    return {};
}

QSet<QString> OnboardingController::visibleCalendarIdentifiers() const
{
    QSet<QString> identifiers;
    for (const CalendarGroup& group : m_model->calendarGroups()) {
        for (const CalendarDescriptor& calendar : group.calendars)
            identifiers.insert(calendar.identifier);
    }
    return identifiers;
}

OnboardingController::AccessAction OnboardingController::accessAction() const
{
    if (m_model->hasUsableCalendarSource())
        return m_model->hasCompletedOnboarding() ? AccessAction::resume : AccessAction::chooseCalendars;
    return m_model->authorizationState() == CalendarAuthorizationState::notDetermined
               ? AccessAction::allowAccess
               : AccessAction::openSettingsAndCheckAgain;
}

bool OnboardingController::showsAccessBack() const
{
    return !m_model->hasCompletedOnboarding();
}

QString OnboardingController::finishTitle() const
{
    // By the list, not the ticks: with calendars listed and none ticked it still reads "Finish
    // Setup" and leads to the confirmation.
    return m_model->calendarGroups().isEmpty() ? tr("Finish Without Calendars…") : tr("Finish Setup");
}

QString OnboardingController::completeTitle() const
{
    return m_model->hasCompletedOnboarding() ? tr("You’re all set") : tr("Calendar access restored");
}

void OnboardingController::setStep(OnboardingStep step)
{
    // A move away from the access page ends the wait for where it would have led.
    if (m_awaitedFlagMove == FlagMove::afterAccess && step != OnboardingStep::access)
        m_awaitedFlagMove = FlagMove::none;
    m_step = step;
    Q_EMIT changed();
}

void OnboardingController::setWorking(bool working)
{
    m_isWorking = working;
    Q_EMIT changed();
}

void OnboardingController::decideFirstStep()
{
    const std::optional<bool> onboarded = m_model->onboardingCompletion();
    if (!onboarded) {
        // The welcome page stands in while the flag cannot be read; nothing moves on from it
        // until it has been.
        m_awaitedFlagMove = FlagMove::firstStep;
        return;
    }
    m_awaitedFlagMove = FlagMove::none;
    // A returning user (one whose calendar source was lost) starts at calendar access.
    m_step = *onboarded ? OnboardingStep::access : OnboardingStep::welcome;
}

void OnboardingController::continueFromWelcome()
{
    if (m_awaitedFlagMove == FlagMove::firstStep) {
        decideFirstStep();
        // A returning user goes to the page they start on; one still unknown stays.
        if (m_awaitedFlagMove != FlagMove::none || m_step != OnboardingStep::welcome) {
            Q_EMIT changed();
            return;
        }
    }
    if (m_model->hasUsableCalendarSource()) {
        prepareCalendarSelection();
        setStep(OnboardingStep::calendars);
    } else {
        setStep(OnboardingStep::access);
    }
}

void OnboardingController::backToWelcome()
{
    setStep(OnboardingStep::welcome);
}

void OnboardingController::allowCalendarAccess()
{
    runDetached(runAccessCheck(this, m_model, AccessCheck::request));
}

void OnboardingController::checkAccessAgain()
{
    runDetached(runAccessCheck(this, m_model, AccessCheck::reload));
}

QCoro::Task<void> OnboardingController::runAccessCheck(QPointer<OnboardingController> self,
                                                       QPointer<CalendarSetupModel> model, AccessCheck check)
{
    self->setWorking(true);
    if (check == AccessCheck::request)
        co_await model->requestCalendarAccess();
    else
        co_await model->reload();
    // A window closed meanwhile has nothing left to show.
    if (self)
        self->advanceAfterAccessCheck();
}

void OnboardingController::advanceAfterAccessCheck()
{
    setWorking(false);
    if (m_model->hasUsableCalendarSource())
        continueAfterAccess();
}

void OnboardingController::openPrivacySettings()
{
    runDetached(m_model->openCalendarPrivacySettings());
}

void OnboardingController::continueAfterAccess()
{
    const std::optional<bool> onboarded = m_model->onboardingCompletion();
    if (!onboarded) {
        m_awaitedFlagMove = FlagMove::afterAccess;
        Q_EMIT changed();
        return;
    }
    m_awaitedFlagMove = FlagMove::none;
    // A returning user does not choose calendars again.
    if (*onboarded) {
        setStep(OnboardingStep::complete);
        return;
    }
    prepareCalendarSelection();
    setStep(OnboardingStep::calendars);
}

void OnboardingController::setShowsDirectAccountSetup(bool shows)
{
    m_showsDirectAccountSetup = shows;
    Q_EMIT changed();
}

void OnboardingController::modelChanged()
{
    if (m_awaitedFlagMove == FlagMove::firstStep)
        decideFirstStep();
    else if (m_awaitedFlagMove == FlagMove::afterAccess && m_model->onboardingCompletion())
        continueAfterAccess();
    // A page that waits for the saved selection takes it as soon as the model has read it.
    if (waitsForSavedSelection() && m_model->isSavedCalendarSelectionKnown())
        prepareCalendarSelection();
    Q_EMIT changed();
}

bool OnboardingController::waitsForSavedSelection() const
{
    return m_step == OnboardingStep::calendars && !m_hasPreparedCalendarSelection;
}

void OnboardingController::prepareCalendarSelection()
{
    const QSet<QString> visible = visibleCalendarIdentifiers();
    if (!m_hasPreparedCalendarSelection) {
        // Settings another program holds locked give no ticks at all, not a stand-in: every tick
        // the page shows is then either the saved choice or one the user set.
        if (!m_model->readSavedCalendarSelectionAgain()) {
            m_selectedCalendarIdentifiers.clear();
            Q_EMIT changed();
            return;
        }
        const std::optional<QList<CalendarSelectionRecord>> saved = m_model->savedCalendarSelection();
        if (!saved) {
            // Never chosen means every calendar.
            m_selectedCalendarIdentifiers = visible;
        } else {
            m_selectedCalendarIdentifiers.clear();
            for (const CalendarSelectionRecord& record : *saved) {
                if (visible.contains(record.calendarIdentifier))
                    m_selectedCalendarIdentifiers.insert(record.calendarIdentifier);
            }
        }
        m_hasPreparedCalendarSelection = true;
    } else if (m_model->isCalendarListRead()) {
        // The user's ticks survive; calendars that went away drop out.
        m_selectedCalendarIdentifiers.intersect(visible);
    }
    // A list that failed to reload shows no calendars, but none went away: the ticks are the
    // user's until the user changes them, and the next list that reads decides which remain.
    Q_EMIT changed();
}

void OnboardingController::selectAllCalendars()
{
    if (waitsForSavedSelection())
        return;
    m_selectedCalendarIdentifiers = visibleCalendarIdentifiers();
    Q_EMIT changed();
}

void OnboardingController::clearCalendarSelection()
{
    if (waitsForSavedSelection())
        return;
    m_selectedCalendarIdentifiers.clear();
    Q_EMIT changed();
}

bool OnboardingController::isCalendarSelected(const QString& identifier) const
{
    return m_selectedCalendarIdentifiers.contains(identifier);
}

void OnboardingController::setCalendar(const QString& identifier, bool selected)
{
    if (waitsForSavedSelection())
        return;
    if (selected)
        m_selectedCalendarIdentifiers.insert(identifier);
    else
        m_selectedCalendarIdentifiers.remove(identifier);
    Q_EMIT changed();
}

void OnboardingController::openCalendarApp()
{
    runDetached(m_model->openCalendarApp());
}

void OnboardingController::refreshCalendars()
{
    runDetached(runRefresh(this, m_model));
}

QCoro::Task<void> OnboardingController::runRefresh(QPointer<OnboardingController> self,
                                                   QPointer<CalendarSetupModel> model)
{
    self->setWorking(true);
    co_await model->reload();
    if (!self)
        co_return;
    self->setWorking(false);
    // The step stays, also without a usable source: the model's change moves the page.
    self->prepareCalendarSelection();
}

void OnboardingController::backToAccess()
{
    setStep(OnboardingStep::access);
}

void OnboardingController::finishSetup()
{
    // A page still waiting for the saved selection saves nothing: it tries to read it, and once
    // it has, shows it and the user finishes from there.
    if (!m_hasPreparedCalendarSelection) {
        prepareCalendarSelection();
        return;
    }
    if (m_selectedCalendarIdentifiers.isEmpty()) {
        m_showsEmptySelectionConfirmation = true;
        Q_EMIT changed();
        return;
    }
    completeSetup();
}

void OnboardingController::finishEmptySelectionConfirmation(bool confirmed)
{
    m_showsEmptySelectionConfirmation = false;
    Q_EMIT changed();
    if (confirmed)
        completeSetup();
}

void OnboardingController::completeSetup()
{
    runDetached(runCompletion(this, m_model, m_selectedCalendarIdentifiers));
}

QCoro::Task<void> OnboardingController::runCompletion(QPointer<OnboardingController> self,
                                                      QPointer<CalendarSetupModel> model, QSet<QString> selection)
{
    self->setWorking(true);
    const bool completed = co_await model->completeOnboarding(std::move(selection));
    if (!self)
        co_return;
    self->setWorking(false);
    // On failure the page stays with the user's ticks; the model's error line says why.
    if (completed)
        self->setStep(OnboardingStep::complete);
}

void OnboardingController::finish()
{
    if (m_onFinish)
        m_onFinish();
}

void OnboardingController::resetToAccess()
{
    m_selectedCalendarIdentifiers.clear();
    m_hasPreparedCalendarSelection = false;
    setStep(OnboardingStep::access);
}

void OnboardingController::authorizationStateChanged(CalendarAuthorizationState state)
{
    if (state == CalendarAuthorizationState::fullAccess)
        return;
    if (!m_model->hasUsableCalendarSource()
        && (m_step == OnboardingStep::calendars || m_step == OnboardingStep::complete))
        resetToAccess();
}

void OnboardingController::usableCalendarSourceChanged(bool usable)
{
    if (!usable && (m_step == OnboardingStep::calendars || m_step == OnboardingStep::complete))
        resetToAccess();
}

} // namespace quorvane
