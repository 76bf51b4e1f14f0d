/*
 * Combines the desktop calendar source and every connected remote account into one calendar list,
 * one occurrence query and one change stream. Each call asks the local source only when it has
 * full access, then asks each remote backend in turn. It collects a success or a failure per
 * source and applies them together to the health map, which is keyed by source id. A call throws
 * only when no source answered and at least one failed. The shared KeptAnswers object lets sources
 * reuse recent answers while another source fails; each stored answer carries the mark read before
 * asking, and change notices bump those marks.
 */
#include "calendar/CompositeCalendarRepository.h"

#include "calendar/CalendarRepositoryError.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "calendar/CompositeKeptAnswers.h"
#include "records/ErrorDescription.h"
#include "records/NoticeRelay.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

namespace quorvane {

namespace {

QString localHealthIdentifier()
{
    return CalendarSourceHealthIssue::Source::local().id();
}

// Only a coordinator error of kind reauthenticationRequired asks for a new sign-in. A null pointer
// or any other exception type gives false.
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
    // A result of zero for canonically equivalent titles sends the display orders on to their
    // identifier tie-break.
    return text::plainCompare(a, b) != 0;
}

} // namespace

// --- Records ---

CompositeCalendarRepository::SourceOperationFailure::SourceOperationFailure(
    const RemoteCalendarAccountMetadata& account, std::exception_ptr error)
    : accountID(account.id),
      issue(CalendarSourceHealthIssue::Source::remote(account.provider, account.id),
            providerDisplayName(account.provider) + QStringLiteral(" \u2014 ") + account.displayLabel(),
            localizedDescription(error), requiresReauthentication(error)),
      underlyingError(std::move(error))
{
}

// A local failure never asks for reauthentication and leaves accountID at its default.
CompositeCalendarRepository::SourceOperationFailure::SourceOperationFailure(std::exception_ptr localError)
    : issue(CalendarSourceHealthIssue::Source::local(), localSourceDisplayName(), localizedDescription(localError),
            false),
      underlyingError(std::move(localError))
{
}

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

// The list is sorted on every call because the hash gives no stable order.
QCoro::Task<QList<CalendarSourceHealthIssue>> CompositeCalendarRepository::sourceHealthIssues()
{
    co_return sortedSourceHealthIssues();
}

QList<CalendarSourceHealthIssue> CompositeCalendarRepository::sortedSourceHealthIssues() const
{
    QList<CalendarSourceHealthIssue> issues = m_sourceHealthIssuesByID.values();
    // Ids are unique keys in the map, so any two issues compare strictly by plainLess of their
    // ids.
    std::stable_sort(issues.begin(), issues.end(), areSourceHealthIssuesInOrder);
    return issues;
}

void CompositeCalendarRepository::removeLocalSourceHealthIssue()
{
    m_sourceHealthIssuesByID.remove(localHealthIdentifier());
}

// This is the same key that the account's failures are stored under, so a success outcome removes
// exactly that entry.
QString CompositeCalendarRepository::healthIdentifier(const RemoteCalendarAccountMetadata& account)
{
    return CalendarSourceHealthIssue::Source::remote(account.provider, account.id).id();
}

// --- Shared machinery ---

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> CompositeCalendarRepository::loadRemoteBackends()
{
    QList<std::shared_ptr<RemoteCalendarBackend>> backends = co_await m_remoteBackends->backends();
    QSet<QUuid> seen;
    // Two backends with one account id throw and end the whole call before the health map is
    // pruned or any account is asked.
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
    // Issues of accounts that are no longer present are dropped before any account is asked. The
    // local issue is never removed here.
    pruneSourceHealthIssues(accountIDs);

    RemoteCatalogLoad load;
    load.remoteAccountCount = backends.size();
    // Incremented once per catalog load, whether or not any account answers.
    ++m_kept->catalogLoadsSinceQuery;
    for (const auto& backend : backends) {
        const RemoteCalendarAccountMetadata account = backend->account();
        // While another source fails, an account that answered lends its last calendar list.
        const KeptAnswers::Catalog* kept = m_kept->isHolding() && !m_kept->failing.contains(healthIdentifier(account))
                                               ? m_kept->usableCatalog(account.id)
                                               : nullptr;
        // A lent catalog counts as the account succeeding, so apply clears that account's health
        // issue.
        if (kept) {
            load.catalogs.append(RemoteCalendarMapping::catalog(account, kept->groups));
            load.outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
            continue;
        }
        // The mark is read before asking, so a catalog answered while a change notice arrives is
        // stored with the mark from before that change.
        const quint64 mark = m_kept->remoteMark;
        const auto groups = co_await answerOf([&] { return backend->calendarGroups(); });
        if (groups.value) {
            // A contradictory catalog fails the whole load: nothing gathered so far is kept.
            load.catalogs.append(RemoteCalendarMapping::catalog(account, *groups.value));
            load.outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier(account)));
            // A fresh catalog is stored only while answers are being held and an occurrence query
            // has started; it is paired with that query's start and the mark read above.
            if (m_kept->isHolding() && m_kept->latestQueryStart)
                m_kept->catalogs.insert(account.id, {mark, *m_kept->latestQueryStart, *groups.value});
        } else {
            // A failing account loses its stored catalog, so a later load cannot lend it.
            m_kept->catalogs.remove(account.id);
            SourceOperationFailure failure(account, groups.error);
            load.failures.append(failure);
            load.outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
        }
    }
    co_return load;
}

// Outcomes are applied in list order, so a later outcome for the same source id overrides an
// earlier one: a success removes the entry, and a failure replaces it.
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

// Only remote issues whose account is missing from the set are removed. The local issue stays
// whatever the set holds.
void CompositeCalendarRepository::pruneSourceHealthIssues(const QSet<QUuid>& keepingAccountIDs)
{
    m_sourceHealthIssuesByID.removeIf([&](const QHash<QString, CalendarSourceHealthIssue>::iterator& entry) {
        const auto& source = entry.value().source;
        return source.kind() == CalendarSourceHealthIssue::Source::Kind::remote
               && !keepingAccountIDs.contains(source.accountID());
    });
}

// --- Orders ---

bool CompositeCalendarRepository::areCalendarGroupsInDisplayOrder(const CalendarGroup& a, const CalendarGroup& b)
{
    // Titles that differ sort by localized standard comparison. Equivalent titles fall back to
    // plain order of the identifiers, so equal titles still sort in a fixed order.
    if (textsDiffer(a.sourceTitle, b.sourceTitle))
        return text::localizedStandardCompare(a.sourceTitle, b.sourceTitle) < 0;
    return text::plainLess(a.sourceIdentifier, b.sourceIdentifier);
}

bool CompositeCalendarRepository::areCalendarsInDisplayOrder(const CalendarDescriptor& a, const CalendarDescriptor& b)
{
    // Same rule as for groups: title first, then identifier.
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

    // The access state read once above decides the whole call. Any state other than full access
    // keeps the local source unasked.
    if (fullAccess) {
        std::exception_ptr localError;
        try {
            // Any exception from the local source becomes a local failure instead of ending the
            // call, so the remote accounts are still asked.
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
        // Without full access the local source is not asked at all, so an earlier local issue is
        // removed rather than left standing.
        removeLocalSourceHealthIssue();
    }

    const RemoteCatalogLoad load = co_await loadRemoteCatalogs();
    outcomes.append(load.outcomes);
    failures.append(load.failures);
    // Local and remote outcomes reach the health map together, after every source has been asked.
    apply(outcomes);

    // Thrown only when nothing answered, that is, no local groups and no catalog. The first
    // failure is the local one whenever the local source failed.
    if (load.catalogs.isEmpty() && !localAnswered && !failures.isEmpty())
        std::rethrow_exception(failures.first().underlyingError);

    // Nothing but the local source to ask: its own answer, or its own refusal, as it stands.
    if (!fullAccess && load.remoteAccountCount == 0)
        co_return co_await m_localProvider->calendarGroups();

    // Local groups come first, then catalogs in backend order. mergeCalendarGroups keeps the first
    // of any duplicates, so this order decides which entry survives.
    QList<CalendarGroup> groups = localGroups;
    for (const RemoteCatalog& catalog : load.catalogs)
        groups.append(catalog.groups);
    co_return mergeCalendarGroups(groups);
}

// Groups with the same canonical source identifier merge into the slot of the first one, keeping
// its title and kind. Within a source, a calendar whose canonical identifier was already taken is
// skipped. Example: groups S[a,b] and S[b,c] give S[a,b,c].
QList<CalendarGroup> CompositeCalendarRepository::mergeCalendarGroups(const QList<CalendarGroup>& groups)
{
    QList<CalendarGroup> merged;
    QHash<QString, qsizetype> indexBySource;
    QList<QSet<QString>> calendarIdentifiersTaken;
    for (const CalendarGroup& group : groups) {
        const QString sourceKey = text::canonical(group.sourceIdentifier);
        auto found = indexBySource.constFind(sourceKey);
        if (found == indexBySource.cend()) {
            // indexBySource and calendarIdentifiersTaken stay parallel to merged: slot i of
            // calendarIdentifiersTaken describes merged[i].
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
    // Sorting happens only after merging, so the first-seen rule above, not display order, decides
    // which duplicate is kept.
    for (CalendarGroup& group : merged)
        std::stable_sort(group.calendars.begin(), group.calendars.end(), areCalendarsInDisplayOrder);
    std::stable_sort(merged.begin(), merged.end(), areCalendarGroupsInDisplayOrder);
    return merged;
}

// --- Occurrences ---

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
    // An absent request means every calendar: local stays absent and remote stays empty. A present
    // request always yields a local set, even an empty one.
    if (!calendarIdentifiers)
        return requested;
    requested.local.emplace();
    for (const QString& identifier : *calendarIdentifiers) {
        // Identifiers without the remote prefix are all treated as local.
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
    // An account with none of the requested calendars gets an empty set, which keeps
    // fetchOccurrences from asking it.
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
    // The addresses stored in seen stay valid because nothing resizes the list inside the loop,
    // and each kept element is already in its final slot when its address is recorded.
    MeetingOccurrence* const items = collected.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < collected.size(); ++i) {
        if (seen.contains(&items[i].identity))
            continue;
        // Example: identities A,B,A,C. The second A is skipped, and C moves from index 3 to index
        // 2, leaving A,B,C.
        if (kept != i)
            items[kept] = std::move(items[i]);
        seen.insert(&items[kept].identity);
        ++kept;
    }
    // Only the kept prefix remains; the tail holds moved-from or duplicate elements.
    collected.resize(kept);
    return collected;
}

} // namespace

// One occurrence query as it goes from source to source: what the sources gave, how each fared,
// and where each fresh answer lies in the collected list.
struct CompositeCalendarRepository::OccurrenceQuery {
    DateInterval interval;
    // Set only when answers are being held and the caller allowed recall.
    bool mayRecall = false;
    QList<MeetingOccurrence> collected;
    QList<SourceOperationOutcome> outcomes;
    QList<SourceOperationFailure> failures;
    // Each fresh answer records its account, the mark read before asking, its calendars, and where
    // its span begins in collected and how long it is.
    QList<KeptAnswers::FreshAnswer> freshAnswers;
    // The sources that answered from what they said lately.
    QSet<QString> recalled;
    // Set by answered, and also when the local source answers only in part, so a partial local
    // answer on its own keeps the call from throwing.
    bool someSourceAnswered = false;
    // The desktop calendars that could not be opened while the others answered.
    QList<CalendarStoreUnavailableError> brokenCalendars;

    void answered(const QString& healthIdentifier)
    {
        outcomes.append(SourceOperationOutcome::succeeded(healthIdentifier));
        someSourceAnswered = true;
    }
    void failed(SourceOperationFailure failure)
    {
        failures.append(failure);
        outcomes.append(SourceOperationOutcome::failed(std::move(failure)));
    }
};

// One source in an occurrence query: the local one without an account.
struct CompositeCalendarRepository::QueriedSource {
    std::optional<RemoteCalendarAccountMetadata> account;
    // The calendars its answer is kept under (absent: all).
    std::optional<QSet<QString>> calendars;

    std::optional<QUuid> accountID() const { return account ? std::optional<QUuid>(account->id) : std::nullopt; }
    QString healthIdentifier() const
    {
        return account ? CompositeCalendarRepository::healthIdentifier(*account) : localHealthIdentifier();
    }
    SourceOperationFailure failure(std::exception_ptr error) const
    {
        return account ? SourceOperationFailure(*account, std::move(error)) : SourceOperationFailure(std::move(error));
    }
};

// Adds one source's contribution to the query. A usable kept answer is trimmed to the interval;
// otherwise ask runs, and its success or failure is recorded.
QCoro::Task<void> CompositeCalendarRepository::keptOrFreshAnswer(OccurrenceQuery& query, const QueriedSource& source,
                                                                 AskForOccurrences ask)
{
    const KeptAnswers::Occurrences* kept =
        query.mayRecall ? m_kept->usable(source.accountID(), query.interval, source.calendars) : nullptr;
    if (kept) {
        // Recalled answers count as successes but are not added to freshAnswers, so they are not
        // stored again.
        query.collected.append(KeptAnswers::within(*kept, query.interval));
        query.recalled.insert(source.healthIdentifier());
        query.answered(source.healthIdentifier());
        co_return;
    }
    // Read before ask, for the same reason as in loadRemoteCatalogs.
    const quint64 mark = m_kept->markOf(source.accountID());
    CallAnswer<QList<MeetingOccurrence>> answer = co_await ask();
    if (!answer.value) {
        query.failed(source.failure(answer.error));
        co_return;
    }
    // brokenCalendars is filled only by the local ask, through answerWithoutBrokenCalendars.
    if (!source.account && !query.brokenCalendars.isEmpty()) {
        // The other desktop calendars answered: their meetings are taken, but not kept for later
        // calls, and the local source fails for the broken calendars only.
        query.failed(SourceOperationFailure::brokenCalendars(query.brokenCalendars));
        // Set directly rather than through answered, so no success outcome follows and clears the
        // failure recorded just above.
        query.someSourceAnswered = true;
        query.collected.append(std::move(*answer.value));
        co_return;
    }
    query.answered(source.healthIdentifier());
    // from and the size difference locate this answer inside collected, for noteQuery.
    const qsizetype from = query.collected.size();
    query.collected.append(std::move(*answer.value));
    query.freshAnswers.append({source.accountID(), mark, source.calendars, from, query.collected.size() - from});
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
    // The interval is checked before any source is asked or any health entry changes.
    requireValidOccurrenceInterval(interval);
    // An empty set names no calendars, which differs from an absent set meaning all. The result is
    // empty, and no source or health entry is touched.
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
    // While a source fails, the others answer from what they last said (see the class), when
    // the caller allows it.
    OccurrenceQuery query;
    query.interval = interval;
    query.mayRecall = m_kept->isHolding() && freshness == OccurrenceFreshness::mayRecallRecentAnswers;
    // Without full access the local source is skipped. With full access it is skipped only when
    // the request named calendars but none of them are local.
    if (!fullAccess)
        removeLocalSourceHealthIssue();
    else if (!requested.local || !requested.local->isEmpty())
        co_await askLocalSource(query, requested.local);
    // Accounts are asked one after another in backend order. This is also the order that decides
    // which copy of a repeated identity is kept.
    for (qsizetype index = 0; index < backends.size(); ++index) {
        const std::optional<QSet<QString>> providerIdentifiers =
            requestedProviderIdentifiers(accounts[index], requested, calendarIdentifiers.has_value());
        if (!providerIdentifiers || !providerIdentifiers->isEmpty())
            co_await askAccount(query, backends[index], accounts[index], providerIdentifiers, calendarIdentifiers);
    }

    apply(query.outcomes);
    // noteQuery receives this query's failures, its fresh answers and the collected list; what is
    // kept is decided inside KeptAnswers.
    m_kept->noteQuery(interval, query.failures, accountIDs, query.freshAnswers, query.collected);

    // The first failure is thrown only when no source answered at all. Once any source answers,
    // failures are reported through failedSources instead.
    if (!query.someSourceAnswered && !query.failures.isEmpty())
        std::rethrow_exception(query.failures.first().underlyingError);
    // With no calendars named every account is asked, so an empty outcome list here means the
    // local source lacked access and no account exists.
    if (query.outcomes.isEmpty() && !fullAccess && !calendarIdentifiers)
        throw CalendarRepositoryError::accessNotGranted(state);
    co_return fetchOf(std::move(query));
}

QCoro::Task<void> CompositeCalendarRepository::askLocalSource(OccurrenceQuery& query,
                                                              std::optional<QSet<QString>> calendars)
{
    // The local source applies the interval and the calendars itself.
    const auto ask = [&]() -> QCoro::Task<CallAnswer<QList<MeetingOccurrence>>> {
        auto answer = co_await answerOf([&] { return m_localProvider->occurrences(query.interval, calendars); });
        // On failure, answerWithoutBrokenCalendars asks again without each calendar that fails on
        // its own, and collects those calendars in query.brokenCalendars.
        if (answer.value)
            co_return answer;
        co_return co_await answerWithoutBrokenCalendars(query.interval, calendars, std::move(answer),
                                                        query.brokenCalendars);
    };
    // With no account given, the query uses the local health id and the local mark.
    co_await keptOrFreshAnswer(query, QueriedSource{std::nullopt, calendars}, ask);
}

QCoro::Task<void> CompositeCalendarRepository::askAccount(OccurrenceQuery& query,
                                                          std::shared_ptr<RemoteCalendarBackend> backend,
                                                          RemoteCalendarAccountMetadata account,
                                                          std::optional<QSet<QString>> providerIdentifiers,
                                                          std::optional<QSet<QString>> calendarIdentifiers)
{
    const auto ask = [&]() -> QCoro::Task<CallAnswer<QList<MeetingOccurrence>>> {
        // The backend is given provider identifiers; the mapping then filters the result by the
        // program's identifiers and the interval.
        const auto meetings = co_await answerOf([&] { return backend->meetings(query.interval, providerIdentifiers); });
        // The backend's error is passed on unchanged, so it becomes this account's failure.
        if (!meetings.value)
            co_return CallAnswer<QList<MeetingOccurrence>>{std::nullopt, meetings.error};
        // An event without identity fails the whole query, not only its account.
        co_return CallAnswer<QList<MeetingOccurrence>>{
            RemoteCalendarMapping::occurrencesWithin(*meetings.value, account, query.interval, calendarIdentifiers),
            nullptr};
    };
    // The answer is kept under the program's calendar identifiers, not the provider's.
    co_await keptOrFreshAnswer(query, QueriedSource{account, calendarIdentifiers}, ask);
}

OccurrenceFetch CompositeCalendarRepository::fetchOf(OccurrenceQuery query)
{
    // Duplicates are removed before sorting, so the first-collected copy wins whatever its start:
    // the local source's before any account's.
    OccurrenceFetch fetch{firstOfEachIdentity(std::move(query.collected)), {}, std::move(query.recalled)};
    MeetingOccurrence::sortByStart(fetch.occurrences);
    // Told with the answer itself: the health map is shared, and another call may change it
    // before the caller could read it.
    for (const SourceOperationFailure& failure : query.failures) {
        // A whole-source failure is reported by its source id. A partial local failure is reported
        // by one key per broken calendar instead of the local id.
        if (failure.failedCalendarIdentifiers.isEmpty())
            fetch.failedSources.insert(failure.issue.source.id());
        for (const QString& calendar : failure.failedCalendarIdentifiers)
            fetch.failedSources.insert(calendarFailureKey(calendar));
    }
    return fetch;
}

// --- Change stream ---

QCoro::Task<ChangeStream> CompositeCalendarRepository::changes()
{
    // Both sources are asked at once; the merged stream is handed out before either has
    // answered, and nothing here waits for them.
    // Each notice makes void what its source last answered before it is passed on. Answers
    // kept before this stream existed may predate changes nobody heard of.
    m_kept->forgetAll();
    // Each relay lambda holds its own shared_ptr, which keeps KeptAnswers alive for as long as
    // that relay exists.
    const std::shared_ptr<KeptAnswers> kept = m_kept;
    std::vector<QCoro::Task<ChangeStream>> sources;
    // Local notices bump localMark and remote notices bump remoteMark, so the two sources' answers
    // are marked separately.
    sources.push_back(relayNotices(m_localProvider->changes(), [kept] { ++kept->localMark; }));
    sources.push_back(relayNotices(m_remoteBackends->changes(), [kept] { ++kept->remoteMark; }));
    co_return ChangeStream::mergePending(std::move(sources));
}

} // namespace quorvane
