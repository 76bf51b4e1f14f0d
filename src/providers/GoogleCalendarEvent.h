#pragma once

#include "providers/WireDecoding.h"
#include "records/Equivalence.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// The start or end of a Google event, or the start an occurrence has in its series. The texts
// stay as received; turning them into instants is the event mapping's business.
struct GoogleEventDateTime {
    // The day of an all-day event, yyyy-mm-dd.
    std::optional<QString> date{};
    // The instant of a timed event, an ISO 8601 date-time.
    std::optional<QString> dateTime{};
    std::optional<QString> timeZone{};

    // A day without a time (an empty day text counts as a day).
    bool isAllDay() const { return date.has_value() && !dateTime.has_value(); }

    static GoogleEventDateTime fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const { return std::tie(date, dateTime, timeZone); }
    bool operator==(const GoogleEventDateTime& other) const { return fieldsEquivalent(fields(), other.fields()); }
};

struct GoogleEventAttendee {
    std::optional<QString> email{};
    std::optional<QString> displayName{};
    // True for the entry that stands for the signed-in user ("self").
    std::optional<bool> selfAttendee{};
    // "needsAction", "accepted", "declined" or "tentative".
    std::optional<QString> responseStatus{};

    static GoogleEventAttendee fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const { return std::tie(email, displayName, selfAttendee, responseStatus); }
    bool operator==(const GoogleEventAttendee& other) const { return fieldsEquivalent(fields(), other.fields()); }
};

// One way of joining an event's conference.
struct GoogleConferenceEntryPoint {
    // "video" marks a video link.
    QString entryPointType{};
    QString uri{};
    std::optional<QString> label{};
    std::optional<QString> pin{};
    std::optional<QString> accessCode{};
    std::optional<QString> meetingCode{};
    std::optional<QString> passcode{};
    std::optional<QString> password{};

    static GoogleConferenceEntryPoint fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const
    {
        return std::tie(entryPointType, uri, label, pin, accessCode, meetingCode, passcode, password);
    }
    bool operator==(const GoogleConferenceEntryPoint& other) const
    {
        return fieldsEquivalent(fields(), other.fields());
    }
};

struct GoogleConferenceData {
    std::optional<QList<GoogleConferenceEntryPoint>> entryPoints{};

    // The entry points of the type "video" exactly, in their order.
    QList<GoogleConferenceEntryPoint> videoEntryPoints() const;

    static GoogleConferenceData fromJson(const QJsonValue& value, const QString& path = {});

    bool operator==(const GoogleConferenceData& other) const { return equivalent(entryPoints, other.entryPoints); }
};

// One Google event; with single-events listing, one occurrence of a recurring series.
struct GoogleCalendarEvent {
    // For an occurrence of a series, the occurrence's own identifier.
    QString id{};
    std::optional<QString> iCalUID{};
    // Compared with "cancelled" by the event mapping.
    std::optional<QString> status{};
    std::optional<QString> summary{};
    std::optional<QString> description{};
    std::optional<QString> location{};
    GoogleEventDateTime start{};
    GoogleEventDateTime end{};
    // Compared with "default" by the event mapping.
    std::optional<QString> eventType{};
    // Compared with "transparent" by the event mapping.
    std::optional<QString> transparency{};
    std::optional<QList<GoogleEventAttendee>> attendees{};
    // The series this occurrence belongs to.
    std::optional<QString> recurringEventId{};
    // The start this occurrence had in its series.
    std::optional<GoogleEventDateTime> originalStartTime{};
    std::optional<QString> hangoutLink{};
    std::optional<GoogleConferenceData> conferenceData{};

    QList<GoogleConferenceEntryPoint> videoEntryPoints() const;
    // The first attendee flagged as the signed-in user.
    std::optional<GoogleEventAttendee> currentUserAttendee() const;

    static GoogleCalendarEvent fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const
    {
        return std::tie(id, iCalUID, status, summary, description, location, start, end, eventType, transparency,
                        attendees, recurringEventId, originalStartTime, hangoutLink, conferenceData);
    }
    bool operator==(const GoogleCalendarEvent& other) const { return fieldsEquivalent(fields(), other.fields()); }
};

} // namespace quorvane
