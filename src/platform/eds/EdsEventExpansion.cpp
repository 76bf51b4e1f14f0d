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
constexpr int secondsPerDay = static_cast<int>(std::chrono::seconds(oneDay).count());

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

QDate dateFields(ICalTime* time)
{
    return QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time));
}

QTime timeFields(ICalTime* time)
{
    return QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time));
}

std::optional<QString> textOrNothing(const gchar* text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

QByteArray timeZoneParameter(ICalProperty* property)
{
    gchar* tzid = i_cal_property_get_parameter_as_string(property, "TZID");
    QByteArray result(tzid);
    g_free(tzid);
    return result;
}

ICalTime* propertyTime(ICalProperty* property, ICalPropertyKind kind)
{
    switch (kind) {
    case I_CAL_DTSTART_PROPERTY:
        return i_cal_property_get_dtstart(property);
    case I_CAL_DTEND_PROPERTY:
        return i_cal_property_get_dtend(property);
    case I_CAL_RECURRENCEID_PROPERTY:
        return i_cal_property_get_recurrenceid(property);
    default:
        return nullptr;
    }
}

bool hasProperty(ICalComponent* component, ICalPropertyKind kind)
{
    return i_cal_component_count_properties(component, kind) > 0;
}

CalendarStoreParticipantStatus participantStatus(ICalProperty* attendee)
{
    Unref<ICalParameter> parameter(i_cal_property_get_first_parameter(attendee, I_CAL_PARTSTAT_PARAMETER));
    // Without PARTSTAT an attendee has not answered yet.
    if (!parameter.get())
        return CalendarStoreParticipantStatus::pending;
    switch (i_cal_parameter_get_partstat(parameter.get())) {
    case I_CAL_PARTSTAT_NEEDSACTION:
        return CalendarStoreParticipantStatus::pending;
    case I_CAL_PARTSTAT_ACCEPTED:
        return CalendarStoreParticipantStatus::accepted;
    case I_CAL_PARTSTAT_DECLINED:
        return CalendarStoreParticipantStatus::declined;
    case I_CAL_PARTSTAT_TENTATIVE:
        return CalendarStoreParticipantStatus::tentative;
    case I_CAL_PARTSTAT_DELEGATED:
        return CalendarStoreParticipantStatus::delegated;
    case I_CAL_PARTSTAT_COMPLETED:
        return CalendarStoreParticipantStatus::completed;
    case I_CAL_PARTSTAT_INPROCESS:
        return CalendarStoreParticipantStatus::inProcess;
    default:
        return CalendarStoreParticipantStatus::unknown;
    }
}

CalendarStoreEventStatus eventStatus(ICalComponent* component)
{
    if (!hasProperty(component, I_CAL_STATUS_PROPERTY))
        return CalendarStoreEventStatus::none;
    switch (i_cal_component_get_status(component)) {
    case I_CAL_STATUS_CONFIRMED:
        return CalendarStoreEventStatus::confirmed;
    case I_CAL_STATUS_TENTATIVE:
        return CalendarStoreEventStatus::tentative;
    case I_CAL_STATUS_CANCELLED:
        return CalendarStoreEventStatus::canceled;
    default:
        return CalendarStoreEventStatus::none;
    }
}

QString isoUtc(Date date)
{
    return date.toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

ICalTime* utcTime(Date date)
{
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), FALSE,
                                               i_cal_timezone_get_utc_timezone());
}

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

QString EventExpansion::uidOf(ICalComponent* component)
{
    return QString::fromUtf8(i_cal_component_get_uid(component));
}

bool EventExpansion::isDetachedInstance(ICalComponent* component)
{
    return hasProperty(component, I_CAL_RECURRENCEID_PROPERTY);
}

bool EventExpansion::isRecurringMaster(ICalComponent* component)
{
    return !isDetachedInstance(component)
        && (hasProperty(component, I_CAL_RRULE_PROPERTY) || hasProperty(component, I_CAL_RDATE_PROPERTY));
}

std::optional<Date> EventExpansion::dateOf(ICalTime* time, const QByteArray& tzid) const
{
    if (!time || i_cal_time_is_null_time(time))
        return std::nullopt;
    const QDate date = dateFields(time);
    if (!date.isValid())
        return std::nullopt;
    // All-day dates and floating times mean the same wall-clock time wherever the user is.
    if (i_cal_time_is_date(time))
        return Date::fromDateTime(QDateTime(date, QTime(0, 0)));
    const QTime clock = timeFields(time);
    if (i_cal_time_is_utc(time))
        return Date::fromDateTime(QDateTime(date, clock, QTimeZone::utc()));
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    if (!zone && !tzid.isEmpty()) {
        zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid.constData());
        if (!zone)
            zone = i_cal_timezone_get_builtin_timezone(tzid.constData());
        if (!zone) {
            // A zone the calendar defines itself (a VTIMEZONE), resolved through the store.
            GError* error = nullptr;
            zone = e_cal_client_tzlookup_cb(tzid.constData(), m_client, nullptr, &error);
            g_clear_error(&error);
        }
    }
    if (zone)
        return Date::fromUnixSeconds(static_cast<double>(i_cal_time_as_timet_with_zone(time, zone)));
    return Date::fromDateTime(QDateTime(date, clock));
}

std::optional<Date> EventExpansion::propertyDate(ICalComponent* component, ICalPropertyKind kind) const
{
    Unref<ICalProperty> property(i_cal_component_get_first_property(component, kind));
    if (!property.get())
        return std::nullopt;
    Unref<ICalTime> time(propertyTime(property.get(), kind));
    return dateOf(time.get(), timeZoneParameter(property.get()));
}

std::optional<Date> EventExpansion::endOf(ICalComponent* component, Date start, bool isAllDay) const
{
    if (hasProperty(component, I_CAL_DTEND_PROPERTY))
        return propertyDate(component, I_CAL_DTEND_PROPERTY);
    int seconds = 0;
    if (hasProperty(component, I_CAL_DURATION_PROPERTY)) {
        Unref<ICalDuration> duration(i_cal_component_get_duration(component));
        if (duration.get())
            seconds = i_cal_duration_as_int(duration.get());
    } else if (isAllDay) {
        seconds = secondsPerDay;
    }
    if (isAllDay && seconds % secondsPerDay == 0) {
        // Whole days of the local calendar, so that a day across a clock change keeps its length.
        const QDateTime local = start.toDateTime().toLocalTime();
        return Date::fromDateTime(QDateTime(local.date().addDays(seconds / secondsPerDay), QTime(0, 0)));
    }
    return start.addingTimeInterval(seconds);
}

CalendarStoreEvent EventExpansion::describe(ICalComponent* component) const
{
    CalendarStoreEvent event;
    event.calendar = m_calendar;
    const std::optional<QString> uid = textOrNothing(i_cal_component_get_uid(component));
    event.calendarItemIdentifier = m_calendar.identifier + QLatin1Char('/') + uid.value_or(QString());
    event.calendarItemExternalIdentifier = uid;
    event.title = textOrNothing(i_cal_component_get_summary(component));
    event.location = textOrNothing(i_cal_component_get_location(component));
    event.notes = textOrNothing(i_cal_component_get_description(component));
    event.status = eventStatus(component);
    event.hasRecurrenceRules =
        hasProperty(component, I_CAL_RRULE_PROPERTY) || hasProperty(component, I_CAL_RDATE_PROPERTY);

    {
        Unref<ICalProperty> url(i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY));
        if (url.get()) {
            const QUrl value(QString::fromUtf8(i_cal_property_get_url(url.get())).trimmed());
            if (value.isValid() && !value.isEmpty())
                event.url = value;
        }
    }

    {
        Unref<ICalProperty> start(i_cal_component_get_first_property(component, I_CAL_DTSTART_PROPERTY));
        if (start.get()) {
            Unref<ICalTime> time(i_cal_property_get_dtstart(start.get()));
            event.isAllDay = time.get() && i_cal_time_is_date(time.get());
        }
    }

    QList<CalendarStoreAttendee> attendees;
    for (ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); property;) {
        CalendarStoreAttendee attendee;
        attendee.address = normalizedAddress(QString::fromUtf8(i_cal_property_get_attendee(property)));
        attendee.isCurrentUser = !attendee.address.isEmpty() && m_userAddresses.contains(attendee.address);
        attendee.participantStatus = participantStatus(property);
        attendees.append(attendee);
        g_object_unref(property);
        property = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    if (!attendees.isEmpty())
        event.attendees = std::move(attendees);
    return event;
}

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

void EventExpansion::addStandalone(ICalComponent* component)
{
    CalendarStoreEvent event = describe(component);
    event.startDate = propertyDate(component, I_CAL_DTSTART_PROPERTY);
    if (event.startDate)
        event.endDate = endOf(component, *event.startDate, event.isAllDay);
    if (isDetachedInstance(component))
        event.occurrenceDate = propertyDate(component, I_CAL_RECURRENCEID_PROPERTY);
    appendIfOverlapping(std::move(event));
}

namespace {

struct SeriesExpansion {
    EventExpansion* expansion;
    CalendarStoreEvent pattern;
    QSet<Date> replacedOccurrences;
    QList<std::pair<Date, Date>> instances;
};

bool appliesToLaterOccurrences(ICalComponent* detached)
{
    Unref<ICalProperty> property(i_cal_component_get_first_property(detached, I_CAL_RECURRENCEID_PROPERTY));
    if (!property.get())
        return false;
    Unref<ICalParameter> range(i_cal_property_get_first_parameter(property.get(), I_CAL_RANGE_PARAMETER));
    return range.get() && i_cal_parameter_get_range(range.get()) == I_CAL_RANGE_THISANDFUTURE;
}

} // namespace

// A detached occurrence whose RECURRENCE-ID carries RANGE=THISANDFUTURE: its move and its length
// hold for every later occurrence of the series too, up to the next such occurrence.
struct EventExpansion::RangeOverride {
    Date from;
    double shift;
    double duration;
};

QList<EventExpansion::RangeOverride> EventExpansion::rangeOverrides(const QList<ICalComponent*>& detached) const
{
    QList<RangeOverride> overrides;
    for (ICalComponent* instance : detached) {
        if (!appliesToLaterOccurrences(instance))
            continue;
        const auto original = propertyDate(instance, I_CAL_RECURRENCEID_PROPERTY);
        const auto start = propertyDate(instance, I_CAL_DTSTART_PROPERTY);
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

gboolean EventExpansion::onInstance(ICalComponent*, ICalTime* start, ICalTime* end, gpointer userData, GCancellable*,
                                    GError**)
{
    auto* series = static_cast<SeriesExpansion*>(userData);
    const auto startDate = series->expansion->dateOf(start, {});
    const auto endDate = series->expansion->dateOf(end, {});
    if (startDate && endDate)
        series->instances.append({*startDate, *endDate});
    return TRUE;
}

void EventExpansion::addSeries(ICalComponent* master, const QList<ICalComponent*>& detached)
{
    SeriesExpansion series{this, describe(master), {}, {}};
    for (ICalComponent* instance : detached) {
        if (const auto original = propertyDate(instance, I_CAL_RECURRENCEID_PROPERTY))
            series.replacedOccurrences.insert(*original);
    }
    const QList<RangeOverride> overrides = rangeOverrides(detached);
    // Occurrences that a range moves into the interval are generated too.
    Seconds reach = oneDay;
    for (const RangeOverride& range : overrides)
        reach = std::max(reach, oneDay + Seconds(std::abs(range.shift)));

    Unref<ICalTime> windowStart(utcTime(m_interval.start - reach));
    Unref<ICalTime> windowEnd(utcTime(m_interval.end + reach));
    GError* error = nullptr;
    e_cal_recur_generate_instances_sync(master, windowStart.get(), windowEnd.get(), &EventExpansion::onInstance,
                                        &series, e_cal_client_tzlookup_cb, m_client, m_localZone, nullptr, &error);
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
            if (range->from < start) {
                event.startDate = start.addingTimeInterval(range->shift);
                event.endDate = event.startDate->addingTimeInterval(range->duration);
                break;
            }
        }
        appendIfOverlapping(std::move(event));
    }
    for (ICalComponent* instance : detached)
        addStandalone(instance);
}

} // namespace quorvane::eds
