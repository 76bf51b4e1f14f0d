/*
 * Builds the records that the scheduler tests use. testCalendar() makes a local calendar
 * descriptor under a chosen identifier. MeetingBuilder fills in a timed one-hour occurrence, and
 * each fluent setter changes one field and returns the builder, so calls can be chained. meeting()
 * starts a builder from a series and a start, and settingsWithLead() makes settings in which only
 * the lead time and the eligibility mode are chosen. The PrintTo overloads let gtest print dates,
 * identities and occurrences by their seconds when an expectation fails.
 */
#pragma once

#include "records/CalendarDescriptor.h"
#include "records/Date.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <ostream>

namespace quorvane::testing {

// Uses the same source identifier as MeetingBuilder::identity(), so a built occurrence and its
// calendar descriptor agree.
inline CalendarDescriptor testCalendar(const QString& identifier = QStringLiteral("cal-work"))
{
    return CalendarDescriptor(identifier, QStringLiteral("Work"), QStringLiteral("source-1"),
                              QStringLiteral("On This Computer"), CalendarSourceKind::local, QStringLiteral("#3366FF"),
                              false, true);
}

// A timed meeting of one hour in the work calendar, unanswered, with other attendees.
struct MeetingBuilder {
    QString series = QStringLiteral("series-1");
    Date start;
    double duration = 3600;
    QString calendarIdentifier = QStringLiteral("cal-work");
    QString title = QStringLiteral("Design review");
    bool isAllDay = false;
    bool isCanceled = false;
    MeetingParticipationStatus status = MeetingParticipationStatus::unknown;
    bool hasAttendees = true;
    std::optional<QUrl> meetingURL;

    MeetingBuilder& withSeries(QString value)
    {
        series = std::move(value);
        return *this;
    }
    MeetingBuilder& at(Date value)
    {
        start = value;
        return *this;
    }
    MeetingBuilder& lasting(double seconds)
    {
        duration = seconds;
        return *this;
    }
    MeetingBuilder& inCalendar(QString value)
    {
        calendarIdentifier = std::move(value);
        return *this;
    }
    MeetingBuilder& titled(QString value)
    {
        title = std::move(value);
        return *this;
    }
    MeetingBuilder& allDay()
    {
        isAllDay = true;
        return *this;
    }
    MeetingBuilder& canceled()
    {
        isCanceled = true;
        return *this;
    }
    MeetingBuilder& answered(MeetingParticipationStatus value)
    {
        status = value;
        return *this;
    }
    MeetingBuilder& alone()
    {
        hasAttendees = false;
        return *this;
    }
    MeetingBuilder& withLink(QUrl value)
    {
        meetingURL = std::move(value);
        return *this;
    }

    // Only source, calendar, series and start make up the identity, so builders that differ only
    // in title, length or flags give equal identities, while a different start gives a different
    // one.
    MeetingIdentity identity() const
    {
        return MeetingIdentity(QStringLiteral("source-1"), calendarIdentifier, series, start);
    }

    MeetingOccurrence build() const
    {
        // The end is start plus duration: a start at 1000 with the default 3600 ends at 4600. The
        // descriptor is rebuilt from calendarIdentifier, so it follows inCalendar().
        return MeetingOccurrence(identity(), title, start, start.addingTimeInterval(duration), isAllDay, isCanceled,
                                 status, hasAttendees, std::nullopt, false, testCalendar(calendarIdentifier),
                                 meetingURL);
    }
    // Implicit, so a chain such as meeting(...).lasting(1800) can be assigned or appended wherever
    // a MeetingOccurrence is expected.
    operator MeetingOccurrence() const { return build(); }
};

inline MeetingBuilder meeting(const QString& series, Date start)
{
    MeetingBuilder builder;
    builder.series = series;
    builder.start = start;
    return builder;
}

inline NotifierSettings settingsWithLead(double leadSeconds, EligibilityMode mode = EligibilityMode::allTimedEvents)
{
    // No calendar selection is stored, and both trailing flags are false.
    return NotifierSettings(leadSeconds, std::nullopt, mode, false, false);
}

} // namespace quorvane::testing

namespace quorvane {

// Readable test failure output for the records the scheduler tests compare.
inline void PrintTo(const Date& date, std::ostream* out)
{
    *out << "Date(" << std::fixed << date.timeIntervalSinceReferenceDate() << ")";
}

inline void PrintTo(const MeetingIdentity& identity, std::ostream* out)
{
    *out << "MeetingIdentity(" << identity.sourceIdentifier.toStdString() << ", "
         << identity.calendarIdentifier.toStdString() << ", " << identity.seriesIdentifier.toStdString() << ", "
         << std::fixed << identity.occurrenceStart.timeIntervalSinceReferenceDate() << ")";
}

// Only the series, title and start–end span are printed, so two occurrences that differ in other
// fields can look alike in a failure message.
inline void PrintTo(const MeetingOccurrence& occurrence, std::ostream* out)
{
    *out << "MeetingOccurrence(" << occurrence.identity.seriesIdentifier.toStdString() << " \""
         << occurrence.title.toStdString() << "\" " << std::fixed
         << occurrence.startDate.timeIntervalSinceReferenceDate() << "-"
         << occurrence.endDate.timeIntervalSinceReferenceDate() << ")";
}

} // namespace quorvane
