// The start-up of the application model and its picture of the calendar sources.

#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "app/AppModel.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarSourceHealthProviding.h"
#include "calendar/StoredCalendarSelection.h"
#include "platform/WorkspaceOpening.h"
#include "records/CallAnswer.h"
#include "records/ErrorDescription.h"
#include "records/PreferenceStoring.h"
#include "records/SettingsStore.h"

namespace quorvane {

QCoro::Task<void> AppModel::start()
{
    // Set before the first suspension, so that a second call made meanwhile does nothing.
    if (m_started)
        co_return;
    m_started = true;
    co_await runStartSequence();
}

QCoro::Task<void> AppModel::reload()
{
    setLastError(std::nullopt);
    co_await runStartSequence();
}

QCoro::Task<std::optional<OperationFailure>> AppModel::refresh()
{
    const QPointer<AppModel> self(this);
    const quint64 failuresBefore = m_reloadFailures;
    co_await reload();
    // The refresh's own steps and the pass it awaited report through the error line, which any
    // other failure may take over meanwhile; what the refresh answers is what its reload met.
    if (!self || m_reloadFailures == failuresBefore)
        co_return std::nullopt;
    co_return OperationFailure{.text = m_lastReloadFailure, .unopenedAddress = std::nullopt};
}

QCoro::Task<void> AppModel::runStartSequence()
{
    const QPointer<AppModel> self(this);
    co_await reloadRemoteAccounts();
    if (!self)
        co_return;
    const CalendarAuthorizationState state = co_await m_services.repository->authorizationState();
    if (!self)
        co_return;
    if (!applyAuthorization(state))
        co_return;
    // Before onboarding the calendars and issues are loaded for the onboarding window; only the
    // scheduler waits for the flag.
    co_await reloadCalendarsAndStartIfReady();
}

bool AppModel::applyAuthorization(CalendarAuthorizationState state)
{
    setAuthorizationState(state);
    updateHasUsableCalendarSource();
    if (m_hasUsableCalendarSource)
        return true;
    // Accounts a lock kept from being read may well be usable: nothing stops and nothing is
    // shown as lost; the start waits for them and tries again.
    if (m_remoteAccountsUnread)
        waitWhileStoredDataIsBusy();
    else
        stopAlerts();
    return false;
}

QCoro::Task<void> AppModel::reloadCalendarsAndStartIfReady()
{
    const QPointer<AppModel> self(this);
    co_await reloadCalendars(true);
    if (self)
        co_await startSchedulingIfReady();
}

QCoro::Task<void> AppModel::reloadRemoteAccounts()
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<RemoteCalendarAccountCoordinating> coordinator = m_services.remoteAccountCoordinator;
    if (!coordinator) {
        noteRemoteAccountsRead();
        setRemoteAccounts({});
        setUsableRemoteAccountIDs({});
        updateHasUsableCalendarSource();
        co_return;
    }

    // The list lives in the preferences file: read during another program's lock it is not
    // known, which is not the same as empty. What was read before stays until it reads again.
    const auto accounts = co_await answerOf([&] { return coordinator->accounts(); });
    if (!self)
        co_return;
    if (!accounts.value && isBusyPreferenceRead(accounts.error)) {
        waitForRemoteAccounts();
        co_return;
    }
    if (!accounts.value) {
        noteRemoteAccountsRead();
        setRemoteAccounts({});
        failRemoteAccountReload(tr("Unable to read connected calendar accounts: "), accounts.error);
        co_return;
    }

    const auto usable = co_await answerOf([&] { return coordinator->usableAccountIDs(); });
    if (!self)
        co_return;
    if (!usable.value && isBusyPreferenceRead(usable.error)) {
        waitForRemoteAccounts();
        co_return;
    }
    noteRemoteAccountsRead();
    setRemoteAccounts(*accounts.value);
    if (!usable.value) {
        failRemoteAccountReload(tr("Unable to validate connected calendar accounts: "), usable.error);
        co_return;
    }
    setUsableRemoteAccountIDs(*usable.value);
    updateHasUsableCalendarSource();
}

void AppModel::noteRemoteAccountsRead()
{
    m_remoteAccountsUnread = false;
    m_remoteAccountsReadOnce = true;
}

void AppModel::waitForRemoteAccounts()
{
    // Also while alerts run: an account connected or removed meanwhile is not known until the
    // list reads again.
    m_remoteAccountsUnread = true;
    retryWhileStoredDataIsBusy();
}

bool AppModel::isBusyPreferenceRead(const std::exception_ptr& error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const RemoteCalendarAccountStoreError& failure) {
        return failure.kind() == RemoteCalendarAccountStoreError::Kind::preferencesBusy;
    } catch (const PreferenceReadError&) {
        // Thrown for preferences that could not be read at all, and for a lock: only the first
        // leaves them unreadable.
        return !m_services.defaults->isUnreadable();
    } catch (...) {
        return false;
    }
}

void AppModel::failRemoteAccountReload(const QString& failedStep, const std::exception_ptr& error)
{
    setUsableRemoteAccountIDs({});
    setReloadFailure(failedStep + localizedDescription(error));
    updateHasUsableCalendarSource();
}

QCoro::Task<bool> AppModel::reloadCalendars(bool migratingSelection)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;

    const auto groups = co_await answerOf([&] { return repository->calendarGroups(); });
    if (!self)
        co_return false;
    if (!groups.value)
        co_return co_await failCalendarReload(localizedDescription(groups.error), true);
    m_calendarListFailed = false;
    const QList<CalendarGroup> listed = *groups.value;

    // A selection a lock kept from being read resolves nothing: the issues stay as they were and
    // nothing is migrated until it reads.
    m_services.settingsStore->readAgainIfBusy();
    if (m_services.settingsStore->readState().isBusy())
        co_return co_await showListedCalendars(listed);

    const auto resolved = co_await answerOf([&] {
        return StoredCalendarSelection::resolve(repository, m_services.settingsStore, [self] { return !self; });
    });
    if (!self)
        co_return false;
    if (!resolved.value)
        co_return co_await failCalendarReload(localizedDescription(resolved.error), true, listed);
    // Abandoned only when the model is gone.
    const StoredCalendarSelection::Resolved& selection = **resolved.value;
    const CalendarSelectionResolution& resolution = selection.resolution;

    // The selection issues of an earlier reload are replaced; those about stored records stay.
    setCalendarReconciliationIssues(uniqueReconciliationIssues(resolution.issues + persistenceReconciliationIssues()));

    // Only a selection that resolved completely is written back, only when it changed, and only
    // over the selection it was resolved from: never over a choice the user made meanwhile.
    if (migratingSelection && resolution.issues.isEmpty()) {
        std::exception_ptr error;
        try {
            if (StoredCalendarSelection::writeBack(*m_services.settingsStore, selection)
                == StoredCalendarSelection::Write::written)
                announceChange();
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return co_await failCalendarReload(localizedDescription(error), false, listed);
    }

    co_return co_await showListedCalendars(listed);
}

QCoro::Task<bool> AppModel::showListedCalendars(QList<CalendarGroup> listed)
{
    const QPointer<AppModel> self(this);
    // The list's own outcome tells which sources failed in it: a source that fails wholly shows
    // its calendars as it last listed them.
    co_await refreshCalendarSourceHealth();
    if (!self)
        co_return false;
    setCalendarGroups(m_listedGroups.merge(listed, m_calendarSourceHealthIssues));
    co_return true;
}

QCoro::Task<bool> AppModel::failCalendarReload(QString description, bool sourcesFailed,
                                               std::optional<QList<CalendarGroup>> listed)
{
    const QPointer<AppModel> self(this);
    m_calendarListFailed = true;
    co_await refreshCalendarSourceHealth();
    if (!self)
        co_return false;
    // The calendars listed stay shown; a source that fails wholly still shows its calendars as it
    // last listed them.
    setCalendarGroups(listed ? m_listedGroups.merge(*listed, m_calendarSourceHealthIssues)
                             : m_listedGroups.lastListedOfFailing(m_calendarSourceHealthIssues));
    co_await reloadRemoteAccounts();
    if (!self)
        co_return false;
    // The calendar failure is what the user asked about; it replaces what the account reload said.
    setReloadFailure(description);
    if (sourcesFailed)
        m_calendarReadFailureLine = description;
    co_return false;
}

QCoro::Task<void> AppModel::startSchedulingIfReady()
{
    // Preferences another program holds locked tell nothing yet, the onboarding flag included:
    // a start waits until they read, and alerts that run go on as they are. The flag decided
    // from is the one read there: a lock taken just after it changes nothing.
    const std::optional<bool> onboarded = onboardingCompletionOnceStoredDataReads();
    if (!onboarded)
        co_return;
    // The stored data is looked at only once onboarding is complete and a source is usable.
    if (!*onboarded)
        co_return;
    if (!m_hasUsableCalendarSource)
        co_return;
    if (pauseIfStoredDataUnreadable())
        co_return;
    m_schedulerStarted = true;
    co_await m_services.scheduler->start();
}

QCoro::Task<void> AppModel::requestCalendarAccess()
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    setLastError(std::nullopt);
    // Granting access during onboarding must not start alerts before the user has chosen. A flag
    // a lock kept from being read is left to the start, which reads it again: it only ever goes
    // from unset to set, and set is what lets the start go on.
    const std::optional<bool> wasOnboarded = onboardingCompletion();

    const auto requested = co_await answerOf([&] { return repository->requestAccess(); });
    if (!self)
        co_return;

    if (!requested.value) {
        setLastError(localizedDescription(requested.error));
        const CalendarAuthorizationState current = co_await repository->authorizationState();
        if (!self)
            co_return;
        // Calendars are not reloaded on this path.
        applyAuthorization(current);
        co_return;
    }

    if (!applyAuthorization(*requested.value))
        co_return;
    if (wasOnboarded == false) {
        co_await reloadCalendars(true);
        co_return;
    }
    co_await reloadCalendarsAndStartIfReady();
}

QCoro::Task<void> AppModel::refreshCalendarSourceHealth()
{
    const QPointer<AppModel> self(this);
    // Keeps the source alive while it is asked.
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    auto* health = dynamic_cast<CalendarSourceHealthProviding*>(repository.get());
    if (!health) {
        setCalendarSourceHealthIssues({});
        co_return;
    }
    const QList<CalendarSourceHealthIssue> issues = co_await health->sourceHealthIssues();
    if (!self)
        co_return;
    setCalendarSourceHealthIssues(issues);
}

QCoro::Task<void> AppModel::openCalendarPrivacySettings()
{
    const QPointer<AppModel> self(this);
    // The desktop calendar needs no permission of its own; what the user can change is the
    // desktop's online accounts, where it has such settings.
    const std::shared_ptr<WorkspaceOpening> workspace = m_services.workspace;
    if (workspace && co_await workspace->openOnlineAccountsSettings())
        co_return;
    if (!self)
        co_return;
    // Connected: the service runs, and the desktop's calendars are managed where they are kept.
    if (m_authorizationState == CalendarAuthorizationState::fullAccess) {
        setLastError(tr("This desktop has no Online Accounts settings to open. Add or remove the desktop's "
                        "calendars in its calendar application."));
        co_return;
    }
    setLastError(tr("This desktop has no Online Accounts settings to open. Make sure the desktop calendar service "
                    "is running, or connect a calendar account."));
}

} // namespace quorvane
