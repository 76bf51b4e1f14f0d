#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// One attendee of a Graph event. Graph's vocabulary (attendee types, response texts) is kept
// as text; what it means is decided where events become occurrences.
struct MicrosoftGraphAttendee {
    std::optional<QString> name{};
    std::optional<QString> emailAddress{};
    std::optional<QString> type{};
    std::optional<QString> responseStatus{};

    auto fields() const { return std::tie(name, emailAddress, type, responseStatus); }
    bool operator==(const MicrosoftGraphAttendee& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const MicrosoftGraphAttendee& value, size_t seed = 0)
    {
        return hashFields(seed, value.name, value.emailAddress, value.type, value.responseStatus);
    }
};

// One event occurrence of a Graph calendar view. Optional texts, when present, are never empty
// and never begin or end with white space; a missing and a blank member both leave them absent.
struct MicrosoftGraphEvent {
    // Never empty.
    QString identifier{};
    // Never empty: "Untitled Meeting" when Graph gave no subject.
    QString title{};
    std::optional<QString> bodyPreview{};
    std::optional<QString> body{};
    std::optional<QString> bodyContentType{};
    std::optional<QString> location{};
    std::optional<QString> locationURI{};
    Date startDate{};
    Date endDate{};
    std::optional<Date> originalStartDate{};
    bool isAllDay = false;
    bool isCancelled = false;
    QList<MicrosoftGraphAttendee> attendees{};
    // The signed-in user's own response.
    std::optional<QString> responseStatus{};
    std::optional<QString> eventType{};
    std::optional<QString> seriesMasterIdentifier{};
    std::optional<QString> iCalendarUID{};
    // The two meeting links stay text here; choosing between them is the event mapping's job.
    std::optional<QString> onlineMeetingURL{};
    std::optional<QString> legacyOnlineMeetingURL{};

    auto fields() const
    {
        return std::tie(identifier, title, bodyPreview, body, bodyContentType, location, locationURI, startDate,
                        endDate, originalStartDate, isAllDay, isCancelled, attendees, responseStatus, eventType,
                        seriesMasterIdentifier, iCalendarUID, onlineMeetingURL, legacyOnlineMeetingURL);
    }
    bool operator==(const MicrosoftGraphEvent& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const MicrosoftGraphEvent& value, size_t seed = 0)
    {
        return hashFields(seed, value.identifier, value.title, value.bodyPreview, value.body, value.bodyContentType,
                          value.location, value.locationURI, value.startDate, value.endDate, value.originalStartDate,
                          value.isAllDay, value.isCancelled, value.attendees, value.responseStatus, value.eventType,
                          value.seriesMasterIdentifier, value.iCalendarUID, value.onlineMeetingURL,
                          value.legacyOnlineMeetingURL);
    }
};

} // namespace quorvane
