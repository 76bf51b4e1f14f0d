/*
 * Decides when an earlier answer may stand in for asking a source again, and records what each
 * occurrence query produced. noteQuery is the only path that stores answers: it notes the failing
 * sources, then either clears everything or keeps the fresh answers and prunes accounts that
 * failed or were not loaded. usable and usableCatalog read that state back and require a matching
 * mark, so one bump of localMark or remoteMark voids every kept entry on that side. within trims a
 * kept answer to a narrower interval.
 */
#include "calendar/CompositeKeptAnswers.h"

#include "calendar/CalendarSourceHealthIssue.h"

namespace quorvane {

const CompositeCalendarRepository::KeptAnswers::Occurrences*
CompositeCalendarRepository::KeptAnswers::usable(const std::optional<QUuid>& accountID, const DateInterval& interval,
                                                 const std::optional<QSet<QString>>& calendars) const
{
    // The local source lives in its own optional slot and an account in the hash; a missing entry
    // leaves kept null, so the call gives nothing.
    const Occurrences* kept = nullptr;
    if (!accountID) {
        kept = local ? &*local : nullptr;
    } else if (const auto found = accounts.constFind(*accountID); found != accounts.cend()) {
        kept = &*found;
    }
    // A stale mark or a different calendar set disqualifies the entry; an absent set and a present
    // one count as different.
    if (!kept || kept->mark != markOf(accountID) || kept->calendars != calendars)
        return nullptr;
    const double maximumAge = static_cast<double>(keptAnswerMaximumAge.count());
    // The new interval may only move forward. With a maximum age of 60 and a kept start T, a query
    // starting at T+30 passes, while one at T-1 (behind is -1) or T+61 fails. The new end may be
    // any amount earlier than the kept end but at most the maximum age later.
    const double behind = interval.start.timeIntervalSince(kept->interval.start);
    if (behind < 0 || behind > maximumAge || interval.end.timeIntervalSince(kept->interval.end) > maximumAge)
        return nullptr;
    return kept;
}

const CompositeCalendarRepository::KeptAnswers::Catalog*
CompositeCalendarRepository::KeptAnswers::usableCatalog(const QUuid& accountID) const
{
    const auto found = catalogs.constFind(accountID);
    // Catalogs share remoteMark with the account answers. The load counter is tested with >, so up
    // to catalogLoadsPerQuery (4) loads since the last query still pass.
    if (found == catalogs.cend() || found->mark != remoteMark || !latestQueryStart
        || catalogLoadsSinceQuery > catalogLoadsPerQuery)
        return nullptr;
    // Age is measured to the latest query's start, not to the present. A catalog whose keptAt lies
    // after that start gets a negative age and is refused.
    const double age = latestQueryStart->timeIntervalSince(found->keptAt);
    return age >= 0 && age <= static_cast<double>(keptAnswerMaximumAge.count()) ? &*found : nullptr;
}

void CompositeCalendarRepository::KeptAnswers::noteQuery(const DateInterval& interval,
                                                         const QList<SourceOperationFailure>& failures,
                                                         const QSet<QUuid>& loadedAccounts,
                                                         const QList<FreshAnswer>& answers,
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
    // A failed local source must not keep its older answer; its health identifier is the one
    // collected in failing.
    if (failing.contains(CalendarSourceHealthIssue::Source::local().id()))
        local.reset();
    // Keeping comes before pruning, so a fresh answer from an account that also failed or was not
    // loaded is dropped again straight away.
    keep(interval, answers, collected);
    forgetFailedAndUnloaded(failures, loadedAccounts);
}

void CompositeCalendarRepository::KeptAnswers::keep(const DateInterval& interval, const QList<FreshAnswer>& answers,
                                                    const QList<MeetingOccurrence>& collected)
{
    for (const FreshAnswer& answer : answers) {
        // mid copies the answer's slice of collected: from 3 with count 2 takes elements 3 and 4.
        // A later answer for the same account replaces the earlier one.
        Occurrences kept{answer.mark, interval, answer.calendars, collected.mid(answer.from, answer.count)};
        if (answer.accountID)
            accounts.insert(*answer.accountID, std::move(kept));
        else
            local = std::move(kept);
    }
}

void CompositeCalendarRepository::KeptAnswers::forgetFailedAndUnloaded(const QList<SourceOperationFailure>& failures,
                                                                       const QSet<QUuid>& loadedAccounts)
{
    // Accounts that are no longer loaded lose both their occurrences and their catalog. Failures
    // without an account, which is the local source, leave these hashes untouched.
    accounts.removeIf(
        [&](const QHash<QUuid, Occurrences>::iterator& entry) { return !loadedAccounts.contains(entry.key()); });
    catalogs.removeIf(
        [&](const QHash<QUuid, Catalog>::iterator& entry) { return !loadedAccounts.contains(entry.key()); });
    for (const SourceOperationFailure& failure : failures) {
        if (failure.accountID) {
            accounts.remove(*failure.accountID);
            catalogs.remove(*failure.accountID);
        }
    }
}

QList<MeetingOccurrence> CompositeCalendarRepository::KeptAnswers::within(const Occurrences& kept,
                                                                          const DateInterval& interval)
{
    QList<MeetingOccurrence> found;
    for (const MeetingOccurrence& occurrence : kept.occurrences) {
        // Overlap is half-open: for an interval 10–12, an occurrence 12–13 is left out and one
        // 11–13 is kept.
        if (occurrence.startDate < interval.end && occurrence.endDate > interval.start)
            found.append(occurrence);
    }
    return found;
}

} // namespace quorvane
