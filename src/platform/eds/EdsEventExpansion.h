#pragma once

#include "platform/CalendarStoring.h"

#include <QList>
#include <QSet>
#include <QString>

#include <libecal/libecal.h>
#include <libical/ical.h>

namespace quorvane::eds {

// Turns the components of one calendar into the event occurrences of an interval. The components
// are read through libical's own interface, which hands out values without making an object of
// each property and time. Recurring
// series are expanded here, one master at a time, with the master's detached occurrences
// replacing the instances they were cut from: a moved occurrence appears once, at its new time.
// (The store's calendar-wide instance generation has been seen to give a moved occurrence at its
// original time.) A detached occurrence marked RANGE=THISANDFUTURE also moves every later
// occurrence of its series by the same amount and gives them its length, until the next one.
class EventExpansion {
public:
    EventExpansion(ECalClient* client, CalendarStoreCalendar calendar, QSet<QString> userAddresses,
                   DateInterval interval);

    // The query that finds the single events, neither series nor detached occurrences, with an
    // occurrence in the interval, widened by a day on each side because all-day and floating
    // times are placed in the local zone only here.
    static QByteArray singleEventsQuery(const DateInterval& interval);
    // The query that finds every master of a recurring series and every detached occurrence,
    // whenever they fall.
    static QByteArray seriesQuery();

    // Whether an occurrence belongs to the interval's events: it starts before the interval ends
    // and ends after it starts; an occurrence without length counts where it starts.
    static bool overlaps(const CalendarStoreEvent& event, const DateInterval& interval);

    static QString uidOf(icalcomponent* component);
    // Has no RECURRENCE-ID and carries recurrence rules or dates of its own.
    static bool isRecurringMaster(icalcomponent* component);
    static bool isDetachedInstance(icalcomponent* component);

    // A recurring series: its master and every detached occurrence of it, wherever they lie.
    void addSeries(icalcomponent* master, const QList<icalcomponent*>& detached);
    // A single event, or a detached occurrence whose series is not at hand.
    void addStandalone(icalcomponent* component);

    QList<CalendarStoreEvent> takeEvents() { return std::move(m_events); }

private:
    struct Span;
    struct RangeOverride;

    // The detached occurrences that hold for later occurrences too, earliest first.
    QList<RangeOverride> rangeOverrides(const QList<icalcomponent*>& detached) const;

    CalendarStoreEvent describe(icalcomponent* component) const;
    std::optional<Date> dateOf(const icaltimetype& time, const char* tzid) const;
    std::optional<Date> propertyDate(icalcomponent* component, icalproperty_kind kind) const;
    std::optional<Date> endOf(icalcomponent* component, Date start, bool isAllDay) const;
    void appendIfOverlapping(CalendarStoreEvent event);

    static gboolean onInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer userData,
                               GCancellable* cancellable, GError** error);

    ECalClient* m_client;
    CalendarStoreCalendar m_calendar;
    QSet<QString> m_userAddresses;
    DateInterval m_interval;
    ICalTimezone* m_localZone;
    QList<CalendarStoreEvent> m_events;
};

} // namespace quorvane::eds
