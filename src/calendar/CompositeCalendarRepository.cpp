#include "calendar/CompositeCalendarRepository.h"

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolution.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "records/CallAnswer.h"
#include "records/ErrorDescription.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_set>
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

// --- Kept answers ---

// What the sources last answered, kept only while some source fails: the calls that come soon
// after a failure for the failing source's sake take the others' answers from here. A source's
// mark moves with each of its change notices; an answer is kept with the mark read before the
// source was asked, so a change announced while the answer was on its way makes it void too.
struct CompositeCalendarRepository::KeptAnswers {
    struct Occurrences {
        quint64 mark = 0;
        DateInterval interval;
        // The calendars asked of the source (absent: all).
        std::optional<QSet<QString>> calendars;
        QList<MeetingOccurrence> occurrences;
    };
    struct Catalog {
        quint64 mark = 0;
        // The start of the latest queried interval when it was kept.
        Date keptAt;
        QList<RemoteCalendarGroup> groups;
    };

    quint64 localMark = 0;
    quint64 remoteMark = 0;
    // The sources (by health identifier) that failed in the latest occurrence query. While
    // there are any, answers are kept and used; once there are none, every call asks everyone.
    QSet<QString> failing;
    std::optional<Date> latestQueryStart;
    // Calendar-list loads since the latest occurrence query. A pass makes at most two (the
    // selection and the reconciliation) before its query; once the queries stop coming, the
    // lists kept are not lent on without end.
    int catalogLoadsSinceQuery = 0;
    static constexpr int catalogLoadsPerQuery = 4;
    std::optional<Occurrences> local;
    QHash<QUuid, Occurrences> accounts;
    QHash<QUuid, Catalog> catalogs;

    bool isHolding() const { return !failing.isEmpty(); }

    // Every answer kept so far is void: the changes since may not have been heard.
    void forgetAll()
    {
        ++localMark;
        ++remoteMark;
    }

    // The kept occurrences of a source that can answer this query in its place: none changed
    // since, the same calendars, and an interval at most the maximum age behind this one.
    static const Occurrences* usable(const Occurrences* kept, quint64 mark, const DateInterval& interval,
                                     const std::optional<QSet<QString>>& calendars)
    {
        const double maximumAge = static_cast<double>(keptAnswerMaximumAge.count());
        if (!kept || kept->mark != mark || kept->calendars != calendars)
            return nullptr;
        const double behind = interval.start.timeIntervalSince(kept->interval.start);
        if (behind < 0 || behind > maximumAge || interval.end.timeIntervalSince(kept->interval.end) > maximumAge)
            return nullptr;
        return kept;
    }

    const Catalog* usableCatalog(const QUuid& accountID) const
    {
        const auto found = catalogs.constFind(accountID);
        if (found == catalogs.cend() || found->mark != remoteMark || !latestQueryStart
            || catalogLoadsSinceQuery > catalogLoadsPerQuery)
            return nullptr;
        const double age = latestQueryStart->timeIntervalSince(found->keptAt);
        return age >= 0 && age <= static_cast<double>(keptAnswerMaximumAge.count()) ? &*found : nullptr;
    }

    // A source's answer in an occurrence query: where it lies in the collected list.
    struct FreshAnswer {
        // Absent for the local source.
        std::optional<QUuid> accountID;
        quint64 mark = 0;
        std::optional<QSet<QString>> calendars;
        qsizetype from = 0;
        qsizetype count = 0;
    };

    // After an occurrence query: notes which sources failed in it and, while any did, keeps
    // the fresh answers of the others; once none did, forgets every kept answer. (Nothing is
    // copied unless something is kept.)
    void noteQuery(const DateInterval& interval, const QList<SourceOperationFailure>& failures,
                   const QSet<QUuid>& loadedAccounts, const QList<FreshAnswer>& answers,
                   const QList<MeetingOccurrence>& collected)
    {
        latestQueryStart = interval.start;
        catalogLoadsSinceQuery = 0;
        failing.clear();
        for (const SourceOperationFailure& failure : failures)
            failing.insert(failure.issue.id());
        if (failing.isEmpty()) {
            // Everyone answered: nothing is kept, and the next call asks everyone again.
            local.reset();
            accounts.clear();
            catalogs.clear();
            return;
        }
        if (failing.contains(localHealthIdentifier()))
            local.reset();
        for (const FreshAnswer& answer : answers) {
            Occurrences kept{answer.mark, interval, answer.calendars, collected.mid(answer.from, answer.count)};
            if (answer.accountID)
                accounts.insert(*answer.accountID, std::move(kept));
            else
                local = std::move(kept);
        }
        accounts.removeIf([&](const QHash<QUuid, Occurrences>::iterator& entry) {
            return !loadedAccounts.contains(entry.key());
        });
        catalogs.removeIf([&](const QHash<QUuid, Catalog>::iterator& entry) {
            return !loadedAccounts.contains(entry.key());
        });
        for (const SourceOperationFailure& failure : failures) {
            if (failure.accountID) {
                accounts.remove(*failure.accountID);
                catalogs.remove(*failure.accountID);
            }
        }
    }

    // A kept answer's occurrences that lie in the interval.
    static QList<MeetingOccurrence> within(const Occurrences& kept, const DateInterval& interval)
    {
        QList<MeetingOccurrence> found;
        for (const MeetingOccurrence& occurrence : kept.occurrences) {
            if (occurrence.startDate < interval.end && occurrence.endDate > interval.start)
                found.append(occurrence);
        }
        return found;
    }
};

namespace {

// The input's notices, each told to `heard` as it arrives (before anyone reads it), then passed
// on. When the reader stops, the input is let go.
QCoro::Task<void> relayNotices(std::shared_ptr<ChangeStream> input, ChangeStream::Continuation output,
                               std::function<void()> heard)
{
    while (true) {
        const std::optional<ChangeNotice> notice = co_await input->next();
        if (!notice || output.isTerminated())
            break;
        heard();
        output.yield(*notice);
    }
    output.finish();
}

QCoro::Task<ChangeStream> noticing(QCoro::Task<ChangeStream> pending, std::function<void()> heard)
{
    auto input = std::make_shared<ChangeStream>(co_await std::move(pending));
    auto [output, continuation] = ChangeStream::make();
    const std::weak_ptr<ChangeStream> weakInput = input;
    continuation.setOnTermination([weakInput] {
        if (const auto stopped = weakInput.lock())
            stopped->cancel();
    });
    relayNotices(std::move(input), continuation, std::move(heard));
    co_return std::move(output);
}

} // namespace

// --- Construction, access and health ---

CompositeCalendarRepository::CompositeCalendarRepository(std::shared_ptr<CalendarProviding> localProvider,
                                                         std::shared_ptr<RemoteCalendarBackendProviding> remoteBackends)
    : m_localProvider(std::move(localProvider)), m_remoteBackends(std::move(remoteBackends)),
      m_kept(std::make_shared<KeptAnswers>())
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
    ++m_kept->catalogLoadsSinceQuery;
    for (const auto& backend : backends) {
        const RemoteCalendarAccountMetadata account = backend->account();
        // While another source fails, an account that answered lends its last calendar list.
        const KeptAnswers::Catalog* kept = m_kept->isHolding() && !m_kept->failing.contains(healthIdentifier(account))
            ? m_kept->usableCatalog(account.id)
            : nullptr;
        if (kept) {
            load.catalogs.append(makeRemoteCatalog(account, kept->groups));
            load.outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
            continue;
        }
        const quint64 mark = m_kept->remoteMark;
        const auto groups = co_await answerOf([&] { return backend->calendarGroups(); });
        if (groups.value) {
            // A contradictory catalog fails the whole load: nothing gathered so far is kept.
            load.catalogs.append(makeRemoteCatalog(account, *groups.value));
            load.outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
            if (m_kept->isHolding() && m_kept->latestQueryStart)
                m_kept->catalogs.insert(account.id, {mark, *m_kept->latestQueryStart, *groups.value});
        } else {
            m_kept->catalogs.remove(account.id);
            SourceOperationFailure failure(account, groups.error);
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

} // namespace

// --- Selection resolution ---

// Where the saved selections stand while they are resolved.
struct CompositeCalendarRepository::SelectionProgress {
    explicit SelectionProgress(qsizetype count) : slots(count) {}

    // For each saved selection, its record once resolved (or kept for later).
    QList<std::optional<CalendarSelectionRecord>> slots;
    QSet<QString> chosen;
    QList<CalendarReconciliationIssue> issues;
    // The failures of the sources the selection names, the local source first.
    QList<SourceOperationFailure> failures;
    bool localAnswered = false;
};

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
        if (auto outcome = co_await resolveLocalSelections(saved, progress))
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

// The local source resolves its own selections. Answers its outcome; none when it has none to
// resolve. When it fails, its selections are kept unchanged.
QCoro::Task<std::optional<CompositeCalendarRepository::SourceOperationOutcome>>
CompositeCalendarRepository::resolveLocalSelections(const QList<CalendarSelectionRecord>& saved,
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

    const auto answer = co_await answerOf([&] { return m_localProvider->resolveCalendarSelections(localSelections); });
    if (!answer.value) {
        SourceOperationFailure failure(answer.error);
        progress.failures.append(failure);
        for (const qsizetype position : localPositions)
            progress.slots[position] = saved[position];
        co_return SourceOperationOutcome::failed(std::move(failure));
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
    co_return SourceOperationOutcome::succeeded(localHealthIdentifier());
}

// The remote selections against the catalogs just loaded; asks no source.
void CompositeCalendarRepository::resolveRemoteSelections(const QList<CalendarSelectionRecord>& saved,
                                                          const RemoteCatalogLoad& load, SelectionProgress& progress)
{
    const CatalogsByAccount catalogs = catalogsByAccount(load.catalogs);
    QSet<QString> resolvedRemoteIdentifiers;
    for (qsizetype position = 0; position < saved.size(); ++position) {
        const CalendarSelectionRecord& selection = saved[position];
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(selection.calendarIdentifier))
            continue;
        const RemoteCalendarMatch match = matchRemoteCalendar(selection.calendarIdentifier, catalogs);
        if (match.accountUnavailable) {
            // The account cannot be checked now: keep the selection for later.
            progress.slots[position] = selection;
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
CalendarSelectionResolution CompositeCalendarRepository::resolvedSelections(const QList<CalendarSelectionRecord>& saved,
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
struct CompositeCalendarRepository::ReconciliationProgress {
    QList<CalendarIdentityMigration> migrations;
    QList<CalendarReconciliationIssue> issues;
    QSet<MeetingIdentity> migratedOriginals;
};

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
        if (auto outcome = co_await reconcileLocalRecords(records, progress))
            outcomes.append(std::move(*outcome));
    }

    apply(outcomes);

    reconcileRemoteRecords(records, load, progress);
    co_return CalendarPersistentIdentityResolution(progress.migrations, progress.issues);
}

// The local source reconciles the records of its own calendars. Answers its outcome; none when
// it has no records to reconcile.
QCoro::Task<std::optional<CompositeCalendarRepository::SourceOperationOutcome>>
CompositeCalendarRepository::reconcileLocalRecords(const QList<CalendarReconciliationRecord>& records,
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

    const auto answer = co_await answerOf([&] { return m_localProvider->reconcile(localRecords); });
    // When it fails, the local records yield nothing this time; the failure shows as the local
    // issue.
    if (!answer.value)
        co_return SourceOperationOutcome::failed(SourceOperationFailure(answer.error));
    progress.migrations = answer.value->migrations;
    for (const CalendarIdentityMigration& migration : progress.migrations)
        progress.migratedOriginals.insert(migration.originalIdentity);
    progress.issues = answer.value->issues;
    co_return SourceOperationOutcome::succeeded(localHealthIdentifier());
}

// The records of connected accounts against the catalogs just loaded; asks no source.
void CompositeCalendarRepository::reconcileRemoteRecords(const QList<CalendarReconciliationRecord>& records,
                                                         const RemoteCatalogLoad& load, ReconciliationProgress& progress)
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

namespace {

// Which requested identifiers belong to which source. Identifiers with the remote prefix that
// do not decode belong to none and are ignored; so are those naming an account not loaded.
struct RequestedCalendars {
    std::optional<QSet<QString>> local;
    QList<DecodedRemoteCalendarIdentifier> remote;
};

RequestedCalendars requestedCalendarsBySource(const std::optional<QSet<QString>>& calendarIdentifiers)
{
    RequestedCalendars requested;
    if (!calendarIdentifiers)
        return requested;
    requested.local.emplace();
    for (const QString& identifier : *calendarIdentifiers) {
        if (!RemoteCalendarIdentityNamespace::isRemoteIdentifier(identifier))
            requested.local->insert(identifier);
        else if (const auto decoded = RemoteCalendarIdentityNamespace::decode(identifier))
            requested.remote.append(*decoded);
    }
    return requested;
}

// The provider's identifiers of the account's requested calendars; every calendar when the
// request names no calendars.
std::optional<QSet<QString>> requestedProviderIdentifiers(const RemoteCalendarAccountMetadata& account,
                                                          const RequestedCalendars& requested, bool namesCalendars)
{
    if (!namesCalendars)
        return std::nullopt;
    QSet<QString> identifiers;
    for (const DecodedRemoteCalendarIdentifier& decoded : requested.remote) {
        if (decoded.provider == account.provider && decoded.accountID == account.id)
            identifiers.insert(decoded.providerCalendarIdentifier);
    }
    return identifiers;
}

// The first occurrence of an identity wins: the local source's before any account's, an
// earlier account's before a later one's.
QList<MeetingOccurrence> firstOfEachIdentity(QList<MeetingOccurrence> collected)
{
    // The occurrences kept move to the front of the list, where they stay; the set points at
    // their identities there rather than copying them.
    struct IdentityHash {
        size_t operator()(const MeetingIdentity* identity) const { return qHash(*identity); }
    };
    struct SameIdentity {
        bool operator()(const MeetingIdentity* a, const MeetingIdentity* b) const { return *a == *b; }
    };
    std::unordered_set<const MeetingIdentity*, IdentityHash, SameIdentity> seen;
    seen.reserve(static_cast<size_t>(collected.size()));
    MeetingOccurrence* const items = collected.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < collected.size(); ++i) {
        if (seen.contains(&items[i].identity))
            continue;
        if (kept != i)
            items[kept] = std::move(items[i]);
        seen.insert(&items[kept].identity);
        ++kept;
    }
    collected.resize(kept);
    return collected;
}

} // namespace

QList<MeetingOccurrence> CompositeCalendarRepository::remoteOccurrencesWithin(
    const QList<RemoteMeetingOccurrence>& meetings, const RemoteCalendarAccountMetadata& account, DateInterval interval,
    const std::optional<QSet<QString>>& calendarIdentifiers)
{
    // Every event is mapped before any is filtered, so an event without identity fails the
    // query even when it lies outside the interval.
    QList<MeetingOccurrence> mapped;
    mapped.reserve(meetings.size());
    for (const RemoteMeetingOccurrence& remote : meetings)
        mapped.append(makeMeetingOccurrence(remote, account));
    // A backend widens its query window and answers by provider identifiers: keep what
    // overlaps the interval and lies in a requested calendar.
    QList<MeetingOccurrence> within;
    for (MeetingOccurrence& occurrence : mapped) {
        if (occurrence.startDate < interval.end && occurrence.endDate > interval.start
            && (!calendarIdentifiers || calendarIdentifiers->contains(occurrence.calendar.identifier)))
            within.append(std::move(occurrence));
    }
    return within;
}

QCoro::Task<QList<MeetingOccurrence>>
CompositeCalendarRepository::occurrences(DateInterval interval, std::optional<QSet<QString>> calendarIdentifiers)
{
    OccurrenceFetch fetch =
        co_await fetchOccurrences(interval, std::move(calendarIdentifiers), OccurrenceFreshness::askEverySource);
    co_return std::move(fetch.occurrences);
}

QCoro::Task<OccurrenceFetch>
CompositeCalendarRepository::fetchOccurrences(DateInterval interval, std::optional<QSet<QString>> calendarIdentifiers,
                                              OccurrenceFreshness freshness)
{
    requireValidOccurrenceInterval(interval);
    if (calendarIdentifiers && calendarIdentifiers->isEmpty())
        co_return OccurrenceFetch();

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

    const RequestedCalendars requested = requestedCalendarsBySource(calendarIdentifiers);
    QList<MeetingOccurrence> collected;
    QList<SourceOperationOutcome> outcomes;
    QList<SourceOperationFailure> failures;
    bool someSourceAnswered = false;
    const auto recordFailure = [&](SourceOperationFailure failure) {
        failures.append(failure);
        outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
    };
    // While a source fails, the others answer from what they last said (see the class), when
    // the caller allows it.
    const bool holding = m_kept->isHolding() && freshness == OccurrenceFreshness::mayRecallRecentAnswers;
    QSet<QString> recalled;
    QList<KeptAnswers::FreshAnswer> freshAnswers;

    if (!fullAccess) {
        removeLocalSourceHealthIssue();
    } else if (!requested.local || !requested.local->isEmpty()) {
        const KeptAnswers::Occurrences* kept = holding
            ? KeptAnswers::usable(m_kept->local ? &*m_kept->local : nullptr, m_kept->localMark, interval,
                                  requested.local)
            : nullptr;
        if (kept) {
            collected = KeptAnswers::within(*kept, interval);
            outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
            recalled.insert(localHealthIdentifier());
            someSourceAnswered = true;
        } else {
            const quint64 mark = m_kept->localMark;
            // The local source applies the interval and the calendars itself.
            auto local = co_await answerOf([&] { return m_localProvider->occurrences(interval, requested.local); });
            if (local.value) {
                collected = std::move(*local.value);
                freshAnswers.append({std::nullopt, mark, requested.local, 0, collected.size()});
                outcomes.append(SourceOperationOutcome::succeeded(localHealthIdentifier()));
                someSourceAnswered = true;
            } else {
                recordFailure(SourceOperationFailure(local.error));
            }
        }
    }

    for (qsizetype index = 0; index < backends.size(); ++index) {
        const RemoteCalendarAccountMetadata& account = accounts[index];
        const std::optional<QSet<QString>> providerIdentifiers =
            requestedProviderIdentifiers(account, requested, calendarIdentifiers.has_value());
        if (providerIdentifiers && providerIdentifiers->isEmpty())
            continue;
        const auto keptAccount = m_kept->accounts.constFind(account.id);
        const KeptAnswers::Occurrences* kept = holding && keptAccount != m_kept->accounts.cend()
            ? KeptAnswers::usable(&*keptAccount, m_kept->remoteMark, interval, calendarIdentifiers)
            : nullptr;
        if (kept) {
            outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
            recalled.insert(healthIdentifier(account));
            someSourceAnswered = true;
            collected.append(KeptAnswers::within(*kept, interval));
            continue;
        }
        const quint64 mark = m_kept->remoteMark;
        const auto meetings =
            co_await answerOf([&] { return backends[index]->meetings(interval, providerIdentifiers); });
        if (!meetings.value) {
            recordFailure(SourceOperationFailure(account, meetings.error));
            continue;
        }
        outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
        someSourceAnswered = true;
        const qsizetype from = collected.size();
        collected.append(remoteOccurrencesWithin(*meetings.value, account, interval, calendarIdentifiers));
        freshAnswers.append({account.id, mark, calendarIdentifiers, from, collected.size() - from});
    }

    apply(outcomes);
    m_kept->noteQuery(interval, failures, accountIDs, freshAnswers, collected);

    if (!someSourceAnswered && !failures.isEmpty())
        std::rethrow_exception(failures.first().underlyingError);
    if (outcomes.isEmpty() && !fullAccess && !calendarIdentifiers)
        throw CalendarRepositoryError::accessNotGranted(state);

    OccurrenceFetch fetch{firstOfEachIdentity(std::move(collected)), {}, std::move(recalled)};
    MeetingOccurrence::sortByStart(fetch.occurrences);
    // Told with the answer itself: the health map is shared, and another call may change it
    // before the caller could read it.
    for (const SourceOperationFailure& failure : failures)
        fetch.failedSources.insert(failure.issue.source.id());
    co_return fetch;
}

// --- Change stream ---

QCoro::Task<ChangeStream> CompositeCalendarRepository::changes()
{
    // Both sources are asked at once; the merged stream is handed out before either has
    // answered, and nothing here waits for them.
    // Each notice makes void what its source last answered before it is passed on. Answers
    // kept before this stream existed may predate changes nobody heard of.
    m_kept->forgetAll();
    const std::shared_ptr<KeptAnswers> kept = m_kept;
    std::vector<QCoro::Task<ChangeStream>> sources;
    sources.push_back(noticing(m_localProvider->changes(), [kept] { ++kept->localMark; }));
    sources.push_back(noticing(m_remoteBackends->changes(), [kept] { ++kept->remoteMark; }));
    co_return ChangeStream::mergePending(std::move(sources));
}

} // namespace quorvane
