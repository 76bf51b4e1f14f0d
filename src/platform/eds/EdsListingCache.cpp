/*
 * Keeps one listing per calendar, keyed by calendar identifier, and judges it current by comparing
 * the change mark read through the injected function with the mark recorded when the listing
 * began. A caller takes a ticket with begin before asking the service and hands the results to
 * keep afterwards. find then rebuilds full occurrences for any narrower interval, and dropOutdated
 * and forget prune entries. Occurrences are stored without their calendar, which comes back from
 * the listing's context when they are served.
 */
#include "platform/eds/EdsListingCache.h"

#include "platform/eds/EdsEventExpansion.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace quorvane::eds {

ListingCache::ListingCache(MarkReading markOf) : m_markOf(std::move(markOf)) {}

ListingCache::Ticket ListingCache::begin(const QString& calendarIdentifier) const
{
    return Ticket{calendarIdentifier, m_markOf(calendarIdentifier)};
}

void ListingCache::keep(const Ticket& ticket, Context context, DateInterval covered, QList<CalendarStoreEvent> events)
{
    // Erased first, so a refused listing still drops the calendar's earlier one rather than
    // leaving it to be served.
    m_listings.erase(ticket.calendarIdentifier);
    // A moved mark means a change arrived while the listing ran, so its results may already be
    // old.
    if (!ticket || m_markOf(ticket.calendarIdentifier) != ticket.mark)
        return;
    QList<KeptEvent> kept;
    kept.reserve(events.size());
    for (CalendarStoreEvent& event : events) {
        // Leaves nothing kept, because the earlier listing is already gone.
        if (event.calendar != context.calendar)
            return;
        kept.append(KeptEvent{std::move(event.calendarItemIdentifier), event.startDate, event.endDate,
                              event.occurrenceDate, std::move(event.calendarItemExternalIdentifier),
                              std::move(event.title), std::move(event.location), std::move(event.notes),
                              std::move(event.url), std::move(event.attendees), event.status, event.isAllDay,
                              event.hasRecurrenceRules});
    }
    m_listings.emplace(ticket.calendarIdentifier, Listing{*ticket.mark, std::move(context), covered, std::move(kept)});
}

bool ListingCache::isCurrent(const QString& calendarIdentifier, const Listing& listing) const
{
    return m_markOf(calendarIdentifier) == listing.mark;
}

std::optional<QList<CalendarStoreEvent>> ListingCache::find(const Context& context, const DateInterval& interval) const
{
    const auto found = m_listings.find(context.calendar.identifier);
    if (found == m_listings.end())
        return std::nullopt;
    const Listing& listing = found->second;
    // The kept interval must contain the asked one: a listing kept for Monday to Sunday serves
    // Tuesday to Wednesday, but not Sunday to Tuesday.
    if (!isCurrent(found->first, listing) || !(listing.context == context) || interval.start < listing.covered.start
        || interval.end > listing.covered.end)
        return std::nullopt;
    QList<CalendarStoreEvent> served;
    served.reserve(listing.events.size());
    for (const KeptEvent& kept : listing.events) {
        // Only the dates are filled before the overlap test, so occurrences outside the interval
        // cost no copying of their other fields.
        CalendarStoreEvent event;
        event.startDate = kept.startDate;
        event.endDate = kept.endDate;
        if (!EventExpansion::overlaps(event, interval))
            continue;
        event.calendar = listing.context.calendar;
        event.calendarItemIdentifier = kept.calendarItemIdentifier;
        event.calendarItemExternalIdentifier = kept.externalIdentifier;
        event.attendees = kept.attendees;
        event.occurrenceDate = kept.occurrenceDate;
        event.title = kept.title;
        event.isAllDay = kept.isAllDay;
        event.status = kept.status;
        event.location = kept.location;
        event.hasRecurrenceRules = kept.hasRecurrenceRules;
        event.url = kept.url;
        event.notes = kept.notes;
        served.append(std::move(event));
    }
    return served;
}

void ListingCache::dropOutdated()
{
    // A calendar no longer watched reads no mark, which never equals a kept one, so its listing
    // goes too.
    std::erase_if(m_listings, [this](const auto& entry) { return !isCurrent(entry.first, entry.second); });
}

void ListingCache::forget(const QString& calendarIdentifier)
{
    m_listings.erase(calendarIdentifier);
}

QList<CalendarStoreEvent> ListingCache::within(const QList<CalendarStoreEvent>& events, const DateInterval& interval)
{
    const auto outside = [&](const CalendarStoreEvent& event) { return !EventExpansion::overlaps(event, interval); };
    // Finds the first event outside the interval; everything before it belongs.
    auto first = std::find_if(events.begin(), events.end(), outside);
    // All of them: the list itself, shared rather than copied.
    if (first == events.end())
        return events;
    // Copies that leading run in one go, then filters only the rest, keeping the original order.
    QList<CalendarStoreEvent> matching(events.begin(), first);
    std::copy_if(first, events.end(), std::back_inserter(matching), std::not_fn(outside));
    return matching;
}

} // namespace quorvane::eds
