#pragma once

#include "platform/CalendarStoring.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace quorvane::eds {

// The last listing of each watched calendar, kept so that a later listing of an interval inside
// it needs no trip to the calendar service. Watching is the only way the store learns of changes
// between listings, so a kept listing is served only while the calendar's change mark (see
// ChangeWatcher::calendarMark) stands where it stood when the listing started: a change noticed
// since, even one noticed while the listing was under way, sends the next listing to the service.
// The calendar, which every occurrence of the listing shares, is kept once and given back to each
// occurrence served.
class ListingCache {
public:
    // The calendar's change mark now; none while its changes are not watched.
    using MarkReading = std::function<std::optional<quint64>(const QString& calendarIdentifier)>;

    // What a calendar's events depend on besides its contents: the calendar as the caller
    // describes it, the user's own addresses and the local time zone.
    struct Context {
        CalendarStoreCalendar calendar;
        QSet<QString> userAddresses;
        QByteArray timeZone;

        bool operator==(const Context&) const = default;
    };

    // A listing under way: the calendar's mark when it started. A listing that started while its
    // calendar was not watched is never kept.
    struct Ticket {
        QString calendarIdentifier;
        std::optional<quint64> mark;

        explicit operator bool() const { return mark.has_value(); }
    };

    explicit ListingCache(MarkReading markOf);

    Ticket begin(const QString& calendarIdentifier) const;
    // Keeps the events that a listing begun with the ticket found for `covered`, in place of the
    // calendar's earlier listing, unless the calendar's mark has moved since the ticket was
    // taken (or an event does not carry the context's calendar).
    void keep(const Ticket& ticket, Context context, DateInterval covered, QList<CalendarStoreEvent> events);
    // The calendar's events in the interval as a fresh listing would give them, when a kept
    // listing covers the interval, was made in the same context and is still current.
    std::optional<QList<CalendarStoreEvent>> find(const Context& context, const DateInterval& interval) const;
    // Lets go of every listing that can no longer be served.
    void dropOutdated();
    // Lets go of the calendar's listing, as when listing it failed.
    void forget(const QString& calendarIdentifier);

    // The events that belong to the interval, in their order.
    static QList<CalendarStoreEvent> within(const QList<CalendarStoreEvent>& events, const DateInterval& interval);

private:
    // An occurrence without its calendar.
    struct KeptEvent {
        QString calendarItemIdentifier;
        std::optional<Date> startDate;
        std::optional<Date> endDate;
        std::optional<Date> occurrenceDate;
        std::optional<QString> externalIdentifier;
        std::optional<QString> title;
        std::optional<QString> location;
        std::optional<QString> notes;
        std::optional<QUrl> url;
        std::optional<QList<CalendarStoreAttendee>> attendees;
        CalendarStoreEventStatus status = CalendarStoreEventStatus::none;
        bool isAllDay = false;
        bool hasRecurrenceRules = false;
    };

    struct Listing {
        quint64 mark = 0;
        Context context;
        DateInterval covered;
        QList<KeptEvent> events;
    };

    bool isCurrent(const QString& calendarIdentifier, const Listing& listing) const;

    MarkReading m_markOf;
    std::map<QString, Listing> m_listings;
};

} // namespace quorvane::eds
