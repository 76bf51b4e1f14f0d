#include "calendar/CompositeCalendarRepository.h"

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarSelectionResolution.h"
#include "calendar/CompositeKeptAnswers.h"
#include "records/CallAnswer.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

#include <algorithm>
#include <optional>
#include <utility>

// The saved calendar selections and the stored records, followed onto the calendars present.

namespace quorvane {

namespace {

// What the catalogs just loaded say about a remote calendar identifier.
struct RemoteCalendarMatch {
    // The identifier's account has no catalog among them, so it cannot be checked now.
    bool accountUnavailable = false;
    // The calendar it names; empty when it names none (it does not decode, its account is of
    // another provider, or the account does not list the calendar).
    std::optional<CalendarDescriptor> calendar;
};

using CatalogsByAccount = QHash<QUuid, const CompositeCalendarRepository::RemoteCatalog*>;

CatalogsByAccount catalogsByAccount(const QList<CompositeCalendarRepository::RemoteCatalog>& catalogs)
{
    CatalogsByAccount byAccount;
    for (const auto& catalog : catalogs)
        byAccount.insert(catalog.account.id, &catalog);
    return byAccount;
}

RemoteCalendarMatch matchRemoteCalendar(const QString& calendarIdentifier, const CatalogsByAccount& catalogs)
{
    const auto decoded = RemoteCalendarIdentityNamespace::decode(calendarIdentifier);
    if (!decoded)
        return {};
    const CompositeCalendarRepository::RemoteCatalog* catalog = catalogs.value(decoded->accountID);
    if (!catalog)
        return {.accountUnavailable = true, .calendar = std::nullopt};
    if (catalog->account.provider != decoded->provider)
        return {};
    return {.accountUnavailable = false, .calendar = catalog->calendar(decoded->providerCalendarIdentifier)};
}

// What the accounts named by a selection contributed to the catalogs just loaded.
struct ReferencedAccounts {
    // At least one of them was read.
    bool anyCatalogLoaded = false;
    // Those that could not be read, in backend order.
    QList<CompositeCalendarRepository::SourceOperationFailure> failures;
};

// Only the accounts that the selection names can fail it.
ReferencedAccounts referencedAccounts(const QList<CalendarSelectionRecord>& saved,
                                      const CompositeCalendarRepository::RemoteCatalogLoad& load)
{
    QSet<QUuid> referenced;
    for (const CalendarSelectionRecord& selection : saved) {
        if (const auto decoded = RemoteCalendarIdentityNamespace::decode(selection.calendarIdentifier))
            referenced.insert(decoded->accountID);
    }
    ReferencedAccounts accounts;
    for (const auto& catalog : load.catalogs)
        accounts.anyCatalogLoaded = accounts.anyCatalogLoaded || referenced.contains(catalog.account.id);
    for (const auto& failure : load.failures) {
        if (failure.accountID && referenced.contains(*failure.accountID))
            accounts.failures.append(failure);
    }
    return accounts;
}

using Outcome = CompositeCalendarRepository::SourceOperationOutcome;
using Failure = CompositeCalendarRepository::SourceOperationFailure;
using RemoteCatalogLoad = CompositeCalendarRepository::RemoteCatalogLoad;

QString localHealthIdentifier()
{
    return CalendarSourceHealthIssue::Source::local().id();
}

// --- Selection resolution ---

// Where the saved selections stand while they are resolved.
struct SelectionProgress {
    explicit SelectionProgress(qsizetype count) : slots(count) {}

    // For each saved selection, its record once resolved (or kept for later).
    QList<std::optional<CalendarSelectionRecord>> slots;
    QSet<QString> chosen;
    QList<CalendarReconciliationIssue> issues;
    // The failures of the sources the selection names, the local source first.
    QList<Failure> failures;
    bool localAnswered = false;
};

// The local source resolves its own selections. Answers its outcome; none when it has none to
// resolve. When it fails, its selections are kept unchanged and stay chosen: the meetings are
// still asked of it, so that a source that fails on is named failed with the meetings and the
// scheduler keeps what it last gave, rather than dropping them as deselected.
QCoro::Task<std::optional<Outcome>> resolveLocalSelections(CalendarProviding& localProvider,
                                                           const QList<CalendarSelectionRecord>& saved,
                                                           SelectionProgress& progress)
{
    QList<qsizetype> localPositions;
    QList<CalendarSelectionRecord> localSelections;
    for (qsizetype position = 0; position < saved.size(); ++position) {
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(saved[position].calendarIdentifier)) {
            localPositions.append(position);
            localSelections.append(saved[position]);
        }
    }
    if (localSelections.isEmpty())
        co_return std::nullopt;

    const auto answer = co_await answerOf([&] { return localProvider.resolveCalendarSelections(localSelections); });
    if (!answer.value) {
        Failure failure(answer.error);
        progress.failures.append(failure);
        for (const qsizetype position : localPositions) {
            progress.slots[position] = saved[position];
            progress.chosen.insert(saved[position].calendarIdentifier);
        }
        co_return Outcome::failed(std::move(failure));
    }
    const CalendarSelectionResolution& local = *answer.value;
    progress.localAnswered = true;
    progress.issues = local.issues;
    if (progress.issues.isEmpty() && local.updatedSelections) {
        const QList<CalendarSelectionRecord>& updated = *local.updatedSelections;
        for (qsizetype k = 0; k < localPositions.size() && k < updated.size(); ++k)
            progress.slots[localPositions[k]] = updated[k];
        if (local.selectedCalendarIdentifiers)
            progress.chosen.unite(*local.selectedCalendarIdentifiers);
    }
    co_return Outcome::succeeded(localHealthIdentifier());
}

// Whether the account a remote selection names failed to load its calendars just now.
bool accountFailed(const CalendarSelectionRecord& selection, const RemoteCatalogLoad& load)
{
    const auto decoded = RemoteCalendarIdentityNamespace::decode(selection.calendarIdentifier);
    return decoded && std::any_of(load.failures.cbegin(), load.failures.cend(), [&](const Failure& failure) {
               return failure.accountID == decoded->accountID;
           });
}

// The remote selections against the catalogs just loaded; asks no source.
void resolveRemoteSelections(const QList<CalendarSelectionRecord>& saved, const RemoteCatalogLoad& load,
                             SelectionProgress& progress)
{
    const CatalogsByAccount catalogs = catalogsByAccount(load.catalogs);
    QSet<QString> resolvedRemoteIdentifiers;
    for (qsizetype position = 0; position < saved.size(); ++position) {
        const CalendarSelectionRecord& selection = saved[position];
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(selection.calendarIdentifier))
            continue;
        const RemoteCalendarMatch match = matchRemoteCalendar(selection.calendarIdentifier, catalogs);
        if (match.accountUnavailable) {
            // The account cannot be checked now: keep the selection for later. One that failed
            // just now stays chosen, as the local source's selections do.
            progress.slots[position] = selection;
            if (accountFailed(selection, load))
                progress.chosen.insert(selection.calendarIdentifier);
            continue;
        }
        if (!match.calendar) {
            progress.issues.append(CalendarReconciliationIssue(selection, CalendarReconciliationReason::noMatch));
            continue;
        }
        const CalendarDescriptor& calendar = *match.calendar;
        if (resolvedRemoteIdentifiers.contains(calendar.identifier)) {
            progress.issues.append(CalendarReconciliationIssue(
                selection, CalendarReconciliationReason::conflictingSelection, {calendar.identifier}));
            continue;
        }
        resolvedRemoteIdentifiers.insert(calendar.identifier);
        progress.chosen.insert(calendar.identifier);
        progress.slots[position] = CalendarSelectionRecord::forCalendar(calendar);
    }
}

// With issues, nothing is chosen and the saved selections stand; otherwise each selection is
// replaced by its resolved record.
CalendarSelectionResolution resolvedSelections(const QList<CalendarSelectionRecord>& saved,
                                               const SelectionProgress& progress)
{
    if (!progress.issues.isEmpty())
        return CalendarSelectionResolution(std::nullopt, saved, progress.issues);
    QList<CalendarSelectionRecord> updated;
    updated.reserve(saved.size());
    for (qsizetype position = 0; position < saved.size(); ++position)
        updated.append(progress.slots[position].value_or(saved[position]));
    return CalendarSelectionResolution(progress.chosen, updated, {});
}

// --- Reconciliation ---

// The migrations and issues found so far.
struct ReconciliationProgress {
    QList<CalendarIdentityMigration> migrations;
    QList<CalendarReconciliationIssue> issues;
    QSet<MeetingIdentity> migratedOriginals;
};

// The local source reconciles the records of its own calendars. Answers its outcome; none when
// it has no records to reconcile.
QCoro::Task<std::optional<Outcome>> reconcileLocalRecords(CalendarProviding& localProvider,
                                                          const QList<CalendarReconciliationRecord>& records,
                                                          ReconciliationProgress& progress)
{
    QList<CalendarReconciliationRecord> localRecords;
    for (const CalendarReconciliationRecord& record : records) {
        const std::optional<MeetingIdentity> identity = record.identity();
        if (identity && !RemoteCalendarIdentityNamespace::isRemoteIdentifier(identity->calendarIdentifier))
            localRecords.append(record);
    }
    if (localRecords.isEmpty())
        co_return std::nullopt;

    const auto answer = co_await answerOf([&] { return localProvider.reconcile(localRecords); });
    // When it fails, the local records yield nothing this time; the failure shows as the local
    // issue.
    if (!answer.value)
        co_return Outcome::failed(Failure(answer.error));
    progress.migrations = answer.value->migrations;
    for (const CalendarIdentityMigration& migration : progress.migrations)
        progress.migratedOriginals.insert(migration.originalIdentity);
    progress.issues = answer.value->issues;
    co_return Outcome::succeeded(localHealthIdentifier());
}

// The records of connected accounts against the catalogs just loaded; asks no source.
void reconcileRemoteRecords(const QList<CalendarReconciliationRecord>& records, const RemoteCatalogLoad& load,
                            ReconciliationProgress& progress)
{
    const CatalogsByAccount catalogs = catalogsByAccount(load.catalogs);
    for (const CalendarReconciliationRecord& record : records) {
        const std::optional<MeetingIdentity> identity = record.identity();
        if (!identity || !RemoteCalendarIdentityNamespace::isRemoteIdentifier(identity->calendarIdentifier))
            continue;
        const RemoteCalendarMatch match = matchRemoteCalendar(identity->calendarIdentifier, catalogs);
        // An account that cannot be read now never produces issues that could lead the user to
        // discard its data.
        if (match.accountUnavailable)
            continue;
        if (!match.calendar) {
            progress.issues.append(CalendarReconciliationIssue(record, CalendarReconciliationReason::noMatch));
            continue;
        }
        const CalendarDescriptor& calendar = *match.calendar;
        if (!identity->sourceIdentifier.isEmpty()
            && !text::equivalent(identity->sourceIdentifier, calendar.sourceIdentifier)) {
            progress.issues.append(CalendarReconciliationIssue(record, CalendarReconciliationReason::noMatch));
            continue;
        }
        MeetingIdentity current(calendar.sourceIdentifier, calendar.identifier, identity->seriesIdentifier,
                                identity->occurrenceStart, identity->scheduledStart, calendar.fingerprint(), false);
        if (current == *identity || progress.migratedOriginals.contains(*identity))
            continue;
        progress.migratedOriginals.insert(*identity);
        progress.migrations.append(CalendarIdentityMigration(*identity, std::move(current)));
    }
}

} // namespace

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

    SelectionProgress progress(saved.size());
    QList<SourceOperationOutcome> outcomes = load.outcomes;
    if (state == CalendarAuthorizationState::fullAccess) {
        if (auto outcome = co_await resolveLocalSelections(*m_localProvider, saved, progress))
            outcomes.append(std::move(*outcome));
    }
    const ReferencedAccounts accounts = referencedAccounts(saved, load);
    progress.failures.append(accounts.failures);

    apply(outcomes);

    if (!progress.localAnswered && !accounts.anyCatalogLoaded && !progress.failures.isEmpty())
        std::rethrow_exception(progress.failures.first().underlyingError);
    resolveRemoteSelections(saved, load, progress);
    co_return resolvedSelections(saved, progress);
}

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

    ReconciliationProgress progress;
    QList<SourceOperationOutcome> outcomes = load.outcomes;
    if (state == CalendarAuthorizationState::fullAccess) {
        if (auto outcome = co_await reconcileLocalRecords(*m_localProvider, records, progress))
            outcomes.append(std::move(*outcome));
    }

    apply(outcomes);

    reconcileRemoteRecords(records, load, progress);
    // The answers kept for a failing source's sake carry the identities from before the change:
    // once a calendar's identity moved they are not lent on, and every source is asked afresh.
    if (!progress.migrations.isEmpty())
        m_kept->forgetAll();
    co_return CalendarPersistentIdentityResolution(progress.migrations, progress.issues);
}

} // namespace quorvane
