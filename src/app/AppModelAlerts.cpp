// The application model between the alert scheduler and the full-screen alert: scheduler
// events, the alert's actions, the test alert and the system's lifecycle moments.

#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "app/AppModel.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "platform/WorkspaceOpening.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "scheduling/AlertSchedulerActionError.h"

#include <QTimer>

namespace quorvane {

namespace {

QList<MeetingOccurrence> occurrencesOf(const QList<AlertBatch>& batches)
{
    QList<MeetingOccurrence> meetings;
    for (const auto& batch : batches)
        meetings.append(batch.occurrences());
    return meetings;
}

} // namespace

// --- Scheduler events ----------------------------------------------------------------------

void AppModel::handleSchedulerEvent(const AlertSchedulerEvent& event)
{
    switch (event.kind()) {
    case AlertSchedulerEvent::Kind::stateChanged:
        setUpcoming(event.snapshot().upcoming);
        setIsRefreshing(event.snapshot().isRefreshing);
        syncPresentedAlerts(event.snapshot().activeBatches);
        return;
    case AlertSchedulerEvent::Kind::alertsDue: {
        // The scheduler checks the answer as soon as this returns: a batch that did not reach the
        // screen is reported here, within the event, and is not counted as delivered. One shown
        // counts as delivered once the screen has drawn it (at once when it already has).
        if (!presentActiveAlerts()) {
            m_services.scheduler->markBatchPresented(event.batch(), false);
            return;
        }
        m_services.scheduler->markBatchOnItsWayToTheScreen(event.batch());
        m_services.alertController->whenDrawn(
            [scheduler = std::weak_ptr<AppAlertScheduling>(m_services.scheduler), batch = event.batch()] {
                if (const auto alive = scheduler.lock())
                    alive->markBatchPresented(batch, true);
            });
        return;
    }
    case AlertSchedulerEvent::Kind::failed:
        handleSchedulerFailure(event.failure());
        return;
    case AlertSchedulerEvent::Kind::refreshSucceeded:
        m_upcomingKnown = true;
        forgetCalendarReadFailureLine();
        setCalendarReconciliationIssues({});
        QTimer::singleShot(0, this, [model = QPointer<AppModel>(this)] { followRefreshSuccess(model); });
        return;
    }
}

void AppModel::handleSchedulerFailure(const AlertSchedulerFailure& failure)
{
    const bool coordinatorFailed = failure.underlying<RemoteCalendarCoordinatorError>().has_value();
    QTimer::singleShot(0, this, [model = QPointer<AppModel>(this), coordinatorFailed] {
        refreshAfterFailure(model, coordinatorFailed);
    });

    if (const auto accessError = failure.underlying<CalendarRepositoryError>();
        accessError && accessError->kind() == CalendarRepositoryError::Kind::accessNotGranted) {
        setAuthorizationState(accessError->state());
        updateHasUsableCalendarSource();
        m_isShowingTestAlert = false;
        m_services.alertController->dismiss();
        forgetUpcoming();
        setIsRefreshing(false);
        if (m_hasUsableCalendarSource) {
            setReloadFailure(tr("Desktop Calendar access is unavailable and no connected account could be "
                                "synchronized. Review Calendar Accounts in Settings."));
        } else {
            m_services.scheduler->stop();
            m_schedulerStarted = false;
            setCalendarGroups({});
            setCalendarReconciliationIssues({});
            setReloadFailure(tr("Calendar access is no longer available. Make sure the desktop calendar service "
                                "is running, or connect a calendar account."));
        }
        m_calendarReadFailureLine = m_lastReloadFailure;
        return;
    }

    if (failure.operation() == AlertSchedulerFailure::Operation::readingPersistence) {
        setReloadFailure(tr("Alerts are paused until unreadable stored data is reviewed in Settings."));
    } else {
        // What the operation does, in words, e.g. "Unable to clear old alert history: ...".
        const QString line = tr("Unable to %1: %2")
                                 .arg(AlertSchedulerFailure::operationDescription(failure.operation()),
                                      localizedDescription(failure.underlyingError()));
        setReloadFailure(line, failure.underlyingError());
        if (failure.operation() == AlertSchedulerFailure::Operation::fetchingMeetings)
            m_calendarReadFailureLine = line;
    }

    if (const auto resolutionError = failure.underlying<CalendarSelectionResolutionError>()) {
        const QList<CalendarReconciliationIssue> expanded = expandPersistentIdentityIssues(resolutionError->issues);
        const bool concernsSelection = std::any_of(expanded.begin(), expanded.end(), [](const auto& issue) {
            return issue.record.component() == CalendarReconciliationComponent::calendarSelection;
        });
        setCalendarReconciliationIssues(
            uniqueReconciliationIssues(concernsSelection ? persistenceReconciliationIssues() + expanded : expanded));
        m_isShowingTestAlert = false;
        m_services.alertController->dismiss();
        forgetUpcoming();
    }
}

void AppModel::forgetCalendarReadFailureLine()
{
    // The meetings were read: the failure to read them, or the calendars, has passed. A line
    // told since of something else stays.
    if (m_calendarReadFailureLine && m_lastError == m_calendarReadFailureLine)
        setLastError(std::nullopt);
    m_calendarReadFailureLine.reset();
}

QCoro::Task<void> AppModel::refreshAfterFailure(QPointer<AppModel> model, bool coordinatorFailed)
{
    if (!model)
        co_return;
    co_await model->reloadRemoteAccounts();
    if (!model)
        co_return;
    co_await model->refreshCalendarSourceHealth();
    if (!model)
        co_return;
    // An account that broke may have been the last usable source; accounts a lock kept from
    // being read are not gone.
    if (coordinatorFailed && !model->m_hasUsableCalendarSource && !model->m_remoteAccountsUnread)
        model->stopAlerts();
}

QCoro::Task<void> AppModel::followRefreshSuccess(QPointer<AppModel> model)
{
    if (!model)
        co_return;
    co_await model->refreshCalendarSourceHealth();
    if (!model)
        co_return;
    // The sources answer again: a calendar list that could not be read is read now, so that
    // the pages show the calendars as they are without being opened anew.
    if (model->m_calendarListFailed) {
        co_await model->reloadCalendars(false);
        if (!model)
            co_return;
    }
    const auto issues = model->m_calendarSourceHealthIssues;
    if (std::any_of(issues.begin(), issues.end(), [](const auto& issue) { return issue.requiresReauthentication; }))
        co_await model->reloadRemoteAccounts();
}

// --- Presentation --------------------------------------------------------------------------

AppAlertPresenting::ActionHandler AppModel::realAlertActionHandler()
{
    return [model = QPointer<AppModel>(this)](const FullScreenAlertAction& action) {
        if (!model)
            return;
        // Handled in a task of its own, after the alert has finished handing the action back.
        QTimer::singleShot(0, model, [model, action] { runAlertAction(model, action); });
    };
}

QCoro::Task<void> AppModel::runAlertAction(QPointer<AppModel> model, FullScreenAlertAction action)
{
    if (model)
        co_await model->handleAlertAction(std::move(action));
}

void AppModel::syncPresentedAlerts(const QList<AlertBatch>& batches)
{
    const QList<MeetingOccurrence> meetings = occurrencesOf(batches);
    if (meetings.isEmpty()) {
        // The test alert is not the scheduler's to take away.
        if (!m_isShowingTestAlert && m_services.alertController->isPresenting())
            m_services.alertController->dismiss();
        return;
    }
    if (m_services.alertController->isPresenting() && m_services.alertController->presentedMeetings() == meetings)
        return;
    m_isShowingTestAlert = false;
    m_services.alertController->present(meetings, std::nullopt, realAlertActionHandler());
}

bool AppModel::presentActiveAlerts()
{
    const QList<MeetingOccurrence> meetings = occurrencesOf(m_services.scheduler->activeBatches());
    m_isShowingTestAlert = false;
    if (meetings.isEmpty()) {
        m_services.alertController->dismiss();
        return false;
    }
    // No safety end: the alert expires at the earliest end among its meetings.
    return m_services.alertController->present(meetings, std::nullopt, realAlertActionHandler());
}

// --- Alert actions -------------------------------------------------------------------------

QCoro::Task<void> AppModel::handleAlertAction(FullScreenAlertAction action)
{
    const QPointer<AppModel> self(this);
    // What kept the action from going through: a link that did not open, or a snooze the file
    // refused, leaves the meeting open, and the alert says why: this action's own failure,
    // whatever else the error line has said since.
    std::optional<QString> keptOpen;
    switch (action.kind()) {
    case FullScreenAlertAction::Kind::join:
        if (const JoinOutcome joined = co_await joinMeeting(action.meeting()); !joined.opened && joined.failure)
            keptOpen = joined.failure->text;
        break;
    case FullScreenAlertAction::Kind::dismiss:
    case FullScreenAlertAction::Kind::expired:
        co_await dismissMeetings(action.meetingIDs());
        break;
    case FullScreenAlertAction::Kind::exclude:
        co_await exclude(action.meeting(), action.scope());
        break;
    case FullScreenAlertAction::Kind::snooze:
        keptOpen = co_await snooze(action.meetingIDs(), action.option());
        break;
    }
    if (!self)
        co_return;
    // The alert shows what is still open, or goes away.
    presentActiveAlerts();
    // A meeting whose link did not open is still open: the alert says so, with the address, and
    // the windows' pages leave it to the alert.
    if (keptOpen && m_services.alertController->isPresenting()) {
        m_services.alertController->showFailure(*keptOpen);
        tellLastErrorWhereAsked(*keptOpen);
    }
}

QCoro::Task<void> AppModel::dismissMeetings(QList<MeetingIdentity> identities)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    try {
        co_await scheduler->dismiss(std::move(identities));
    } catch (...) {
        if (self)
            reportFailure(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> AppModel::snooze(QList<MeetingIdentity> identities, FullScreenAlertSnooze option)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    const Date now = m_services.now();
    const QList<AlertBatch> batches = scheduler->activeBatches();

    QHash<MeetingIdentity, Date> snoozedUntil;
    QList<MeetingIdentity> toDismiss;
    for (const MeetingIdentity& identity : identities) {
        std::optional<MeetingOccurrence> meeting;
        for (const auto& batch : batches) {
            for (const auto& alert : batch.alerts()) {
                if (!meeting && alert.occurrence.identity == identity)
                    meeting = alert.occurrence;
            }
        }
        // A meeting that is no longer open has nothing left to snooze.
        if (!meeting)
            continue;
        Date candidate = meeting->startDate;
        if (option == FullScreenAlertSnooze::oneMinute)
            candidate = now.addingTimeInterval(60);
        else if (option == FullScreenAlertSnooze::fiveMinutes)
            candidate = now.addingTimeInterval(300);
        // "Until start" of a meeting that has begun: there is nothing to wait for.
        if (candidate > now)
            snoozedUntil.insert(identity, candidate);
        else
            toDismiss.append(identity);
    }

    if (!snoozedUntil.isEmpty()) {
        std::exception_ptr failure;
        try {
            co_await scheduler->snooze(snoozedUntil);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        if (failure)
            co_return reportFailure(failure);
    }
    if (!toDismiss.isEmpty())
        co_await dismissMeetings(toDismiss);
    co_return std::nullopt;
}

QCoro::Task<std::optional<OperationFailure>> AppModel::join(MeetingOccurrence occurrence)
{
    const QPointer<AppModel> self(this);
    JoinOutcome outcome = co_await joinMeeting(std::move(occurrence));
    // Joined from the menu while the alert is up: the alert is where the user looks.
    if (self && !outcome.opened && outcome.failure && m_services.alertController->isPresenting())
        m_services.alertController->showFailure(outcome.failure->text);
    co_return std::move(outcome.failure);
}

QCoro::Task<AppModel::JoinOutcome> AppModel::joinMeeting(MeetingOccurrence occurrence)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    // The link opens whether or not the scheduler still has the alert open. A link that did not
    // open leaves the meeting open: the user has not joined it, and its alert keeps the way to
    // join, snooze or dismiss it.
    if (occurrence.meetingURL) {
        if (std::optional<OperationFailure> failure = co_await openWebAddressAnswering(*occurrence.meetingURL))
            co_return JoinOutcome{.opened = false, .failure = std::move(failure)};
    }
    try {
        co_await scheduler->acknowledge(occurrence.identity);
    } catch (...) {
        if (self)
            co_return JoinOutcome{.opened = true,
                                  .failure = OperationFailure{.text = reportFailure(std::current_exception()),
                                                              .unopenedAddress = std::nullopt}};
    }
    co_return JoinOutcome{};
}

std::optional<OperationFailure> AppModel::addExclusionToStore(const MeetingOccurrence& occurrence, ExclusionScope scope)
{
    try {
        m_services.exclusionStore->addExclusion(occurrence.identity, scope, occurrence.title, occurrence.calendar.title,
                                                m_services.systemClock());
    } catch (...) {
        return OperationFailure{.text = reportFailure(std::current_exception()), .unopenedAddress = std::nullopt};
    }
    announceChange();
    return std::nullopt;
}

QCoro::Task<std::optional<OperationFailure>> AppModel::exclude(MeetingOccurrence occurrence, ExclusionScope scope)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    bool taken = false;
    std::exception_ptr error;
    try {
        taken = co_await scheduler->exclude(occurrence, scope);
    } catch (const AlertSchedulerActionError& failure) {
        if (failure.kind() != AlertSchedulerActionError::Kind::occurrenceIsNotActive)
            error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (error)
        co_return OperationFailure{.text = reportFailure(error), .unopenedAddress = std::nullopt};
    // The store keeps the titles for the settings' exclusion list; for an exclusion the
    // scheduler has just recorded this only fills them in.
    if (std::optional<OperationFailure> failure = addExclusionToStore(occurrence, scope))
        co_return failure;
    // A meeting without an open alert (excluded from the menu): the scheduler has not refreshed.
    // Its pass reports for itself: the exclusion has been made.
    if (!taken)
        co_await refreshScheduling();
    co_return std::nullopt;
}

QCoro::Task<void> AppModel::removeExclusion(QUuid id)
{
    try {
        m_services.exclusionStore->removeExclusions(QSet<QUuid>{id});
    } catch (...) {
        reportFailure(std::current_exception());
        co_return;
    }
    announceChange();
    co_await refreshScheduling();
}

// --- The test alert ------------------------------------------------------------------------

MeetingOccurrence AppModel::testAlertMeeting(Date now)
{
    const Date start = now.addingTimeInterval(120);
    const Date end = start.addingTimeInterval(1800);
    const QString calendarIdentifier = QStringLiteral("quorvane.preview.calendar");
    const QString sourceIdentifier = QStringLiteral("quorvane.preview.source");
    const CalendarDescriptor calendar(calendarIdentifier, tr("Team Calendar · Sample"), sourceIdentifier,
                                      tr("Desktop Calendar Preview"), CalendarSourceKind::local,
                                      QStringLiteral("#2DD4BF"), false, false);
    const MeetingIdentity identity(sourceIdentifier, calendarIdentifier,
                                   QStringLiteral("local:quorvane.preview.meeting"), start, start, std::nullopt, false);
    return MeetingOccurrence(identity, tr("Project kickoff · Test alert"), start, end, false, false,
                             MeetingParticipationStatus::accepted, true, tr("Video call · Sample data"), false,
                             calendar, QUrl(QStringLiteral("https://zoom.us/test-alert-preview")));
}

bool AppModel::showTestAlert()
{
    // Never in place of a real alert, nor on top of another test alert.
    if (!m_services.scheduler->activeBatches().isEmpty() || m_services.alertController->isPresenting())
        return false;
    const MeetingOccurrence sample = testAlertMeeting(m_services.now());
    const bool presented = m_services.alertController->present(
        {sample}, sample.endDate, [model = QPointer<AppModel>(this)](const FullScreenAlertAction& action) {
            if (model)
                model->handleTestAlertAction(action);
        });
    m_isShowingTestAlert = presented;
    return presented;
}

void AppModel::handleTestAlertAction(const FullScreenAlertAction&)
{
    // Nothing of the sample reaches the scheduler, and its join opens no link.
    m_isShowingTestAlert = false;
    m_services.alertController->dismiss();
}

QCoro::Task<bool> AppModel::openMeetingURL(MeetingOccurrence occurrence)
{
    if (!occurrence.meetingURL)
        co_return true;
    co_return !co_await openWebAddressAnswering(*occurrence.meetingURL);
}

} // namespace quorvane
