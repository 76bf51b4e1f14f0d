#include "calendar/CompositeCalendarRepository.h"

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolution.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "records/ErrorDescription.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

#include <algorithm>
#include <utility>

namespace quorvane {

namespace {

QString localHealthIdentifier()
{
    return CalendarSourceHealthIssue::Source::local().id();
}

bool requiresReauthentication(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const RemoteCalendarCoordinatorError& failure) {
        return failure.kind() == RemoteCalendarCoordinatorError::Kind::reauthenticationRequired;
    } catch (...) {
        return false;
    }
}

// Texts that differ under plain comparison (canonically equivalent texts do not).
bool textsDiffer(const QString& a, const QString& b)
{
    return text::plainCompare(a, b) != 0;
}

} // namespace

// --- Records ---

std::optional<CalendarDescriptor> CompositeCalendarRepository::RemoteCatalog::calendar(const QString& providerIdentifier) const
{
    const auto found = calendarsByProviderIdentifier.constFind(text::canonical(providerIdentifier));
    if (found == calendarsByProviderIdentifier.cend())
        return std::nullopt;
    return *found;
}

CompositeCalendarRepository::SourceOperationFailure::SourceOperationFailure(const RemoteCalendarAccountMetadata& account,
                                                                            std::exception_ptr error)
    : accountID(account.id),
      issue(CalendarSourceHealthIssue::Source::remote(account.provider, account.id),
            providerDisplayName(account.provider) + QStringLiteral(" \u2014 ") + account.displayLabel(),
            localizedDescription(error), requiresReauthentication(error)),
      underlyingError(std::move(error))
{
}

CompositeCalendarRepository::SourceOperationFailure::SourceOperationFailure(std::exception_ptr localError)
    : issue(CalendarSourceHealthIssue::Source::local(), localSourceDisplayName(), localizedDescription(localError), false),
      underlyingError(std::move(localError))
{
}

// --- Construction, access and health ---

CompositeCalendarRepository::CompositeCalendarRepository(std::shared_ptr<CalendarProviding> localProvider,
                                                         std::shared_ptr<RemoteCalendarBackendProviding> remoteBackends)
    : m_localProvider(std::move(localProvider)), m_remoteBackends(std::move(remoteBackends))
{
}

QCoro::Task<CalendarAuthorizationState> CompositeCalendarRepository::authorizationState()
{
    co_return co_await m_localProvider->authorizationState();
}

QCoro::Task<CalendarAuthorizationState> CompositeCalendarRepository::requestAccess()
{
    co_return co_await m_localProvider->requestAccess();
}

QCoro::Task<QList<CalendarSourceHealthIssue>> CompositeCalendarRepository::sourceHealthIssues()
{
    co_return sortedSourceHealthIssues();
}

QList<CalendarSourceHealthIssue> CompositeCalendarRepository::sortedSourceHealthIssues() const
{
    QList<CalendarSourceHealthIssue> issues = m_sourceHealthIssuesByID.values();
    std::stable_sort(issues.begin(), issues.end(), areSourceHealthIssuesInOrder);
    return issues;
}

void CompositeCalendarRepository::removeLocalSourceHealthIssue()
{
    m_sourceHealthIssuesByID.remove(localHealthIdentifier());
}

QString CompositeCalendarRepository::healthIdentifier(const RemoteCalendarAccountMetadata& account)
{
    return CalendarSourceHealthIssue::Source::remote(account.provider, account.id).id();
}

// --- Shared machinery ---

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> CompositeCalendarRepository::loadRemoteBackends()
{
    QList<std::shared_ptr<RemoteCalendarBackend>> backends = co_await m_remoteBackends->backends();
    QSet<QUuid> seen;
    for (const auto& backend : backends) {
        const QUuid accountID = backend->account().id;
        if (seen.contains(accountID))
            throw CompositeCalendarRepositoryError::duplicateRemoteAccount(accountID);
        seen.insert(accountID);
    }
    co_return backends;
}

QCoro::Task<CompositeCalendarRepository::RemoteCatalogLoad> CompositeCalendarRepository::loadRemoteCatalogs()
{
    const QList<std::shared_ptr<RemoteCalendarBackend>> backends = co_await loadRemoteBackends();

    QSet<QUuid> accountIDs;
    for (const auto& backend : backends)
        accountIDs.insert(backend->account().id);
    pruneSourceHealthIssues(accountIDs);

    RemoteCatalogLoad load;
    load.remoteAccountCount = backends.size();
    for (const auto& backend : backends) {
        const RemoteCalendarAccountMetadata account = backend->account();
        std::optional<QList<RemoteCalendarGroup>> groups;
        std::exception_ptr error;
        try {
            groups = co_await backend->calendarGroups();
        } catch (...) {
            error = std::current_exception();
        }
        if (groups) {
            // A contradictory catalog fails the whole load: nothing gathered so far is kept.
            load.catalogs.append(makeRemoteCatalog(account, *groups));
            load.outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
        } else {
            SourceOperationFailure failure(account, error);
            load.failures.append(failure);
            load.outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
        }
    }
    co_return load;
}

void CompositeCalendarRepository::apply(const QList<SourceOperationOutcome>& outcomes)
{
    for (const SourceOperationOutcome& outcome : outcomes) {
        if (const auto* succeeded = std::get_if<QString>(&outcome.value)) {
            m_sourceHealthIssuesByID.remove(*succeeded);
        } else {
            const auto& failure = std::get<SourceOperationFailure>(outcome.value);
            m_sourceHealthIssuesByID.insert(failure.issue.id(), failure.issue);
        }
    }
}

void CompositeCalendarRepository::pruneSourceHealthIssues(const QSet<QUuid>& keepingAccountIDs)
{
    m_sourceHealthIssuesByID.removeIf([&](const QHash<QString, CalendarSourceHealthIssue>::iterator& entry) {
        const auto& source = entry.value().source;
        return source.kind() == CalendarSourceHealthIssue::Source::Kind::remote
            && !keepingAccountIDs.contains(source.accountID());
    });
}

CompositeCalendarRepository::RemoteCatalog
CompositeCalendarRepository::makeRemoteCatalog(const RemoteCalendarAccountMetadata& account,
                                               const QList<RemoteCalendarGroup>& groups)
{
    RemoteCatalog catalog;
    catalog.account = account;
    const CalendarSourceKind kind = calendarSourceKind(account.provider);
    for (const RemoteCalendarGroup& remoteGroup : groups) {
        CalendarGroup group(RemoteCalendarIdentityNamespace::sourceIdentifier(account, remoteGroup.sourceIdentifier),
                            remoteSourceTitle(remoteGroup.sourceTitle, account), kind, {});
        for (const RemoteCalendarDescriptor& remote : remoteGroup.calendars) {
            const QString key = text::canonical(remote.identifier);
            if (catalog.calendarsByProviderIdentifier.contains(key))
                throw CompositeCalendarRepositoryError::duplicateRemoteCalendarIdentifier(account.id, remote.identifier);
            CalendarDescriptor calendar(RemoteCalendarIdentityNamespace::calendarIdentifier(account, remote.identifier),
                                        remote.title, group.sourceIdentifier, group.sourceTitle, kind, remote.colorHex,
                                        remote.isSubscribed, remote.allowsContentModifications);
            catalog.calendarsByProviderIdentifier.insert(key, calendar);
            group.calendars.append(std::move(calendar));
        }
        std::stable_sort(group.calendars.begin(), group.calendars.end(), areCalendarsInDisplayOrder);
        catalog.groups.append(std::move(group));
    }
    return catalog;
}

QString CompositeCalendarRepository::remoteSourceTitle(const QString& title, const RemoteCalendarAccountMetadata& account)
{
    return text::trimmedNonEmpty(title).value_or(account.displayLabel());
}

// --- Orders ---

bool CompositeCalendarRepository::areCalendarGroupsInDisplayOrder(const CalendarGroup& a, const CalendarGroup& b)
{
    if (textsDiffer(a.sourceTitle, b.sourceTitle))
        return text::localizedStandardCompare(a.sourceTitle, b.sourceTitle) < 0;
    return text::plainLess(a.sourceIdentifier, b.sourceIdentifier);
}

bool CompositeCalendarRepository::areCalendarsInDisplayOrder(const CalendarDescriptor& a, const CalendarDescriptor& b)
{
    if (textsDiffer(a.title, b.title))
        return text::localizedStandardCompare(a.title, b.title) < 0;
    return text::plainLess(a.identifier, b.identifier);
}

bool CompositeCalendarRepository::areSourceHealthIssuesInOrder(const CalendarSourceHealthIssue& a,
                                                                const CalendarSourceHealthIssue& b)
{
    return text::plainLess(a.id(), b.id());
}

bool CompositeCalendarRepository::areOccurrencesInOrder(const MeetingOccurrence& a, const MeetingOccurrence& b)
{
    if (a.startDate != b.startDate)
        return a.startDate < b.startDate;
    if (a.endDate != b.endDate)
        return a.endDate < b.endDate;
    return text::plainLess(a.identity.seriesIdentifier, b.identity.seriesIdentifier);
}

// --- Calendar list ---

QCoro::Task<QList<CalendarGroup>> CompositeCalendarRepository::calendarGroups()
{
    // This one reading governs the whole call, even if access changes while it runs.
    const CalendarAuthorizationState state = co_await m_localProvider->authorizationState();
    const bool fullAccess = state == CalendarAuthorizationState::fullAccess;

    QList<CalendarGroup> localGroups;
    bool localAnswered = false;
    QList<SourceOperationOutcome> outcomes;
    QList<SourceOperationFailure> failures;

    if (fullAccess) {
        std::exception_ptr localError;
        try {
            localGroups = co_await m_localProvider->calendarGroups();
            localAnswered = true;
        } catch (...) {
            localError = std::current_exception();
        }
        if (localAnswered) {
            outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
        } else {
            SourceOperationFailure failure(localError);
            failures.append(failure);
            outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
        }
    } else {
        removeLocalSourceHealthIssue();
    }

    const RemoteCatalogLoad load = co_await loadRemoteCatalogs();
    outcomes.append(load.outcomes);
    failures.append(load.failures);
    apply(outcomes);

    if (load.catalogs.isEmpty() && !localAnswered && !failures.isEmpty())
        std::rethrow_exception(failures.first().underlyingError);

    // Nothing but the local source to ask: its own answer, or its own refusal, as it stands.
    if (!fullAccess && load.remoteAccountCount == 0)
        co_return co_await m_localProvider->calendarGroups();

    QList<CalendarGroup> groups = localGroups;
    for (const RemoteCatalog& catalog : load.catalogs)
        groups.append(catalog.groups);
    co_return mergeCalendarGroups(groups);
}

QList<CalendarGroup> CompositeCalendarRepository::mergeCalendarGroups(const QList<CalendarGroup>& groups)
{
    QList<CalendarGroup> merged;
    QHash<QString, qsizetype> indexBySource;
    QList<QSet<QString>> calendarIdentifiersTaken;
    for (const CalendarGroup& group : groups) {
        const QString sourceKey = text::canonical(group.sourceIdentifier);
        auto found = indexBySource.constFind(sourceKey);
        if (found == indexBySource.cend()) {
            found = indexBySource.insert(sourceKey, merged.size());
            merged.append(CalendarGroup(group.sourceIdentifier, group.sourceTitle, group.sourceKind, {}));
            calendarIdentifiersTaken.append(QSet<QString>());
        }
        const qsizetype index = *found;
        for (const CalendarDescriptor& calendar : group.calendars) {
            const QString calendarKey = text::canonical(calendar.identifier);
            if (calendarIdentifiersTaken[index].contains(calendarKey))
                continue;
            calendarIdentifiersTaken[index].insert(calendarKey);
            merged[index].calendars.append(calendar);
        }
    }
    for (CalendarGroup& group : merged)
        std::stable_sort(group.calendars.begin(), group.calendars.end(), areCalendarsInDisplayOrder);
    std::stable_sort(merged.begin(), merged.end(), areCalendarGroupsInDisplayOrder);
    return merged;
}

namespace {

// What the catalogs just loaded say about a remote calendar identifier.
struct RemoteCalendarMatch {
    // The identifier's account has no catalog among them, so it cannot be checked now.
    bool accountUnavailable = false;
    // The calendar it names; empty when it names none (it does not decode, its account is of
    // another provider, or the account does not list the calendar).
    std::optional<CalendarDescriptor> calendar;
};

RemoteCalendarMatch
matchRemoteCalendar(const QString& calendarIdentifier,
                    const QHash<QUuid, const CompositeCalendarRepository::RemoteCatalog*>& catalogsByAccount)
{
    const auto decoded = RemoteCalendarIdentityNamespace::decode(calendarIdentifier);
    if (!decoded)
        return {};
    const CompositeCalendarRepository::RemoteCatalog* catalog = catalogsByAccount.value(decoded->accountID);
    if (!catalog)
        return {.accountUnavailable = true, .calendar = std::nullopt};
    if (catalog->account.provider != decoded->provider)
        return {};
    return {.accountUnavailable = false, .calendar = catalog->calendar(decoded->providerCalendarIdentifier)};
}

} // namespace

// --- Selection resolution ---

QCoro::Task<CalendarSelectionResolution>
CompositeCalendarRepository::resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections)
{
    if (!selections)
        co_return CalendarSelectionResolution(std::nullopt, std::nullopt, {});
    if (selections->isEmpty())
        co_return CalendarSelectionResolution(QSet<QString>(), QList<CalendarSelectionRecord>(), {});
    const QList<CalendarSelectionRecord>& saved = *selections;

    const CalendarAuthorizationState state = co_await m_localProvider->authorizationState();
    const RemoteCatalogLoad load = co_await loadRemoteCatalogs();

    QHash<QUuid, const RemoteCatalog*> catalogsByAccount;
    for (const RemoteCatalog& catalog : load.catalogs)
        catalogsByAccount.insert(catalog.account.id, &catalog);
    QList<SourceOperationOutcome> outcomes = load.outcomes;

    QList<std::optional<CalendarSelectionRecord>> slots(saved.size());
    QSet<QString> chosen;
    QList<CalendarReconciliationIssue> issues;
    QSet<QString> resolvedRemoteIdentifiers;
    QList<SourceOperationFailure> collectedFailures;

    // Local step: the local source resolves its own selections.
    QList<qsizetype> localPositions;
    QList<CalendarSelectionRecord> localSelections;
    for (qsizetype position = 0; position < saved.size(); ++position) {
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(saved[position].calendarIdentifier)) {
            localPositions.append(position);
            localSelections.append(saved[position]);
        }
    }
    bool localAnswered = false;
    if (state == CalendarAuthorizationState::fullAccess && !localSelections.isEmpty()) {
        std::optional<CalendarSelectionResolution> local;
        std::exception_ptr localError;
        try {
            local = co_await m_localProvider->resolveCalendarSelections(localSelections);
        } catch (...) {
            localError = std::current_exception();
        }
        if (local) {
            localAnswered = true;
            outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
            issues = local->issues;
            if (issues.isEmpty() && local->updatedSelections) {
                const QList<CalendarSelectionRecord>& updated = *local->updatedSelections;
                for (qsizetype k = 0; k < localPositions.size() && k < updated.size(); ++k)
                    slots[localPositions[k]] = updated[k];
                if (local->selectedCalendarIdentifiers)
                    chosen.unite(*local->selectedCalendarIdentifiers);
            }
        } else {
            SourceOperationFailure failure(localError);
            collectedFailures.append(failure);
            outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
            for (const qsizetype position : localPositions)
                slots[position] = saved[position];
        }
    }

    // Only the accounts that the selection names can fail it.
    QSet<QUuid> referencedAccounts;
    for (const CalendarSelectionRecord& selection : saved) {
        if (const auto decoded = RemoteCalendarIdentityNamespace::decode(selection.calendarIdentifier))
            referencedAccounts.insert(decoded->accountID);
    }
    bool referencedCatalogLoaded = false;
    for (const RemoteCatalog& catalog : load.catalogs)
        referencedCatalogLoaded = referencedCatalogLoaded || referencedAccounts.contains(catalog.account.id);
    for (const SourceOperationFailure& failure : load.failures) {
        if (failure.accountID && referencedAccounts.contains(*failure.accountID))
            collectedFailures.append(failure);
    }

    apply(outcomes);

    if (!localAnswered && !referencedCatalogLoaded && !collectedFailures.isEmpty())
        std::rethrow_exception(collectedFailures.first().underlyingError);

    // Remote step: against the catalogs just loaded; asks no source.
    for (qsizetype position = 0; position < saved.size(); ++position) {
        const CalendarSelectionRecord& selection = saved[position];
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(selection.calendarIdentifier))
            continue;
        const RemoteCalendarMatch match = matchRemoteCalendar(selection.calendarIdentifier, catalogsByAccount);
        if (match.accountUnavailable) {
            // The account cannot be checked now: keep the selection for later.
            slots[position] = selection;
            continue;
        }
        if (!match.calendar) {
            issues.append(CalendarReconciliationIssue(selection, CalendarReconciliationReason::noMatch));
            continue;
        }
        const CalendarDescriptor& calendar = *match.calendar;
        if (resolvedRemoteIdentifiers.contains(calendar.identifier)) {
            issues.append(CalendarReconciliationIssue(selection, CalendarReconciliationReason::conflictingSelection,
                                                      {calendar.identifier}));
            continue;
        }
        resolvedRemoteIdentifiers.insert(calendar.identifier);
        chosen.insert(calendar.identifier);
        slots[position] = CalendarSelectionRecord::forCalendar(calendar);
    }

    if (!issues.isEmpty())
        co_return CalendarSelectionResolution(std::nullopt, saved, issues);

    QList<CalendarSelectionRecord> updated;
    updated.reserve(saved.size());
    for (qsizetype position = 0; position < saved.size(); ++position)
        updated.append(slots[position].value_or(saved[position]));
    co_return CalendarSelectionResolution(chosen, updated, {});
}

// --- Reconciliation ---

QCoro::Task<QList<CalendarReconciliationIssue>>
CompositeCalendarRepository::resolvePersistentIdentities(QList<MeetingIdentity> identities)
{
    QList<CalendarReconciliationRecord> records;
    records.reserve(identities.size());
    for (MeetingIdentity& identity : identities)
        records.append(CalendarReconciliationRecord::persistentIdentity(std::move(identity)));
    const CalendarPersistentIdentityResolution resolution = co_await reconcile(std::move(records));
    co_return resolution.issues;
}

QCoro::Task<CalendarPersistentIdentityResolution>
CompositeCalendarRepository::reconcile(QList<CalendarReconciliationRecord> records)
{
    if (records.isEmpty())
        co_return CalendarPersistentIdentityResolution();

    const CalendarAuthorizationState state = co_await m_localProvider->authorizationState();
    const RemoteCatalogLoad load = co_await loadRemoteCatalogs();

    QHash<QUuid, const RemoteCatalog*> catalogsByAccount;
    for (const RemoteCatalog& catalog : load.catalogs)
        catalogsByAccount.insert(catalog.account.id, &catalog);
    QList<SourceOperationOutcome> outcomes = load.outcomes;

    QList<CalendarIdentityMigration> migrations;
    QList<CalendarReconciliationIssue> issues;
    QSet<MeetingIdentity> migratedOriginals;

    // Local step: the local source reconciles the records of its own calendars.
    QList<CalendarReconciliationRecord> localRecords;
    for (const CalendarReconciliationRecord& record : records) {
        const std::optional<MeetingIdentity> identity = record.identity();
        if (identity && !RemoteCalendarIdentityNamespace::isRemoteIdentifier(identity->calendarIdentifier))
            localRecords.append(record);
    }
    if (state == CalendarAuthorizationState::fullAccess && !localRecords.isEmpty()) {
        std::optional<CalendarPersistentIdentityResolution> local;
        std::exception_ptr localError;
        try {
            local = co_await m_localProvider->reconcile(localRecords);
        } catch (...) {
            localError = std::current_exception();
        }
        if (local) {
            outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
            migrations = local->migrations;
            for (const CalendarIdentityMigration& migration : migrations)
                migratedOriginals.insert(migration.originalIdentity);
            issues = local->issues;
        } else {
            // The local records yield nothing this time; the failure shows as the local issue.
            outcomes.append(SourceOperationOutcome::failed(SourceOperationFailure(localError)));
        }
    }

    apply(outcomes);

    // Remote step: against the catalogs just loaded; asks no source.
    for (const CalendarReconciliationRecord& record : records) {
        const std::optional<MeetingIdentity> identity = record.identity();
        if (!identity || !RemoteCalendarIdentityNamespace::isRemoteIdentifier(identity->calendarIdentifier))
            continue;
        const RemoteCalendarMatch match = matchRemoteCalendar(identity->calendarIdentifier, catalogsByAccount);
        // An account that cannot be read now never produces issues that could lead the user to
        // discard its data.
        if (match.accountUnavailable)
            continue;
        if (!match.calendar) {
            issues.append(CalendarReconciliationIssue(record, CalendarReconciliationReason::noMatch));
            continue;
        }
        const CalendarDescriptor& calendar = *match.calendar;
        if (!identity->sourceIdentifier.isEmpty()
            && !text::equivalent(identity->sourceIdentifier, calendar.sourceIdentifier)) {
            issues.append(CalendarReconciliationIssue(record, CalendarReconciliationReason::noMatch));
            continue;
        }
        MeetingIdentity current(calendar.sourceIdentifier, calendar.identifier, identity->seriesIdentifier,
                                identity->occurrenceStart, identity->scheduledStart, calendar.fingerprint(), false);
        if (current == *identity || migratedOriginals.contains(*identity))
            continue;
        migratedOriginals.insert(*identity);
        migrations.append(CalendarIdentityMigration(*identity, std::move(current)));
    }

    co_return CalendarPersistentIdentityResolution(migrations, issues);
}

// --- Occurrences ---

MeetingOccurrence CompositeCalendarRepository::makeMeetingOccurrence(const RemoteMeetingOccurrence& remote,
                                                                     const RemoteCalendarAccountMetadata& account)
{
    if (remote.seriesIdentifier.isEmpty())
        throw CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(account.id);

    const QString sourceIdentifier = RemoteCalendarIdentityNamespace::sourceIdentifier(account, remote.sourceIdentifier);
    const QString calendarIdentifier =
        RemoteCalendarIdentityNamespace::calendarIdentifier(account, remote.calendar.identifier);
    const QString seriesIdentifier = RemoteCalendarIdentityNamespace::seriesIdentifier(account, remote.seriesIdentifier);
    const QString sourceTitle = remoteSourceTitle(remote.sourceTitle, account);
    // Every event of one account has the account's kind, whatever the event says.
    const CalendarSourceKind kind = calendarSourceKind(account.provider);

    CalendarDescriptor calendar(calendarIdentifier, remote.calendar.title, sourceIdentifier, sourceTitle, kind,
                                remote.calendar.colorHex, remote.calendar.isSubscribed,
                                remote.calendar.allowsContentModifications);
    // Remote fingerprints are never unique: a remote identity follows its calendar only through
    // the account and the provider's identifier, never by titles.
    MeetingIdentity identity(sourceIdentifier, calendarIdentifier, seriesIdentifier, remote.occurrenceStart,
                             remote.startDate, CalendarFingerprint(kind, sourceTitle, remote.calendar.title), false);
    return MeetingOccurrence(std::move(identity), remote.title, remote.startDate, remote.endDate, remote.isAllDay,
                             remote.isCanceled, remote.participationStatus, remote.hasAttendees, remote.location,
                             remote.isRecurring, std::move(calendar), remote.meetingURL);
}

QCoro::Task<QList<MeetingOccurrence>>
CompositeCalendarRepository::occurrences(DateInterval interval, std::optional<QSet<QString>> calendarIdentifiers)
{
    requireValidOccurrenceInterval(interval);
    if (calendarIdentifiers && calendarIdentifiers->isEmpty())
        co_return QList<MeetingOccurrence>();

    const CalendarAuthorizationState state = co_await m_localProvider->authorizationState();
    const bool fullAccess = state == CalendarAuthorizationState::fullAccess;

    const QList<std::shared_ptr<RemoteCalendarBackend>> backends = co_await loadRemoteBackends();
    QList<RemoteCalendarAccountMetadata> accounts;
    QSet<QUuid> accountIDs;
    for (const auto& backend : backends) {
        accounts.append(backend->account());
        accountIDs.insert(accounts.last().id);
    }
    pruneSourceHealthIssues(accountIDs);

    // Which requested identifiers belong to which source. Identifiers with the remote prefix
    // that do not decode, or name an account not loaded, belong to none and are ignored.
    std::optional<QSet<QString>> localIdentifiers;
    QList<DecodedRemoteCalendarIdentifier> decodedIdentifiers;
    if (calendarIdentifiers) {
        localIdentifiers.emplace();
        for (const QString& identifier : *calendarIdentifiers) {
            if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(identifier))
                localIdentifiers->insert(identifier);
            else if (const auto decoded = RemoteCalendarIdentityNamespace::decode(identifier))
                decodedIdentifiers.append(*decoded);
        }
    }

    QList<MeetingOccurrence> collected;
    QList<SourceOperationOutcome> outcomes;
    QList<SourceOperationFailure> failures;
    bool someSourceAnswered = false;

    if (!fullAccess) {
        removeLocalSourceHealthIssue();
    } else if (!localIdentifiers || !localIdentifiers->isEmpty()) {
        std::optional<QList<MeetingOccurrence>> localOccurrences;
        std::exception_ptr localError;
        try {
            localOccurrences = co_await m_localProvider->occurrences(interval, localIdentifiers);
        } catch (...) {
            localError = std::current_exception();
        }
        if (localOccurrences) {
            // The local source applies the interval and the calendars itself.
            collected.append(*localOccurrences);
            outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
            someSourceAnswered = true;
        } else {
            SourceOperationFailure failure(localError);
            failures.append(failure);
            outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
        }
    }

    for (qsizetype index = 0; index < backends.size(); ++index) {
        const RemoteCalendarAccountMetadata& account = accounts[index];
        std::optional<QSet<QString>> providerIdentifiers;
        if (calendarIdentifiers) {
            providerIdentifiers.emplace();
            for (const DecodedRemoteCalendarIdentifier& decoded : decodedIdentifiers) {
                if (decoded.provider == account.provider && decoded.accountID == account.id)
                    providerIdentifiers->insert(decoded.providerCalendarIdentifier);
            }
            if (providerIdentifiers->isEmpty())
                continue;
        }

        std::optional<QList<RemoteMeetingOccurrence>> meetings;
        std::exception_ptr error;
        try {
            meetings = co_await backends[index]->meetings(interval, providerIdentifiers);
        } catch (...) {
            error = std::current_exception();
        }
        if (!meetings) {
            SourceOperationFailure failure(account, error);
            failures.append(failure);
            outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
            continue;
        }
        outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
        someSourceAnswered = true;

        // Every event is mapped before any is filtered, so an event without identity fails the
        // query even when it lies outside the interval.
        QList<MeetingOccurrence> mapped;
        mapped.reserve(meetings->size());
        for (const RemoteMeetingOccurrence& remote : *meetings)
            mapped.append(makeMeetingOccurrence(remote, account));
        // A backend widens its query window and answers by provider identifiers: keep what
        // overlaps the interval and lies in a requested calendar.
        for (MeetingOccurrence& occurrence : mapped) {
            if (occurrence.startDate < interval.end && occurrence.endDate > interval.start
                && (!calendarIdentifiers || calendarIdentifiers->contains(occurrence.calendar.identifier)))
                collected.append(std::move(occurrence));
        }
    }

    apply(outcomes);

    if (!someSourceAnswered && !failures.isEmpty())
        std::rethrow_exception(failures.first().underlyingError);
    if (outcomes.isEmpty() && !fullAccess && !calendarIdentifiers)
        throw CalendarRepositoryError::accessNotGranted(state);

    // The first occurrence of an identity wins: the local source's before any account's, an
    // earlier account's before a later one's.
    QList<MeetingOccurrence> result;
    QSet<MeetingIdentity> seen;
    for (MeetingOccurrence& occurrence : collected) {
        if (seen.contains(occurrence.identity))
            continue;
        seen.insert(occurrence.identity);
        result.append(std::move(occurrence));
    }
    std::stable_sort(result.begin(), result.end(), areOccurrencesInOrder);
    co_return result;
}

// --- Change stream ---

namespace {

// What one merged stream shares between its two children and the output's termination handler.
struct ChangeMerge {
    ChangeStream::Continuation output;
    bool cancelled = false;
    int running = 2;
    // The input streams being read right now; stopping the merge cancels them, which also wakes
    // the children waiting on them.
    std::vector<ChangeStream*> reading;

    void cancel()
    {
        cancelled = true;
        for (ChangeStream* stream : std::exchange(reading, {}))
            stream->cancel();
    }

    void childEnded()
    {
        if (--running == 0)
            output.finish();
    }
};

QCoro::Task<void> forwardNotices(ChangeStream input, std::shared_ptr<ChangeMerge> merge)
{
    if (!merge->cancelled) {
        merge->reading.push_back(&input);
        while (true) {
            const std::optional<ChangeNotice> notice = co_await input.next();
            if (!notice || merge->cancelled)
                break;
            merge->output.yield(*notice);
        }
        std::erase(merge->reading, &input);
    }
    // Leaving drops the input stream, which lets its source stop watching.
    merge->childEnded();
}

QCoro::Task<void> forwardLocalChanges(std::shared_ptr<CalendarProviding> source, std::shared_ptr<ChangeMerge> merge)
{
    co_await forwardNotices(co_await source->changes(), merge);
}

QCoro::Task<void> forwardRemoteChanges(std::shared_ptr<RemoteCalendarBackendProviding> source,
                                       std::shared_ptr<ChangeMerge> merge)
{
    co_await forwardNotices(co_await source->changes(), merge);
}

} // namespace

QCoro::Task<ChangeStream> CompositeCalendarRepository::changes()
{
    auto [stream, continuation] = ChangeStream::make();
    auto merge = std::make_shared<ChangeMerge>();
    merge->output = continuation;
    std::weak_ptr<ChangeMerge> weakMerge = merge;
    continuation.setOnTermination([weakMerge] {
        if (const auto self = weakMerge.lock())
            self->cancel();
    });
    // The children run on their own, side by side; the stream is handed out before either has
    // its input, and nothing here waits for them.
    forwardLocalChanges(m_localProvider, merge);
    forwardRemoteChanges(m_remoteBackends, std::move(merge));
    co_return std::move(stream);
}

} // namespace quorvane
