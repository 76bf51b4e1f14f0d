/*
 * Turns one account's backend answers into the program's calendar groups and meeting occurrences.
 * Every source, calendar and series identifier is namespaced through the account, and the
 * account's provider kind is forced onto everything. catalog builds per-group calendar lists plus
 * a lookup keyed by canonical provider identifier, which calendar reads. occurrence maps a single
 * event, and occurrencesWithin maps a whole answer before filtering it.
 */
#include "calendar/RemoteCalendarMapping.h"

#include "calendar/CompositeCalendarRepository.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

#include <algorithm>

namespace quorvane {

std::optional<CalendarDescriptor> RemoteCalendarCatalog::calendar(const QString& providerIdentifier) const
{
    // The key is canonicalized the same way catalog stored it, so an equivalent spelling of the
    // identifier still finds the calendar.
    const auto found = calendarsByProviderIdentifier.constFind(text::canonical(providerIdentifier));
    if (found == calendarsByProviderIdentifier.cend())
        return std::nullopt;
    return *found;
}

QString RemoteCalendarMapping::sourceTitle(const QString& title, const RemoteCalendarAccountMetadata& account)
{
    // An empty or whitespace-only title falls back to the account's display label.
    return text::trimmedNonEmpty(title).value_or(account.displayLabel());
}

RemoteCalendarCatalog RemoteCalendarMapping::catalog(const RemoteCalendarAccountMetadata& account,
                                                     const QList<RemoteCalendarGroup>& groups)
{
    RemoteCalendarCatalog catalog;
    catalog.account = account;
    const CalendarSourceKind kind = calendarSourceKind(account.provider);
    for (const RemoteCalendarGroup& remoteGroup : groups) {
        CalendarGroup group(RemoteCalendarIdentityNamespace::sourceIdentifier(account, remoteGroup.sourceIdentifier),
                            sourceTitle(remoteGroup.sourceTitle, account), kind, {});
        for (const RemoteCalendarDescriptor& remote : remoteGroup.calendars) {
            const QString key = text::canonical(remote.identifier);
            // Duplicates are checked across the whole account, not per group: the same identifier
            // in two different groups also throws, and the partly built catalog is discarded.
            if (catalog.calendarsByProviderIdentifier.contains(key))
                throw CompositeCalendarRepositoryError::duplicateRemoteCalendarIdentifier(account.id,
                                                                                          remote.identifier);
            // The descriptor carries the group's namespaced source identifier and resolved title.
            // It is copied into the lookup and then moved into the group.
            CalendarDescriptor calendar(RemoteCalendarIdentityNamespace::calendarIdentifier(account, remote.identifier),
                                        remote.title, group.sourceIdentifier, group.sourceTitle, kind, remote.colorHex,
                                        remote.isSubscribed, remote.allowsContentModifications);
            catalog.calendarsByProviderIdentifier.insert(key, calendar);
            group.calendars.append(std::move(calendar));
        }
        // stable_sort keeps the backend's order among calendars that areCalendarsInDisplayOrder
        // ranks equal; the groups themselves stay in backend order.
        std::stable_sort(group.calendars.begin(), group.calendars.end(),
                         CompositeCalendarRepository::areCalendarsInDisplayOrder);
        catalog.groups.append(std::move(group));
    }
    return catalog;
}

MeetingOccurrence RemoteCalendarMapping::occurrence(const RemoteMeetingOccurrence& remote,
                                                    const RemoteCalendarAccountMetadata& account)
{
    // Only the series identifier is checked, and the check runs before any namespaced identifier
    // is built.
    if (remote.seriesIdentifier.isEmpty())
        throw CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(account.id);

    const QString sourceIdentifier =
        RemoteCalendarIdentityNamespace::sourceIdentifier(account, remote.sourceIdentifier);
    const QString calendarIdentifier =
        RemoteCalendarIdentityNamespace::calendarIdentifier(account, remote.calendar.identifier);
    const QString seriesIdentifier =
        RemoteCalendarIdentityNamespace::seriesIdentifier(account, remote.seriesIdentifier);
    const QString title = sourceTitle(remote.sourceTitle, account);
    // Every event of one account has the account's kind, whatever the event says.
    const CalendarSourceKind kind = calendarSourceKind(account.provider);

    // The descriptor is rebuilt from the event's own calendar fields rather than looked up in a
    // catalog, so it reflects whatever the event reports.
    CalendarDescriptor calendar(calendarIdentifier, remote.calendar.title, sourceIdentifier, title, kind,
                                remote.calendar.colorHex, remote.calendar.isSubscribed,
                                remote.calendar.allowsContentModifications);
    // Remote fingerprints are never unique: a remote identity follows its calendar only through
    // the account and the provider's identifier, never by titles.
    MeetingIdentity identity(sourceIdentifier, calendarIdentifier, seriesIdentifier, remote.occurrenceStart,
                             remote.startDate, CalendarFingerprint(kind, title, remote.calendar.title), false);
    return MeetingOccurrence(std::move(identity), remote.title, remote.startDate, remote.endDate, remote.isAllDay,
                             remote.isCanceled, remote.participationStatus, remote.hasAttendees, remote.location,
                             remote.isRecurring, std::move(calendar), remote.meetingURL);
}

QList<MeetingOccurrence>
RemoteCalendarMapping::occurrencesWithin(const QList<RemoteMeetingOccurrence>& meetings,
                                         const RemoteCalendarAccountMetadata& account, DateInterval interval,
                                         const std::optional<QSet<QString>>& calendarIdentifiers)
{
    QList<MeetingOccurrence> mapped;
    // The reservation covers the full answer because every meeting is mapped before anything is
    // filtered out.
    mapped.reserve(meetings.size());
    for (const RemoteMeetingOccurrence& remote : meetings)
        mapped.append(occurrence(remote, account));
    // A backend widens its query window and answers by provider identifiers: keep what
    // overlaps the interval and lies in a requested calendar.
    QList<MeetingOccurrence> within;
    // Elements are moved out of mapped, which is not used again after the loop.
    for (MeetingOccurrence& occurrence : mapped) {
        // calendarIdentifiers is matched against the namespaced calendar identifier, not the
        // provider's. The overlap test is half-open, so a meeting that ends exactly at
        // interval.start is dropped.
        if (occurrence.startDate < interval.end && occurrence.endDate > interval.start
            && (!calendarIdentifiers || calendarIdentifiers->contains(occurrence.calendar.identifier)))
            within.append(std::move(occurrence));
    }
    return within;
}

} // namespace quorvane
