#pragma once

#include "records/Date.h"
#include "records/Error.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The desktop calendar store as the local calendar source reads it: access, calendars with their
// sources, the events of an interval with recurrences expanded, and a store-changed notice. The
// enumerations keep the store's raw values so that a value the program does not know stays
// recognisable as such.

// Whether the program may read the store.
enum class CalendarStoreAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
};

// What kind of account or place holds a set of calendars.
enum class CalendarStoreSourceType : int {
    local = 0,
    exchange = 1,
    calDAV = 2,
    mobileMe = 3,
    subscribed = 4,
    birthdays = 5,
    unknown = 6,
};

// How one calendar is kept.
enum class CalendarStoreCalendarType : int {
    local = 0,
    calDAV = 1,
    exchange = 2,
    subscription = 3,
    birthday = 4,
};

enum class CalendarStoreEventStatus : int {
    none = 0,
    confirmed = 1,
    tentative = 2,
    canceled = 3,
};

enum class CalendarStoreParticipantStatus : int {
    unknown = 0,
    pending = 1,
    accepted = 2,
    declined = 3,
    tentative = 4,
    delegated = 5,
    completed = 6,
    inProcess = 7,
};

// A colour in sRGB, each component from 0 to 1.
struct CalendarStoreColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    bool operator==(const CalendarStoreColor&) const = default;
};

// The account or place that holds calendars ("On This Computer", an online account, "On The Web").
struct CalendarStoreSource {
    QString identifier;
    QString title;
    CalendarStoreSourceType type = CalendarStoreSourceType::local;

    bool operator==(const CalendarStoreSource&) const = default;
};

struct CalendarStoreCalendar {
    QString identifier;
    QString title;
    // Absent when the store knows no holder for the calendar.
    std::optional<CalendarStoreSource> source;
    // Absent when the store's colour cannot be expressed in sRGB.
    std::optional<CalendarStoreColor> color;
    CalendarStoreCalendarType type = CalendarStoreCalendarType::local;
    bool allowsContentModifications = false;

    bool operator==(const CalendarStoreCalendar&) const = default;
};

struct CalendarStoreAttendee {
    // The address the attendee is invited under, without "mailto:".
    QString address;
    bool isCurrentUser = false;
    CalendarStoreParticipantStatus participantStatus = CalendarStoreParticipantStatus::unknown;

    bool operator==(const CalendarStoreAttendee&) const = default;
};

// One occurrence of an event: a single event, or one instance of a recurring series at its
// current place.
struct CalendarStoreEvent {
    std::optional<CalendarStoreCalendar> calendar;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    // Unique within the store: the calendar's identifier and the event's UID.
    QString calendarItemIdentifier;
    // The event's UID, shared by all occurrences of a series and stable across devices.
    std::optional<QString> calendarItemExternalIdentifier;
    std::optional<QList<CalendarStoreAttendee>> attendees;
    // For members of a recurring series: where the series originally placed this occurrence.
    // Absent for single events.
    std::optional<Date> occurrenceDate;
    std::optional<QString> title;
    bool isAllDay = false;
    CalendarStoreEventStatus status = CalendarStoreEventStatus::none;
    std::optional<QString> location;
    // The event itself carries recurrence rules or dates (a detached occurrence does not).
    bool hasRecurrenceRules = false;
    std::optional<QUrl> url;
    std::optional<QString> notes;

    bool operator==(const CalendarStoreEvent&) const = default;
};

// A failure reported by the calendar store itself (the service cannot be reached, a calendar
// cannot be opened). Passed on unchanged by the calendar sources.
class CalendarStoreError : public Error {
public:
    CalendarStoreError(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description))
    {
    }

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& description() const { return m_description; }

    // The store's own words.
    QString message() const override { return m_description; }
    QString debugDescription() const override
    {
        return QStringLiteral("CalendarStoreError(%1, %2): %3").arg(m_domain).arg(m_code).arg(m_description);
    }

    bool operator==(const CalendarStoreError& other) const
    {
        return m_domain == other.m_domain && m_code == other.m_code && m_description == other.m_description;
    }

private:
    QString m_domain;
    int m_code;
    QString m_description;
};

// The desktop calendar store. Operations run on the main thread; observers are called there.
class CalendarStoring {
public:
    using ObserverToken = quint64;

    virtual ~CalendarStoring() = default;

    // The program's access to the store, read without asking anything.
    virtual QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus() = 0;

    // Asks for full access to events; true when it was granted. Throws CalendarStoreError when
    // the store reports a failure rather than an answer.
    virtual QCoro::Task<bool> requestFullAccess() = 0;

    // Brings the store's list of sources up to date where that is needed.
    virtual QCoro::Task<void> refreshSourcesIfNecessary() = 0;

    // Every calendar that can hold events, in the store's order.
    virtual QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars() = 0;

    // The event occurrences overlapping the interval in the given calendars (absent: all),
    // recurrences expanded, each occurrence once at its current place.
    virtual QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                          std::optional<QList<CalendarStoreCalendar>> calendars) = 0;

    // Registers an observer of store changes, called once per change notice on the main thread.
    // Registration works whether or not the program has access.
    virtual ObserverToken addChangeObserver(std::function<void()> observer) = 0;
    // Unregisters an observer; an unknown or already removed token is ignored.
    virtual void removeChangeObserver(ObserverToken token) = 0;
};

} // namespace quorvane
