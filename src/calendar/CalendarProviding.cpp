/*
 * Default implementations for the provider interface, along with free helpers shared by calendar
 * sources: keys naming failed sources and the interval check made before any read.
 */
#include "calendar/CalendarProviding.h"

#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolver.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "records/RemoteCalendarIdentityNamespace.h"

namespace quorvane {

QCoro::Task<CalendarSelectionResolution>
CalendarProviding::resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections)
{
    // Nothing saved, or an empty choice, needs no calendar: it resolves even without access.
    if (!selections || selections->isEmpty())
        co_return CalendarSelectionResolver::resolve(selections, {});
    // Calendars are read only after the early return, so resolving an empty or absent selection
    // never needs calendar access.
    const QList<CalendarGroup> groups = co_await calendarGroups();
    QList<CalendarDescriptor> calendars;
    for (const auto& group : groups)
        calendars.append(group.calendars);
    co_return CalendarSelectionResolver::resolve(selections, calendars);
}

QCoro::Task<OccurrenceFetch> CalendarProviding::fetchOccurrences(DateInterval interval,
                                                                 std::optional<QSet<QString>> calendarIdentifiers,
                                                                 OccurrenceFreshness)
{
    // Freshness is ignored and both source sets stay empty: the single source either answers or
    // throws out of the call.
    co_return OccurrenceFetch{co_await occurrences(interval, std::move(calendarIdentifiers)), {}, {}};
}

QString occurrenceSourceIdentifier(const MeetingOccurrence& occurrence)
{
    // An identifier that decodes in the remote namespace names its account's source; every other
    // identifier counts as local.
    if (const auto decoded = RemoteCalendarIdentityNamespace::decode(occurrence.calendar.identifier))
        return CalendarSourceHealthIssue::Source::remote(decoded->provider, decoded->accountID).id();
    return CalendarSourceHealthIssue::Source::local().id();
}

QString calendarFailureKey(const QString& calendarIdentifier)
{
    // For a calendar "abc", the key is the local source's id, a colon, then "abc", so it never
    // equals the bare local source id.
    return CalendarSourceHealthIssue::Source::local().id() + QLatin1Char(':') + calendarIdentifier;
}

bool failedSourcesName(const QSet<QString>& failedSources, const QString& sourceIdentifier,
                       const QString& calendarIdentifier)
{
    // A calendar is named either by a failure of its whole source or by its own calendar key.
    return failedSources.contains(sourceIdentifier) || failedSources.contains(calendarFailureKey(calendarIdentifier));
}

void requireValidOccurrenceInterval(const DateInterval& interval)
{
    const double duration = interval.duration();
    // Written as a negation so a NaN duration fails here too, as well as zero and negative spans.
    if (!(duration > 0.0))
        throw CalendarRepositoryError::invalidInterval();
    // Thirty-one days is 2,678,400 seconds: exactly that passes, and one second more throws
    // intervalTooLarge.
    if (Seconds(duration) > maximumOccurrenceInterval)
        throw CalendarRepositoryError::intervalTooLarge(Seconds(maximumOccurrenceInterval).count());
}

} // namespace quorvane
