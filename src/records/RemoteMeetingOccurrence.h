#pragma once

#include "records/CalendarKinds.h"
#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/RemoteCalendarDescriptor.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane {

// One occurrence of an event in a connected account's calendar, under the provider's own
// identifiers, before it becomes a MeetingOccurrence.
struct RemoteMeetingOccurrence {
    QString sourceIdentifier;
    QString sourceTitle;
    RemoteCalendarDescriptor calendar;
    // The provider's series identifier, or the single event's when it does not repeat.
    QString seriesIdentifier;
    // Names the occurrence within its series: a moved occurrence keeps its original start here.
    Date occurrenceStart;
    QString title;
    Date startDate;
    Date endDate;
    bool isAllDay = false;
    bool isCanceled = false;
    MeetingParticipationStatus participationStatus = MeetingParticipationStatus::unknown;
    bool hasAttendees = false;
    std::optional<QString> location;
    bool isRecurring = false;
    std::optional<QUrl> meetingURL;

    RemoteMeetingOccurrence() = default;
    // Without an occurrence start the occurrence is named by its start date.
    RemoteMeetingOccurrence(QString sourceIdentifier, QString sourceTitle, RemoteCalendarDescriptor calendar,
                            QString seriesIdentifier, std::optional<Date> occurrenceStart, QString title,
                            Date startDate, Date endDate, bool isAllDay, bool isCanceled,
                            MeetingParticipationStatus participationStatus, bool hasAttendees,
                            std::optional<QString> location, bool isRecurring, std::optional<QUrl> meetingURL)
        : sourceIdentifier(std::move(sourceIdentifier)), sourceTitle(std::move(sourceTitle)),
          calendar(std::move(calendar)), seriesIdentifier(std::move(seriesIdentifier)),
          occurrenceStart(occurrenceStart.value_or(startDate)), title(std::move(title)), startDate(startDate),
          endDate(endDate), isAllDay(isAllDay), isCanceled(isCanceled), participationStatus(participationStatus),
          hasAttendees(hasAttendees), location(std::move(location)), isRecurring(isRecurring),
          meetingURL(std::move(meetingURL))
    {
    }

    // "<calendar identifier>|<series identifier>|<occurrence start>", the start as the shortest
    // decimal that reads back as the same seconds, always with a fraction ("12.0", "12.5").
    QString id() const;

    static RemoteMeetingOccurrence fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(sourceIdentifier, sourceTitle, calendar, seriesIdentifier, occurrenceStart, title, startDate,
                        endDate, isAllDay, isCanceled, participationStatus, hasAttendees, location, isRecurring,
                        meetingURL);
    }
    bool operator==(const RemoteMeetingOccurrence& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const RemoteMeetingOccurrence& value, size_t seed = 0)
    {
        return hashFields(seed, value.sourceIdentifier, value.sourceTitle, value.calendar, value.seriesIdentifier,
                          value.occurrenceStart, value.title, value.startDate, value.endDate, value.isAllDay,
                          value.isCanceled, value.participationStatus, value.hasAttendees, value.location,
                          value.isRecurring, value.meetingURL);
    }
};

} // namespace quorvane
