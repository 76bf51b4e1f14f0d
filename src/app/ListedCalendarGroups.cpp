/*
 * Keeps each health source's last listed calendar groups and uses them for a source that fails
 * wholly and is absent from a new listing. merge rewrites that memory on each call; the other two
 * methods only read it.
 */
#include "app/ListedCalendarGroups.h"

#include "calendar/CompositeCalendarRepository.h"
#include "records/RemoteCalendarIdentityNamespace.h"

#include <QSet>

#include <algorithm>

namespace quorvane {

namespace {

// An issue naming no failed calendar identifiers counts as the whole source failing.
bool failsWholly(const CalendarSourceHealthIssue& issue)
{
    return issue.failedCalendarIdentifiers.isEmpty();
}

} // namespace

QString ListedCalendarGroups::sourceOf(const CalendarGroup& group)
{
    // Only the first calendar decides: an identifier decoded as remote gives that account's
    // source, and anything else gives the local source.
    for (const CalendarDescriptor& calendar : group.calendars) {
        if (const auto decoded = RemoteCalendarIdentityNamespace::decode(calendar.identifier))
            return CalendarSourceHealthIssue::Source::remote(decoded->provider, decoded->accountID).id();
        return CalendarSourceHealthIssue::Source::local().id();
    }
    // An empty group falls back on its source identifier; a remote one yields an empty id.
    return RemoteCalendarIdentityNamespace::isRemoteIdentifier(group.sourceIdentifier)
               ? QString()
               : CalendarSourceHealthIssue::Source::local().id();
}

QList<CalendarGroup> ListedCalendarGroups::merge(const QList<CalendarGroup>& listed,
                                                 const QList<CalendarSourceHealthIssue>& issues)
{
    QHash<QString, QList<CalendarGroup>> bySource;
    for (const CalendarGroup& group : listed)
        bySource[sourceOf(group)].append(group);
    QList<CalendarGroup> shown = listed;
    bool kept = false;
    for (const CalendarSourceHealthIssue& issue : issues) {
        const auto last = m_lastBySource.constFind(issue.id());
        // Example: account A listed two groups before and now fails wholly with nothing listed.
        // Its two remembered groups are appended and stored again under its id.
        if (failsWholly(issue) && !bySource.contains(issue.id()) && last != m_lastBySource.cend()) {
            shown.append(*last);
            bySource.insert(issue.id(), *last);
            kept = true;
        }
    }
    // Sources that answer, and failing ones still known, are remembered; a source neither
    // listed nor failing (an account removed, access withdrawn) is forgotten.
    m_lastBySource = std::move(bySource);
    // Merged only when remembered groups were appended; otherwise the listing is returned as
    // given.
    return kept ? CompositeCalendarRepository::mergeCalendarGroups(shown) : shown;
}

QList<CalendarGroup> ListedCalendarGroups::lastListedOfFailing(const QList<CalendarSourceHealthIssue>& issues) const
{
    QList<CalendarGroup> shown;
    for (const CalendarSourceHealthIssue& issue : issues) {
        // A wholly failing source with nothing remembered contributes an empty list.
        if (failsWholly(issue))
            shown.append(m_lastBySource.value(issue.id()));
    }
    return CompositeCalendarRepository::mergeCalendarGroups(shown);
}

bool ListedCalendarGroups::missesFailingSource(const QList<CalendarSourceHealthIssue>& issues) const
{
    return std::any_of(issues.begin(), issues.end(), [&](const CalendarSourceHealthIssue& issue) {
        return failsWholly(issue) && !m_lastBySource.contains(issue.id());
    });
}

} // namespace quorvane
