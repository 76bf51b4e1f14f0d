// Connected calendar accounts and the completion of onboarding.

#include "accounts/OAuthAuthorizing.h"
#include "accounts/OAuthError.h"
#include "accounts/OAuthTokenRequesting.h"
#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "app/AppModel.h"
#include "calendar/CalendarProviding.h"
#include "calendar/StoredCalendarSelection.h"
#include "records/CallAnswer.h"
#include "records/CancellationToken.h"
#include "records/ErrorDescription.h"
#include "records/PersistenceStoreError.h"
#include "records/PreferenceStoring.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/SettingsStore.h"
#include "records/Text.h"

#include <algorithm>

namespace quorvane {

namespace {

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const OAuthError& failure) {
        return failure.kind() == OAuthError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<std::optional<QString>> AppModel::oauthClientID(RemoteCalendarProviderKind provider)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<RemoteCalendarAccountCoordinating> coordinator = m_services.remoteAccountCoordinator;
    if (!coordinator)
        co_return QString();
    const auto clientID = co_await answerOf([&] { return coordinator->clientID(provider); });
    if (!self)
        co_return std::nullopt;
    if (!clientID.value) {
        // Not read yet is not none: the sign-in is not offered with an empty stand-in.
        setLastError(tr("Another program is using the preferences file, so the saved client ID could not be read. "
                        "Try again in a moment."));
        co_return std::nullopt;
    }
    co_return clientID.value->value_or(QString());
}

QCoro::Task<bool> AppModel::connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                                  CancellationToken cancellation)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<RemoteCalendarAccountCoordinating> coordinator = m_services.remoteAccountCoordinator;
    const std::shared_ptr<OAuthAuthorizing> authorizer = m_services.oauthAuthorizer;
    const std::shared_ptr<OAuthTokenRequesting> tokenClient = m_services.oauthTokenClient;
    if (!coordinator || !authorizer || !tokenClient) {
        setLastError(tr("Direct calendar connections are unavailable in this build."));
        co_return false;
    }
    // One account change at a time; tested and marked with no suspension in between.
    if (m_isConnectingRemoteProvider || m_isMutatingRemoteAccounts)
        co_return false;
    const std::optional<QString> trimmedClientID = text::trimmedNonEmpty(clientID);
    if (!trimmedClientID) {
        setLastError(tr("Enter the provider's OAuth client ID first."));
        co_return false;
    }
    // Whether every calendar is selected is decided from the settings as read, never from a
    // lock's stand-in.
    if (!settingsAreRead())
        co_return false;
    setIsConnectingRemoteProvider(provider);
    setLastError(std::nullopt);

    std::optional<QList<CalendarSelectionRecord>> madeExplicit;
    std::exception_ptr error = makeSelectionExplicitBeforeConnecting(madeExplicit);
    if (error)
        co_return failConnection(madeExplicit, error);

    try {
        const OAuthProviderConfiguration configuration =
            co_await coordinator->configuration(provider, *trimmedClientID);
        const OAuthAuthorizationGrant grant = co_await authorizer->authorize(configuration, cancellation);
        cancellation.throwIfCancelled();
        const OAuthTokenSet tokens = co_await tokenClient->exchange(grant);
        cancellation.throwIfCancelled();
        // Once the account is connected the operation runs to its end.
        co_await coordinator->connect(provider, *trimmedClientID, tokens);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    if (error)
        co_return failConnection(madeExplicit, error);
    co_return co_await finishConnection(provider);
}

std::exception_ptr
AppModel::makeSelectionExplicitBeforeConnecting(std::optional<QList<CalendarSelectionRecord>>& madeExplicit)
{
    // A new account never widens the selection by itself: while every calendar is selected, the
    // calendars shown now become the explicit selection. With no calendar shown (alerts stopped,
    // a failed reload, no desktop calendar) that list would be empty and select nothing at all,
    // so the step is skipped; only a selection actually made explicit is put back on failure.
    // Likewise while a failing source's calendars are not known: the list shown lacks them, and
    // "every calendar" stands rather than a choice that leaves them out for good.
    madeExplicit.reset();
    try {
        const QList<CalendarSelectionRecord> current = currentCalendarSelectionRecords();
        if (!current.isEmpty() && !m_listedGroups.missesFailingSource(m_calendarSourceHealthIssues)
            && StoredCalendarSelection::replaceIfStill(*m_services.settingsStore, std::nullopt, current)
                   == StoredCalendarSelection::Write::written) {
            madeExplicit = current;
            announceChange();
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QCoro::Task<bool> AppModel::finishConnection(RemoteCalendarProviderKind)
{
    const QPointer<AppModel> self(this);
    co_await reloadRemoteAccounts();
    if (!self)
        co_return false;
    updateHasUsableCalendarSource();
    const bool reloaded = co_await reloadCalendars(true);
    if (!self)
        co_return false;
    // After a failed reload the account stays connected; the reload has reported its failure. A
    // flag a lock kept from being read is left to the start, which waits for it.
    const std::optional<bool> onboarded = onboardingCompletion();
    if (reloaded && onboarded == true) {
        co_await startSchedulingIfReady();
        if (!self)
            co_return false;
        co_await refreshScheduling();
        if (!self)
            co_return false;
    } else if (reloaded && !onboarded) {
        waitWhileStoredDataIsBusy();
    }
    setIsConnectingRemoteProvider(std::nullopt);
    co_return reloaded;
}

bool AppModel::failConnection(const std::optional<QList<CalendarSelectionRecord>>& madeExplicit,
                              const std::exception_ptr& error)
{
    // "Every calendar" goes back only over the list made for the connection: a choice the user
    // made during the sign-in stands.
    if (madeExplicit) {
        try {
            if (StoredCalendarSelection::replaceIfStill(*m_services.settingsStore, madeExplicit, std::nullopt)
                == StoredCalendarSelection::Write::written)
                announceChange();
        } catch (...) {
            setLastError(tr("Connection failed and the prior all-calendars setting could not be restored: ")
                         + localizedDescription(std::current_exception()));
            setIsConnectingRemoteProvider(std::nullopt);
            return false;
        }
    }
    // The user gave up: nothing to report.
    if (!isCancellation(error))
        setLastError(localizedDescription(error));
    setIsConnectingRemoteProvider(std::nullopt);
    return false;
}

QCoro::Task<void> AppModel::removeRemoteAccount(QUuid id)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<RemoteCalendarAccountCoordinating> coordinator = m_services.remoteAccountCoordinator;
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    if (!coordinator || m_isConnectingRemoteProvider || m_isMutatingRemoteAccounts)
        co_return;
    // The account's calendars leave the selection as read: with the settings locked the account
    // stays connected and the user tries again.
    if (!settingsAreRead())
        co_return;
    setIsMutatingRemoteAccounts(true);
    setLastError(std::nullopt);

    std::exception_ptr error;
    try {
        co_await coordinator->disconnect(id);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        setLastError(localizedDescription(error));
        setIsMutatingRemoteAccounts(false);
        co_return;
    }

    if (!pruneSelectionOfRemovedAccount(id)) {
        setIsMutatingRemoteAccounts(false);
        co_return;
    }

    co_await reloadRemoteAccounts();
    if (!self)
        co_return;
    const CalendarAuthorizationState state = co_await repository->authorizationState();
    if (!self)
        co_return;
    if (applyAuthorization(state)) {
        co_await reloadCalendars(true);
        if (!self)
            co_return;
        co_await refreshScheduling();
        if (!self)
            co_return;
    }
    setIsMutatingRemoteAccounts(false);
}

bool AppModel::pruneSelectionOfRemovedAccount(QUuid id)
{
    // Only the removed account's calendars leave the selection; an absent selection stays absent.
    const auto stored = m_services.settingsStore->settings().selectedCalendars;
    if (!stored)
        return true;
    QList<CalendarSelectionRecord> pruned = *stored;
    pruned.removeIf([&id](const CalendarSelectionRecord& record) {
        const auto decoded = RemoteCalendarIdentityNamespace::decode(record.calendarIdentifier);
        return decoded && decoded->accountID == id;
    });
    try {
        // Nobody chose this write but the program: a file that cannot take it now takes it later.
        if (StoredCalendarSelection::replaceIfStill(*m_services.settingsStore, stored, pruned)
            == StoredCalendarSelection::Write::written)
            announceChange();
    } catch (...) {
        setLastError(localizedDescription(std::current_exception()));
        return false;
    }
    return true;
}

QCoro::Task<bool> AppModel::completeOnboarding(QSet<QString> selectedCalendarIdentifiers)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    const std::shared_ptr<AppAlertScheduling> scheduler = m_services.scheduler;
    setLastError(std::nullopt);
    // Accounts a lock kept from being read are read now: whether a source is usable is decided
    // from them.
    if (m_remoteAccountsUnread) {
        co_await reloadRemoteAccounts();
        if (!self)
            co_return false;
    }
    const CalendarAuthorizationState state = co_await repository->authorizationState();
    if (!self)
        co_return false;
    if (!applyAuthorization(state)) {
        // Accounts a lock kept from being read are not missing: the user tries again.
        setLastError(m_remoteAccountsUnread ? PersistenceStoreError::storageBusy().message()
                                            : tr("Connect at least one calendar source to complete onboarding."));
        co_return false;
    }

    if (!co_await reloadCalendars(false))
        co_return false;
    if (!self)
        co_return false;

    const auto byIdentifier = calendarsByIdentifier(currentCalendars());
    if (!unresolvedCalendarIdentifiers(selectedCalendarIdentifiers, byIdentifier).isEmpty()) {
        setLastError(tr("The calendar list changed. Refresh your selection and try again."));
        co_return false;
    }
    // Settings or a flag not read yet are not overwritten from here: the user tries again once
    // the lock has gone.
    if (storedDataIsBusy()) {
        setLastError(PersistenceStoreError::storageBusy().message());
        co_return false;
    }
    if (!saveOnboardingChoice(selectedCalendarIdentifiers, byIdentifier))
        co_return false;
    dropCalendarSelectionIssues();

    // Onboarding is complete even while stored data keeps the alerts paused.
    if (pauseIfStoredDataUnreadable())
        co_return true;
    m_schedulerStarted = true;
    co_await scheduler->start();
    co_return true;
}

bool AppModel::saveOnboardingChoice(const QSet<QString>& chosenIdentifiers,
                                    const QHash<QString, QList<CalendarDescriptor>>& calendars)
{
    QStringList chosen(chosenIdentifiers.begin(), chosenIdentifiers.end());
    std::sort(chosen.begin(), chosen.end());
    QList<CalendarSelectionRecord> selection;
    for (const QString& identifier : chosen)
        selection.append(CalendarSelectionRecord::forCalendar(calendars.value(identifier).first()));
    try {
        // An empty choice is stored as it is: no calendar selected.
        saveSelection(selection);
        m_services.defaults->setBool(onboardingCompleteKey, true);
        m_onboardingFinishedRead = true;
    } catch (...) {
        setLastError(localizedDescription(std::current_exception()));
        return false;
    }
    return true;
}

void AppModel::dropCalendarSelectionIssues()
{
    QList<CalendarReconciliationIssue> remaining = m_calendarReconciliationIssues;
    remaining.removeIf([](const auto& issue) {
        return issue.record.component() == CalendarReconciliationComponent::calendarSelection;
    });
    setCalendarReconciliationIssues(remaining);
    announceChange();
}

QHash<QString, QList<CalendarDescriptor>> AppModel::calendarsByIdentifier(const QList<CalendarDescriptor>& calendars)
{
    QHash<QString, QList<CalendarDescriptor>> byIdentifier;
    for (const auto& calendar : calendars)
        byIdentifier[calendar.identifier].append(calendar);
    return byIdentifier;
}

QSet<QString> AppModel::unresolvedCalendarIdentifiers(const QSet<QString>& identifiers,
                                                      const QHash<QString, QList<CalendarDescriptor>>& calendars)
{
    QSet<QString> unresolved;
    for (const QString& identifier : identifiers) {
        if (calendars.value(identifier).size() != 1)
            unresolved.insert(identifier);
    }
    return unresolved;
}

} // namespace quorvane
