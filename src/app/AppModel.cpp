#include "app/AppModel.h"

#include "calendar/CalendarProviding.h"
#include "platform/PreferenceFileHealth.h"
#include "platform/SystemLifecycleObserving.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/PreferenceStoring.h"
#include "records/SettingsStore.h"

#include <QTimer>

#include <algorithm>

namespace quorvane {

AppModel::AppModel(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // Queued: the file is read and written in the middle of the model's own steps.
    if (m_services.fileHealth)
        connect(m_services.fileHealth.get(), &PreferenceFileHealth::changed, this,
                &AppModel::followPreferenceFileHealth, Qt::QueuedConnection);
}

AppModel::~AppModel() = default;

// --- Published state -----------------------------------------------------------------------

// Observers are told after every assignment, also of an equal value: a view that redraws on any
// signal must not miss a write that it relies on (an error line set again to the same text).
#define QUORVANE_PUBLISH(member, signal)                                                                               \
    member = std::move(value);                                                                                         \
    Q_EMIT signal();                                                                                                   \
    Q_EMIT changed();

void AppModel::setAuthorizationState(CalendarAuthorizationState value)
{
    QUORVANE_PUBLISH(m_authorizationState, authorizationStateChanged)
}
void AppModel::setCalendarGroups(QList<CalendarGroup> value)
{
    QUORVANE_PUBLISH(m_calendarGroups, calendarGroupsChanged)
}
void AppModel::setUpcoming(QList<MeetingOccurrence> value)
{
    QUORVANE_PUBLISH(m_upcoming, upcomingChanged)
}
void AppModel::forgetUpcoming()
{
    // Known false first: whoever the list's change wakes must not take it for no meeting.
    m_upcomingKnown = false;
    setUpcoming({});
}
void AppModel::setIsRefreshing(bool value)
{
    QUORVANE_PUBLISH(m_isRefreshing, isRefreshingChanged)
}
void AppModel::setLastError(std::optional<QString> value)
{
    m_lastErrorToldWhereAsked = false;
    QUORVANE_PUBLISH(m_lastError, lastErrorChanged)
}
void AppModel::tellLastErrorWhereAsked(const QString& text)
{
    if (m_lastError != text || m_lastErrorToldWhereAsked)
        return;
    m_lastErrorToldWhereAsked = true;
    Q_EMIT lastErrorChanged();
    Q_EMIT changed();
}
void AppModel::setCalendarReconciliationIssues(QList<CalendarReconciliationIssue> value)
{
    QUORVANE_PUBLISH(m_calendarReconciliationIssues, calendarReconciliationIssuesChanged)
}
void AppModel::setCalendarSourceHealthIssues(QList<CalendarSourceHealthIssue> value)
{
    QUORVANE_PUBLISH(m_calendarSourceHealthIssues, calendarSourceHealthIssuesChanged)
}
void AppModel::setRemoteAccounts(QList<RemoteCalendarAccountMetadata> value)
{
    QUORVANE_PUBLISH(m_remoteAccounts, remoteAccountsChanged)
}
void AppModel::setUsableRemoteAccountIDs(QSet<QUuid> value)
{
    QUORVANE_PUBLISH(m_usableRemoteAccountIDs, usableRemoteAccountIDsChanged)
}
void AppModel::setIsConnectingRemoteProvider(std::optional<RemoteCalendarProviderKind> value)
{
    QUORVANE_PUBLISH(m_isConnectingRemoteProvider, isConnectingRemoteProviderChanged)
}
void AppModel::setIsMutatingRemoteAccounts(bool value)
{
    QUORVANE_PUBLISH(m_isMutatingRemoteAccounts, isMutatingRemoteAccountsChanged)
}
void AppModel::setHasUsableCalendarSource(bool value)
{
    QUORVANE_PUBLISH(m_hasUsableCalendarSource, hasUsableCalendarSourceChanged)
}

#undef QUORVANE_PUBLISH

void AppModel::announceChange()
{
    Q_EMIT changed();
}

std::optional<QList<CalendarSelectionRecord>> AppModel::savedCalendarSelection() const
{
    try {
        return m_services.settingsStore->settings().selectedCalendars;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> AppModel::onboardingCompletion() const
{
    const PreferenceValue flag = m_services.defaults->value(onboardingCompleteKey);
    // A file that does not answer just now (a lock, a failing disk, no file handles left) tells
    // nothing new about the flag: a setup once read as finished stays finished, however long
    // that lasts; one not read as finished is read again later.
    if (flag.isBusy())
        return m_onboardingFinishedRead ? std::optional<bool>(true) : std::nullopt;
    // Preferences that cannot be read keep the scheduler from starting; the stores report the
    // damage themselves.
    if (flag.isUnreadable())
        return m_onboardingFinishedRead;
    m_onboardingFinishedRead = flag.flag().value_or(false);
    return m_onboardingFinishedRead;
}

bool AppModel::hasCompletedOnboarding() const
{
    return onboardingCompletion().value_or(false);
}

bool AppModel::isSavedCalendarSelectionKnown() const
{
    return !m_services.settingsStore->readState().isBusy();
}

bool AppModel::readSavedCalendarSelectionAgain()
{
    m_services.settingsStore->readAgainIfBusy();
    return isSavedCalendarSelectionKnown();
}

// --- Derived views -------------------------------------------------------------------------

QList<CalendarReconciliationIssue> AppModel::calendarSelectionIssues() const
{
    QList<CalendarReconciliationIssue> issues;
    for (const auto& issue : m_calendarReconciliationIssues) {
        if (issue.record.component() == CalendarReconciliationComponent::calendarSelection)
            issues.append(issue);
    }
    return issues;
}

QList<CalendarReconciliationIssue> AppModel::persistenceReconciliationIssues() const
{
    QList<CalendarReconciliationIssue> issues;
    for (const auto& issue : m_calendarReconciliationIssues) {
        if (issue.record.component() != CalendarReconciliationComponent::calendarSelection)
            issues.append(issue);
    }
    return issues;
}

QList<PersistenceIssue> AppModel::unreadableStoredDataComponents() const
{
    QList<PersistenceIssue> issues;
    const auto add = [&issues](PersistenceComponent component, const PersistenceReadState& state) {
        if (state.isUnreadable() && state.failure())
            issues.append(PersistenceIssue(component, *state.failure()));
    };
    add(PersistenceComponent::settings, m_services.settingsStore->readState());
    add(PersistenceComponent::exclusions, m_services.exclusionStore->readState());
    add(PersistenceComponent::delivery, m_services.deliveryStore->readState());
    return issues;
}

QList<CalendarReconciliationRecord> AppModel::storedReconciliationRecords() const
{
    QList<CalendarReconciliationRecord> records;
    for (const auto& exclusion : m_services.exclusionStore->records())
        records.append(CalendarReconciliationRecord::exclusion(exclusion.id, exclusion.identity));
    for (const auto& delivery : m_services.deliveryStore->records())
        records.append(CalendarReconciliationRecord::delivery(delivery.identity));
    for (const auto& snooze : m_services.deliveryStore->snoozes())
        records.append(CalendarReconciliationRecord::snooze(snooze.identity));
    return records;
}

QList<CalendarDescriptor> AppModel::currentCalendars() const
{
    QList<CalendarDescriptor> calendars;
    for (const auto& group : m_calendarGroups)
        calendars.append(group.calendars);
    return calendars;
}

QList<CalendarSelectionRecord> AppModel::currentCalendarSelectionRecords() const
{
    QList<CalendarSelectionRecord> records;
    for (const auto& calendar : currentCalendars())
        records.append(CalendarSelectionRecord::forCalendar(calendar));
    return records;
}

void AppModel::saveSelection(std::optional<QList<CalendarSelectionRecord>> selection)
{
    const NotifierSettings stored = m_services.settingsStore->settings();
    m_services.settingsStore->save(NotifierSettings(stored.alertLeadTime(), std::move(selection),
                                                    stored.eligibilityMode, stored.launchAtLogin,
                                                    stored.showsOnAllDisplays));
}

// --- Shared rules --------------------------------------------------------------------------

void AppModel::updateHasUsableCalendarSource()
{
    // Write-only access cannot read events, so it does not count.
    setHasUsableCalendarSource(m_authorizationState == CalendarAuthorizationState::fullAccess
                               || !m_usableRemoteAccountIDs.isEmpty());
}

void AppModel::stopAlerts()
{
    m_services.scheduler->stop();
    m_schedulerStarted = false;
    m_isShowingTestAlert = false;
    m_services.alertController->dismiss();
    setCalendarGroups({});
    setCalendarSourceHealthIssues({});
    setCalendarReconciliationIssues({});
    forgetUpcoming();
    setIsRefreshing(false);
}

bool AppModel::pauseIfStoredDataUnreadable()
{
    if (unreadableStoredDataComponents().isEmpty())
        return false;
    m_services.scheduler->stop();
    m_schedulerStarted = false;
    m_isShowingTestAlert = false;
    m_services.alertController->dismiss();
    forgetUpcoming();
    setIsRefreshing(false);
    setLastError(tr("Alerts are paused until unreadable stored data is reviewed in Settings."));
    return true;
}

std::optional<bool> AppModel::onboardingCompletionOnceStoredDataReads()
{
    // One read of the flag: what the caller decides from is what was read here.
    if (const std::optional<bool> flag = onboardingCompletionOfReadStoredData())
        return flag;
    // A lock passes: alerts that run keep running and the alert on screen stays, and nothing
    // needs to read again for them. Only a start that has not happened yet waits for it.
    if (m_schedulerStarted)
        return std::nullopt;
    setStoredDataFaultLine(waitingForStoredDataText());
    retryWhileStoredDataIsBusy();
    return std::nullopt;
}

bool AppModel::waitWhileStoredDataIsBusy()
{
    return !onboardingCompletionOnceStoredDataReads().has_value();
}

std::optional<bool> AppModel::readPreferencesAgain()
{
    if (storesAreBusy())
        return std::nullopt;
    return onboardingCompletion();
}

bool AppModel::storesAreBusy()
{
    m_services.settingsStore->readAgainIfBusy();
    m_services.exclusionStore->readAgainIfBusy();
    m_services.deliveryStore->readAgainIfBusy();
    return m_services.settingsStore->readState().isBusy() || m_services.exclusionStore->readState().isBusy()
           || m_services.deliveryStore->readState().isBusy();
}

std::optional<bool> AppModel::onboardingCompletionOfReadStoredData()
{
    const std::optional<bool> flag = readPreferencesAgain();
    if (m_remoteAccountsUnread)
        return std::nullopt;
    return flag;
}

bool AppModel::storedDataIsBusy()
{
    return !onboardingCompletionOfReadStoredData().has_value();
}

bool AppModel::settingsAreRead()
{
    const QString tryAgain = PersistenceStoreError::storageBusy().message();
    m_services.settingsStore->readAgainIfBusy();
    if (m_services.settingsStore->readState().isBusy()) {
        setStoredDataFaultLine(tryAgain);
        return false;
    }
    // The line that asked to try again is answered by this try.
    if (m_lastError == tryAgain)
        setLastError(std::nullopt);
    return true;
}

QCoro::Task<void> AppModel::refreshScheduling()
{
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    if (storesAreBusy()) {
        waitWhileStoredDataIsBusy();
        co_return;
    }
    co_await scheduler->refresh();
}

void AppModel::retryWhileStoredDataIsBusy()
{
    // What falls due meanwhile is shown once the data reads, while its meeting runs.
    m_services.scheduler->storedDataAwaited();
    // A lock another program holds is mostly a matter of seconds; each try may wait about a
    // second for it on the main thread, so tries are spaced well apart.
    if (!m_busyStoredDataRetry) {
        m_busyStoredDataRetry = new QTimer(this);
        m_busyStoredDataRetry->setSingleShot(true);
        m_busyStoredDataRetry->setInterval(m_services.busyRetryInterval);
        connect(m_busyStoredDataRetry, &QTimer::timeout, this,
                [this] { retryStartAfterBusyStoredData(QPointer<AppModel>(this)); });
    }
    if (!m_busyStoredDataRetry->isActive())
        m_busyStoredDataRetry->start();
}

QCoro::Task<void> AppModel::retryStartAfterBusyStoredData(QPointer<AppModel> model)
{
    if (!model)
        co_return;
    // The accounts are read again by the start itself.
    if (!model->readPreferencesAgain()) {
        model->retryWhileStoredDataIsBusy();
        co_return;
    }
    // Everything reads again: the whole start runs, with the pause rule for data that is
    // really unreadable. Only the line that said why alerts waited goes; one that reports a
    // failure stays, as no user asked for this reload.
    if (model->m_storedDataFaultUse == PreferenceFileUse::reading)
        model->forgetStoredDataFaultLine();
    co_await model->runStartSequence();
    if (!model)
        co_return;
    // The lock may have come back while the start ran: what waits for stored data is told only
    // once all of it has been read.
    if (model->storedDataIsBusy()) {
        model->retryWhileStoredDataIsBusy();
        co_return;
    }
    Q_EMIT model->storedDataRead();
}

QList<CalendarReconciliationIssue>
AppModel::expandPersistentIdentityIssues(const QList<CalendarReconciliationIssue>& issues) const
{
    QList<CalendarReconciliationIssue> expanded;
    for (const auto& issue : issues)
        expanded.append(expandPersistentIdentityIssue(issue));
    return expanded;
}

QList<CalendarReconciliationIssue>
AppModel::expandPersistentIdentityIssue(const CalendarReconciliationIssue& issue) const
{
    if (issue.record.component() != CalendarReconciliationComponent::persistentIdentity)
        return {issue};
    const std::optional<MeetingIdentity> identity = issue.record.identity();
    QList<CalendarReconciliationIssue> expanded;
    for (const auto& record : storedReconciliationRecords()) {
        if (record.identity() == identity)
            expanded.append(CalendarReconciliationIssue(record, issue.reason, issue.candidateCalendarIdentifiers));
    }
    // An identity that names no stored item stays as it is: nothing can be discarded for it.
    if (expanded.isEmpty())
        return {issue};
    return expanded;
}

QList<CalendarReconciliationIssue>
AppModel::uniqueReconciliationIssues(const QList<CalendarReconciliationIssue>& issues)
{
    QList<CalendarReconciliationIssue> unique;
    QSet<CalendarReconciliationIssue> seen;
    for (const auto& issue : issues) {
        if (seen.contains(issue))
            continue;
        seen.insert(issue);
        unique.append(issue);
    }
    return unique;
}

// --- Lifecycle ------------------------------------------------------------------------------

void AppModel::installLifecycleObservers()
{
    if (!m_services.lifecycle)
        return;
    const struct {
        SystemLifecycleEvent event;
        bool clearsPresentationRetry;
    } observed[] = {
        {SystemLifecycleEvent::clockDidChange, false},
        {SystemLifecycleEvent::timeZoneDidChange, false},
        {SystemLifecycleEvent::applicationDidBecomeActive, true},
        {SystemLifecycleEvent::workspaceDidWake, true},
        {SystemLifecycleEvent::sessionDidBecomeActive, true},
        {SystemLifecycleEvent::screensDidWake, true},
    };
    for (const auto& [event, clears] : observed) {
        m_lifecycleObservers.push_back(m_services.lifecycle->observe(
            event, [model = QPointer<AppModel>(this), clears = clears] { refreshOnLifecycleEvent(model, clears); }));
    }
}

QCoro::Task<void> AppModel::refreshOnLifecycleEvent(QPointer<AppModel> model, bool clearingPresentationRetry)
{
    if (!model)
        co_return;
    // Coming back to the user: an alert held back while nobody could see it may show at once.
    if (clearingPresentationRetry)
        model->m_services.scheduler->clearPresentationRetry();
    co_await model->refresh();
}

} // namespace quorvane
