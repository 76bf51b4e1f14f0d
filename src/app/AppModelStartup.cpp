// The start-up of the application model and its picture of the calendar sources.

#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "app/AppModel.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarSourceHealthProviding.h"
#include "platform/WorkspaceOpening.h"
#include "records/ErrorDescription.h"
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

QCoro::Task<void> AppModel::refresh()
{
    co_await reload();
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
    if (!m_hasUsableCalendarSource)
        stopAlerts();
    return m_hasUsableCalendarSource;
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
        setRemoteAccounts({});
        setUsableRemoteAccountIDs({});
        updateHasUsableCalendarSource();
        co_return;
    }

    QList<RemoteCalendarAccountMetadata> accounts;
    std::exception_ptr accountsError;
    try {
        accounts = co_await coordinator->accounts();
    } catch (...) {
        accountsError = std::current_exception();
    }
    if (!self)
        co_return;
    if (accountsError) {
        setRemoteAccounts({});
        setUsableRemoteAccountIDs({});
        setLastError(tr("Unable to read connected calendar accounts: ") + localizedDescription(accountsError));
        updateHasUsableCalendarSource();
        co_return;
    }
    setRemoteAccounts(accounts);

    QSet<QUuid> usable;
    std::exception_ptr usableError;
    try {
        usable = co_await coordinator->usableAccountIDs();
    } catch (...) {
        usableError = std::current_exception();
    }
    if (!self)
        co_return;
    if (usableError) {
        setUsableRemoteAccountIDs({});
        setLastError(tr("Unable to validate connected calendar accounts: ") + localizedDescription(usableError));
        updateHasUsableCalendarSource();
        co_return;
    }
    setUsableRemoteAccountIDs(usable);
    updateHasUsableCalendarSource();
}

QCoro::Task<bool> AppModel::reloadCalendars(bool migratingSelection)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;

    QList<CalendarGroup> groups;
    std::exception_ptr error;
    try {
        groups = co_await repository->calendarGroups();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    if (error)
        co_return co_await failCalendarReload(localizedDescription(error));
    setCalendarGroups(groups);

    const std::optional<QList<CalendarSelectionRecord>> storedSelection = m_services.settingsStore->settings().selectedCalendars;
    CalendarSelectionResolution resolution;
    try {
        resolution = co_await repository->resolveCalendarSelections(storedSelection);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    if (error)
        co_return co_await failCalendarReload(localizedDescription(error));

    // The selection issues of an earlier reload are replaced; those about stored records stay.
    setCalendarReconciliationIssues(uniqueReconciliationIssues(resolution.issues + persistenceReconciliationIssues()));

    // Only a selection that resolved completely is written back, and only when it changed.
    if (migratingSelection && resolution.issues.isEmpty()) {
        const std::optional<QList<CalendarSelectionRecord>> current = m_services.settingsStore->settings().selectedCalendars;
        if (resolution.updatedSelections != current) {
            try {
                saveSelection(resolution.updatedSelections);
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                co_return co_await failCalendarReload(localizedDescription(error));
            announceChange();
        }
    }

    co_await refreshCalendarSourceHealth();
    co_return true;
}

QCoro::Task<bool> AppModel::failCalendarReload(QString description)
{
    const QPointer<AppModel> self(this);
    setCalendarGroups({});
    co_await refreshCalendarSourceHealth();
    if (!self)
        co_return false;
    co_await reloadRemoteAccounts();
    if (!self)
        co_return false;
    // The calendar failure is what the user asked about; it replaces what the account reload said.
    setLastError(description);
    co_return false;
}

QCoro::Task<void> AppModel::startSchedulingIfReady()
{
    // The stored data is looked at only once onboarding is complete and a source is usable.
    if (!hasCompletedOnboarding())
        co_return;
    if (!m_hasUsableCalendarSource)
        co_return;
    if (pauseIfStoredDataUnreadable())
        co_return;
    co_await m_services.scheduler->start();
}

QCoro::Task<void> AppModel::requestCalendarAccess()
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    setLastError(std::nullopt);
    // Granting access during onboarding must not start alerts before the user has chosen.
    const bool wasOnboarded = hasCompletedOnboarding();

    CalendarAuthorizationState state = CalendarAuthorizationState::notDetermined;
    std::exception_ptr error;
    try {
        state = co_await repository->requestAccess();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (error) {
        setLastError(localizedDescription(error));
        const CalendarAuthorizationState current = co_await repository->authorizationState();
        if (!self)
            co_return;
        // Calendars are not reloaded on this path.
        applyAuthorization(current);
        co_return;
    }

    if (!applyAuthorization(state))
        co_return;
    if (!wasOnboarded) {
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

void AppModel::openCalendarPrivacySettings()
{
    // The desktop calendar needs no permission of its own; what the user can change is the
    // desktop's online accounts, where it has such settings.
    if (m_services.workspace && m_services.workspace->openOnlineAccountsSettings())
        return;
    setLastError(tr("This desktop has no Online Accounts settings to open. Make sure the desktop calendar service "
                    "is running, or connect a calendar account."));
}

} // namespace quorvane
