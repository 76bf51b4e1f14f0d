/*
 * Builds MeetingOccurrence values for alert tests. Each AlertMeeting setter changes one field and
 * returns the builder, so calls chain. build() or the implicit conversion then turns the fields
 * into an occurrence in a local calendar. alertMeeting() starts a chain from a series name and a
 * start time.
 */
#pragma once

#include "records/CalendarDescriptor.h"
#include "records/Date.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane::testing {

// A one-off meeting of one hour in a "Work" calendar, without link or location; the fields the
// alert shows are set through the builder's calls.
struct AlertMeeting {
    QString series = QStringLiteral("series-1");
    QString title = QStringLiteral("Design review");
    Date start = Date(700'000'000.0);
    // In seconds; build() adds this to start with addingTimeInterval to get the end time.
    double duration = 3600;
    std::optional<QString> location;
    bool isRecurring = false;
    std::optional<QString> colorHex = QStringLiteral("#3366FF");
    QString calendarTitle = QStringLiteral("Work");
    std::optional<QUrl> meetingURL;

    AlertMeeting& withSeries(QString value)
    {
        series = std::move(value);
        return *this;
    }
    AlertMeeting& titled(QString value)
    {
        title = std::move(value);
        return *this;
    }
    AlertMeeting& at(Date value)
    {
        start = value;
        return *this;
    }
    AlertMeeting& lasting(double seconds)
    {
        duration = seconds;
        return *this;
    }
    // This overloads at(Date), but a string sets the location and leaves the start untouched.
    AlertMeeting& at(QString value)
    {
        location = std::move(value);
        return *this;
    }
    AlertMeeting& recurring()
    {
        isRecurring = true;
        return *this;
    }
    AlertMeeting& coloured(std::optional<QString> value)
    {
        colorHex = std::move(value);
        return *this;
    }
    AlertMeeting& inCalendar(QString value)
    {
        calendarTitle = std::move(value);
        return *this;
    }
    AlertMeeting& withLink(QString value = QStringLiteral("https://meet.google.com/abc-defg-hij"))
    {
        meetingURL = QUrl(value);
        return *this;
    }

    // The source and calendar IDs are fixed, so two builders with the same series and start
    // produce identities from the same four values.
    MeetingIdentity identity() const
    {
        return MeetingIdentity(QStringLiteral("source-1"), QStringLiteral("cal-work"), series, start);
    }

    MeetingOccurrence build() const
    {
        CalendarDescriptor calendar(QStringLiteral("cal-work"), calendarTitle, QStringLiteral("source-1"),
                                    QStringLiteral("On This Computer"), CalendarSourceKind::local, colorHex, false,
                                    true);
        return MeetingOccurrence(identity(), title, start, start.addingTimeInterval(duration), false, false,
                                 MeetingParticipationStatus::accepted, true, location, isRecurring, calendar,
                                 meetingURL);
    }
    // Because this is implicit, a builder chain can stand wherever a MeetingOccurrence is
    // expected, such as in the brace-initialised meeting lists the tests pass.
    operator MeetingOccurrence() const { return build(); }
};

// The default start is the same instant the view and controller test clocks begin at.
inline AlertMeeting alertMeeting(const QString& series, Date start = Date(700'000'000.0))
{
    AlertMeeting builder;
    builder.series = series;
    builder.start = start;
    return builder;
}

} // namespace quorvane::testing
