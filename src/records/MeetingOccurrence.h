#pragma once

#include "records/CalendarDescriptor.h"
#include "records/CalendarKinds.h"
#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane {

// One occurrence of a calendar event as a calendar source delivers it.
struct MeetingOccurrence {
    // The flags, the dates and the identity's dates first, in 32 bytes: a scheduling pass reads
    // these of every fetched occurrence, and the rest of only a few.
    bool isAllDay = false;
    bool isCanceled = false;
    bool hasAttendees = false;
    bool isRecurring = false;
    MeetingParticipationStatus participationStatus = MeetingParticipationStatus::unknown;
    Date startDate;
    Date endDate;
    MeetingIdentity identity;
    QString title;
    std::optional<QString> location;
    CalendarDescriptor calendar;
    std::optional<QUrl> meetingURL;

    MeetingOccurrence() = default;
    MeetingOccurrence(MeetingIdentity identity, QString title, Date startDate, Date endDate, bool isAllDay,
                      bool isCanceled, MeetingParticipationStatus participationStatus, bool hasAttendees,
                      std::optional<QString> location, bool isRecurring, CalendarDescriptor calendar,
                      std::optional<QUrl> meetingURL)
        : isAllDay(isAllDay), isCanceled(isCanceled), hasAttendees(hasAttendees), isRecurring(isRecurring),
          participationStatus(participationStatus), startDate(startDate), endDate(endDate),
          identity(std::move(identity)), title(std::move(title)), location(std::move(location)),
          calendar(std::move(calendar)), meetingURL(std::move(meetingURL))
    {
    }

    // The older form with a declined flag in place of the status: true gives declined,
    // false gives unknown.
    static MeetingOccurrence withDeclinedFlag(MeetingIdentity identity, QString title, Date startDate, Date endDate,
                                              bool isAllDay, bool isCanceled, bool isDeclined, bool hasAttendees,
                                              std::optional<QString> location, bool isRecurring,
                                              CalendarDescriptor calendar, std::optional<QUrl> meetingURL)
    {
        return MeetingOccurrence(
            std::move(identity), std::move(title), startDate, endDate, isAllDay, isCanceled,
            isDeclined ? MeetingParticipationStatus::declined : MeetingParticipationStatus::unknown, hasAttendees,
            std::move(location), isRecurring, std::move(calendar), std::move(meetingURL));
    }

    const MeetingIdentity& id() const { return identity; }
    const QString& calendarTitle() const { return calendar.title; }
    const std::optional<QString>& calendarColorHex() const { return calendar.colorHex; }

    // Other attendees, or a join link.
    bool isMeetingLike() const { return hasAttendees || meetingURL.has_value(); }
    bool isDeclined() const { return participationStatus == MeetingParticipationStatus::declined; }

    // The order in which calendar sources list occurrences: by start, then end, then series
    // identifier in plain order.
    static bool isInStartOrder(const MeetingOccurrence& a, const MeetingOccurrence& b);
    // Puts the occurrences in start order; those alike in all three keep their order. Each one
    // is moved once: the order is found on positions, not on the occurrences themselves.
    static void sortByStart(QList<MeetingOccurrence>& occurrences);

    static MeetingOccurrence fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(identity, title, startDate, endDate, isAllDay, isCanceled, participationStatus, hasAttendees,
                        location, isRecurring, calendar, meetingURL);
    }
    bool operator==(const MeetingOccurrence& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const MeetingOccurrence& value, size_t seed = 0)
    {
        return hashFields(seed, value.identity, value.title, value.startDate, value.endDate, value.isAllDay,
                          value.isCanceled, value.participationStatus, value.hasAttendees, value.location,
                          value.isRecurring, value.calendar, value.meetingURL);
    }
};

} // namespace quorvane
