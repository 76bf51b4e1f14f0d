/*
 * Turns the components a calendar service listed into the store's events that overlap one time
 * interval, collected in `m_events`. A single component goes through addStandalone: describe()
 * fills the fields shared by every occurrence, dateOf() and endOf() place it in time, and
 * appendIfOverlapping() keeps it or not. A recurring master goes through addSeries, where the
 * calendar library generates its instances in a window around the interval. Instances replaced by
 * detached occurrences are dropped, THISANDFUTURE ranges move the later ones, and the detached
 * occurrences are then added as standalone events. singleEventsQuery and seriesQuery build the
 * service's query expressions that keep single events apart from series.
 */
#include "platform/eds/EdsEventExpansion.h"

#include "platform/eds/EdsValueMapping.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvane::eds {

namespace {

constexpr std::chrono::days oneDay{1};
// Seconds in one day, 86400, used to measure all-day lengths in endOf().
constexpr int secondsPerDay = static_cast<int>(std::chrono::seconds(oneDay).count());

// Holds one GObject reference and drops it when leaving scope; a null object is allowed and
// skipped, and copying is deleted so the reference is dropped only once.
template<class T>
struct Unref {
    T* object;
    explicit Unref(T* object) : object(object) {}
    Unref(const Unref&) = delete;
    Unref& operator=(const Unref&) = delete;
    ~Unref()
    {
        if (object)
            g_object_unref(object);
    }
    T* get() const { return object; }
};

// QDate rejects fields that name no real day, so an out-of-range time turns into an invalid date,
// which dateOf() checks.
QDate dateFields(const icaltimetype& time)
{
    return QDate(time.year, time.month, time.day);
}

QTime timeFields(const icaltimetype& time)
{
    return QTime(time.hour, time.minute, time.second);
}

// Keeps an absent property (null) apart from one whose text is empty.
std::optional<QString> textOrNothing(const char* text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// The property's TZID parameter, owned by the caller; null when it has none.
struct TimeZoneParameter {
    char* tzid;
    explicit TimeZoneParameter(icalproperty* property) : tzid(icalproperty_get_parameter_as_string_r(property, "TZID"))
    {
    }
    // Copying is deleted so that the buffer from icalproperty_get_parameter_as_string_r is freed
    // exactly once, by the destructor.
    TimeZoneParameter(const TimeZoneParameter&) = delete;
    TimeZoneParameter& operator=(const TimeZoneParameter&) = delete;
    ~TimeZoneParameter() { icalmemory_free_buffer(tzid); }
};

// Picks the typed getter for the three time properties; any other kind gives the null time, which
// dateOf() turns into no date.
icaltimetype propertyTime(icalproperty* property, icalproperty_kind kind)
{
    switch (kind) {
    case ICAL_DTSTART_PROPERTY:
        return icalproperty_get_dtstart(property);
    case ICAL_DTEND_PROPERTY:
        return icalproperty_get_dtend(property);
    case ICAL_RECURRENCEID_PROPERTY:
        return icalproperty_get_recurrenceid(property);
    default:
        return icaltime_null_time();
    }
}

bool hasProperty(icalcomponent* component, icalproperty_kind kind)
{
    return icalcomponent_count_properties(component, kind) > 0;
}

CalendarStoreParticipantStatus participantStatus(icalproperty* attendee)
{
    icalparameter* parameter = icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER);
    // Without PARTSTAT an attendee has not answered yet.
    if (!parameter)
        return CalendarStoreParticipantStatus::pending;
    // NEEDS-ACTION is treated the same as a missing PARTSTAT; any value outside this list maps to
    // unknown.
    switch (icalparameter_get_partstat(parameter)) {
    case ICAL_PARTSTAT_NEEDSACTION:
        return CalendarStoreParticipantStatus::pending;
    case ICAL_PARTSTAT_ACCEPTED:
        return CalendarStoreParticipantStatus::accepted;
    case ICAL_PARTSTAT_DECLINED:
        return CalendarStoreParticipantStatus::declined;
    case ICAL_PARTSTAT_TENTATIVE:
        return CalendarStoreParticipantStatus::tentative;
    case ICAL_PARTSTAT_DELEGATED:
        return CalendarStoreParticipantStatus::delegated;
    case ICAL_PARTSTAT_COMPLETED:
        return CalendarStoreParticipantStatus::completed;
    case ICAL_PARTSTAT_INPROCESS:
        return CalendarStoreParticipantStatus::inProcess;
    default:
        return CalendarStoreParticipantStatus::unknown;
    }
}

CalendarStoreEventStatus eventStatus(icalcomponent* component)
{
    // A component without STATUS, and one whose status is none of these three, gives none.
    if (!hasProperty(component, ICAL_STATUS_PROPERTY))
        return CalendarStoreEventStatus::none;
    switch (icalcomponent_get_status(component)) {
    case ICAL_STATUS_CONFIRMED:
        return CalendarStoreEventStatus::confirmed;
    case ICAL_STATUS_TENTATIVE:
        return CalendarStoreEventStatus::tentative;
    case ICAL_STATUS_CANCELLED:
        return CalendarStoreEventStatus::canceled;
    default:
        return CalendarStoreEventStatus::none;
    }
}

// The form the service's make-time expects: year, month, day, 'T', hour, minute, second and a
// trailing 'Z', always in UTC.
QString isoUtc(Date date)
{
    return date.toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A UTC date-time, not a date-only value (the FALSE), from the Date's Unix seconds; the caller
// owns it, and addSeries releases it through Unref.
ICalTime* utcTime(Date date)
{
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), FALSE,
                                               i_cal_timezone_get_utc_timezone());
}

// The built-in zone named by the system's IANA zone id, or UTC when the id is empty or the library
// has no such zone; the series expansion uses it as its default zone.
ICalTimezone* localTimeZone()
{
    const QByteArray location = QTimeZone::systemTimeZoneId();
    if (!location.isEmpty()) {
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(location.constData()))
            return zone;
    }
    return i_cal_timezone_get_utc_timezone();
}

} // namespace

struct EventExpansion::Span {
    Date start;
    Date end;
};

EventExpansion::EventExpansion(ECalClient* client, CalendarStoreCalendar calendar, QSet<QString> userAddresses,
                               DateInterval interval)
    : m_client(client), m_calendar(std::move(calendar)), m_userAddresses(std::move(userAddresses)),
      m_interval(interval), m_localZone(localTimeZone())
{
}

// The range is widened by a day on each side so that events near the edges are not lost to the
// service's coarse test; the exact cut is made later by overlaps().
QByteArray EventExpansion::singleEventsQuery(const DateInterval& interval)
{
    // The service narrows a conjunction to its time range before it looks at the components, and
    // stops at its first false term: a series is told apart before its occurrences are worked out.
    return QStringLiteral(R"((and (not %1) (occur-in-time-range? (make-time "%2") (make-time "%3"))))")
        .arg(QString::fromLatin1(seriesQuery()), isoUtc(interval.start - oneDay), isoUtc(interval.end + oneDay))
        .toUtf8();
}

QByteArray EventExpansion::seriesQuery()
{
    // True for a component with recurrence rules or dates, and for one with a recurrence id.
    return QByteArrayLiteral("(has-recurrences?)");
}

QString EventExpansion::uidOf(icalcomponent* component)
{
    return QString::fromUtf8(icalcomponent_get_uid(component));
}

bool EventExpansion::isDetachedInstance(icalcomponent* component)
{
    return hasProperty(component, ICAL_RECURRENCEID_PROPERTY);
}

// A component with a RECURRENCE-ID is never a master, even if it carries its own RRULE.
bool EventExpansion::isRecurringMaster(icalcomponent* component)
{
    return !isDetachedInstance(component)
           && (hasProperty(component, ICAL_RRULE_PROPERTY) || hasProperty(component, ICAL_RDATE_PROPERTY));
}

// Resolves a time in order: null or impossible fields give nothing, a date-only value is local
// midnight of that day, a UTC time is taken as is, and otherwise the time's own zone or its TZID
// is used. A time with no zone found is read as local wall-clock time.
std::optional<Date> EventExpansion::dateOf(const icaltimetype& time, const char* tzid) const
{
    if (icaltime_is_null_time(time))
        return std::nullopt;
    const QDate date = dateFields(time);
    if (!date.isValid())
        return std::nullopt;
    // All-day dates and floating times mean the same wall-clock time wherever the user is.
    if (icaltime_is_date(time))
        return Date::fromDateTime(QDateTime(date, QTime(0, 0)));
    const QTime clock = timeFields(time);
    if (icaltime_is_utc(time))
        return Date::fromDateTime(QDateTime(date, clock, QTimeZone::utc()));
    const icaltimezone* zone = icaltime_get_timezone(time);
    // The TZID is looked up as a zone id, then as a location name, and only then among the
    // calendar's own zones.
    if (!zone && tzid && *tzid) {
        zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
        if (!zone)
            zone = icaltimezone_get_builtin_timezone(tzid);
        if (!zone) {
            // A zone the calendar defines itself (a VTIMEZONE), resolved through the store, which
            // keeps it.
            GError* error = nullptr;
            if (ICalTimezone* defined = e_cal_client_tzlookup_cb(tzid, m_client, nullptr, &error))
                zone = static_cast<const icaltimezone*>(i_cal_object_get_native(I_CAL_OBJECT(defined)));
            g_clear_error(&error);
        }
    }
    if (zone)
        return Date::fromUnixSeconds(static_cast<double>(icaltime_as_timet_with_zone(time, zone)));
    return Date::fromDateTime(QDateTime(date, clock));
}

// Only the first property of the kind is read; the TZID buffer lives until dateOf() has used it.
std::optional<Date> EventExpansion::propertyDate(icalcomponent* component, icalproperty_kind kind) const
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    const TimeZoneParameter zone(property);
    return dateOf(propertyTime(property, kind), zone.tzid);
}

// DTEND wins, and if it cannot be read the end is none rather than falling back to DURATION.
// Without it, DURATION gives the length, an all-day event lasts one day, and a timed event lasts
// zero seconds. Example: an all-day event with DURATION P2D gives 172800 seconds, a whole number
// of days, so its end is local midnight two days later, not start plus 172800 seconds, which a
// clock change would put an hour off.
std::optional<Date> EventExpansion::endOf(icalcomponent* component, Date start, bool isAllDay) const
{
    if (hasProperty(component, ICAL_DTEND_PROPERTY))
        return propertyDate(component, ICAL_DTEND_PROPERTY);
    int seconds = 0;
    if (hasProperty(component, ICAL_DURATION_PROPERTY))
        seconds = icaldurationtype_as_int(icalcomponent_get_duration(component));
    else if (isAllDay)
        seconds = secondsPerDay;
    if (isAllDay && seconds % secondsPerDay == 0) {
        // Whole days of the local calendar, so that a day across a clock change keeps its length.
        const QDateTime local = start.toDateTime().toLocalTime();
        return Date::fromDateTime(QDateTime(local.date().addDays(seconds / secondsPerDay), QTime(0, 0)));
    }
    return start.addingTimeInterval(seconds);
}

// Fills what every occurrence shares; start, end and occurrence dates are left to the callers. The
// item identifier is the calendar's identifier, a slash and the UID, so a component without a UID
// ends in a bare slash.
CalendarStoreEvent EventExpansion::describe(icalcomponent* component) const
{
    CalendarStoreEvent event;
    event.calendar = m_calendar;
    const std::optional<QString> uid = textOrNothing(icalcomponent_get_uid(component));
    event.calendarItemIdentifier = m_calendar.identifier + QLatin1Char('/') + uid.value_or(QString());
    event.calendarItemExternalIdentifier = uid;
    event.title = textOrNothing(icalcomponent_get_summary(component));
    event.location = textOrNothing(icalcomponent_get_location(component));
    event.notes = textOrNothing(icalcomponent_get_description(component));
    event.status = eventStatus(component);
    event.hasRecurrenceRules =
        hasProperty(component, ICAL_RRULE_PROPERTY) || hasProperty(component, ICAL_RDATE_PROPERTY);

    if (icalproperty* url = icalcomponent_get_first_property(component, ICAL_URL_PROPERTY)) {
        const QUrl value(QString::fromUtf8(icalproperty_get_url(url)).trimmed());
        if (value.isValid() && !value.isEmpty())
            event.url = value;
    }

    if (icalproperty* start = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY))
        event.isAllDay = icaltime_is_date(icalproperty_get_dtstart(start));

    QList<CalendarStoreAttendee> attendees;
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY); property;
         property = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY)) {
        CalendarStoreAttendee attendee;
        attendee.address = normalizedAddress(QString::fromUtf8(icalproperty_get_attendee(property)));
        // An attendee whose address normalizes to empty is never the current user, even if the
        // user's addresses hold an empty entry.
        attendee.isCurrentUser = !attendee.address.isEmpty() && m_userAddresses.contains(attendee.address);
        attendee.participantStatus = participantStatus(property);
        attendees.append(attendee);
    }
    // Attendees stay unset, not empty, when the component has none.
    if (!attendees.isEmpty())
        event.attendees = std::move(attendees);
    return event;
}

// The interval is half-open. Example with the interval 9:00 to 10:00: 8:00–9:00 does not overlap
// (its end must lie after 9:00), 10:00–11:00 does not (its start must lie before 10:00), and a
// zero-length event at 9:00 does, because an end not after its start only needs its start inside
// the interval.
bool EventExpansion::overlaps(const CalendarStoreEvent& event, const DateInterval& interval)
{
    if (!event.startDate || !event.endDate)
        return false;
    const Date start = *event.startDate;
    const Date end = *event.endDate;
    return start < interval.end && (end > interval.start || (end <= start && start >= interval.start));
}

void EventExpansion::appendIfOverlapping(CalendarStoreEvent event)
{
    if (overlaps(event, m_interval))
        m_events.append(std::move(event));
}

// Without a readable DTSTART the event has no start and no end, so overlaps() drops it.
void EventExpansion::addStandalone(icalcomponent* component)
{
    CalendarStoreEvent event = describe(component);
    event.startDate = propertyDate(component, ICAL_DTSTART_PROPERTY);
    if (event.startDate)
        event.endDate = endOf(component, *event.startDate, event.isAllDay);
    if (isDetachedInstance(component))
        event.occurrenceDate = propertyDate(component, ICAL_RECURRENCEID_PROPERTY);
    appendIfOverlapping(std::move(event));
}

namespace {

// The state handed to the library's callback as user data: the master's description, copied for
// each instance; the original starts of detached occurrences; and the generated start and end
// pairs.
struct SeriesExpansion {
    EventExpansion* expansion;
    CalendarStoreEvent pattern;
    QSet<Date> replacedOccurrences;
    QList<std::pair<Date, Date>> instances;
};

// Only a RECURRENCE-ID whose RANGE parameter is THISANDFUTURE reaches later occurrences.
bool appliesToLaterOccurrences(icalcomponent* detached)
{
    icalproperty* property = icalcomponent_get_first_property(detached, ICAL_RECURRENCEID_PROPERTY);
    if (!property)
        return false;
    icalparameter* range = icalproperty_get_first_parameter(property, ICAL_RANGE_PARAMETER);
    return range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

// Reads the libical time beneath the GObject wrapper in place, without taking ownership; the
// reference is good only while the wrapper lives.
const icaltimetype& nativeTime(ICalTime* time)
{
    return *static_cast<const icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(time)));
}

} // namespace

// A detached occurrence whose RECURRENCE-ID carries RANGE=THISANDFUTURE: its move and its length
// hold for every later occurrence of the series too, up to the next such occurrence.
struct EventExpansion::RangeOverride {
    Date from;
    double shift;
    double duration;
};

// Example: an occurrence first at 10:00, moved to 11:30 and lasting 45 minutes, gives shift 5400
// and duration 2700 seconds. Occurrences missing either date are skipped, and the stable sort by
// original start keeps the given order for ties.
QList<EventExpansion::RangeOverride> EventExpansion::rangeOverrides(const QList<icalcomponent*>& detached) const
{
    QList<RangeOverride> overrides;
    for (icalcomponent* instance : detached) {
        if (!appliesToLaterOccurrences(instance))
            continue;
        const auto original = propertyDate(instance, ICAL_RECURRENCEID_PROPERTY);
        const auto start = propertyDate(instance, ICAL_DTSTART_PROPERTY);
        if (!original || !start)
            continue;
        const auto end = endOf(instance, *start, describe(instance).isAllDay);
        if (!end)
            continue;
        overrides.append(RangeOverride{*original, start->timeIntervalSince(*original), end->timeIntervalSince(*start)});
    }
    std::stable_sort(overrides.begin(), overrides.end(),
                     [](const RangeOverride& a, const RangeOverride& b) { return a.from < b.from; });
    return overrides;
}

// Passes no TZID, so each time is read through its own zone or as local time. Returning TRUE lets
// the generation go on, also after an instance without a start or end is skipped.
gboolean EventExpansion::onInstance(ICalComponent*, ICalTime* start, ICalTime* end, gpointer userData, GCancellable*,
                                    GError**)
{
    auto* series = static_cast<SeriesExpansion*>(userData);
    if (!start || !end)
        return TRUE;
    const auto startDate = series->expansion->dateOf(nativeTime(start), nullptr);
    const auto endDate = series->expansion->dateOf(nativeTime(end), nullptr);
    if (startDate && endDate)
        series->instances.append({*startDate, *endDate});
    return TRUE;
}

void EventExpansion::addSeries(icalcomponent* master, const QList<icalcomponent*>& detached)
{
    SeriesExpansion series{this, describe(master), {}, {}};
    for (icalcomponent* instance : detached) {
        if (const auto original = propertyDate(instance, ICAL_RECURRENCEID_PROPERTY))
            series.replacedOccurrences.insert(*original);
    }
    const QList<RangeOverride> overrides = rangeOverrides(detached);
    // Occurrences that a range moves into the interval are generated too.
    Seconds reach = oneDay;
    for (const RangeOverride& range : overrides)
        reach = std::max(reach, oneDay + Seconds(std::abs(range.shift)));

    // The calendar library expands the series from an object over the master, which stays the
    // listing's to free.
    Unref<ICalComponent> masterObject(
        static_cast<ICalComponent*>(i_cal_object_construct(I_CAL_TYPE_COMPONENT, master, nullptr, FALSE, nullptr)));
    Unref<ICalTime> windowStart(utcTime(m_interval.start - reach));
    Unref<ICalTime> windowEnd(utcTime(m_interval.end + reach));
    GError* error = nullptr;
    // Any error is cleared and not passed on; the instances already collected are still used.
    e_cal_recur_generate_instances_sync(masterObject.get(), windowStart.get(), windowEnd.get(),
                                        &EventExpansion::onInstance, &series, e_cal_client_tzlookup_cb, m_client,
                                        m_localZone, nullptr, &error);
    g_clear_error(&error);

    for (const auto& [start, end] : series.instances) {
        // A detached occurrence stands in for the instance it was cut from.
        if (series.replacedOccurrences.contains(start))
            continue;
        CalendarStoreEvent event = series.pattern;
        event.startDate = start;
        event.endDate = end;
        event.occurrenceDate = start;
        // The latest range that began before this occurrence moves it and gives its length.
        for (auto range = overrides.crbegin(); range != overrides.crend(); ++range) {
            // Strictly earlier: the occurrence at the range's own start is replaced by its
            // detached component and skipped above. occurrenceDate keeps the generated start
            // either way.
            if (range->from < start) {
                event.startDate = start.addingTimeInterval(range->shift);
                event.endDate = event.startDate->addingTimeInterval(range->duration);
                break;
            }
        }
        appendIfOverlapping(std::move(event));
    }
    // Detached occurrences come last, each placed and checked against the interval on its own.
    for (icalcomponent* instance : detached)
        addStandalone(instance);
}

} // namespace quorvane::eds
