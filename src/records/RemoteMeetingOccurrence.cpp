/*
 * Turns a remote occurrence into its JSON record and back, and builds the text id that names it.
 * fromJson reads every field through one reader and passes them to the full constructor in its
 * order; toJson writes the same keys. id joins the calendar identifier, the series identifier and
 * the occurrence start in seconds, formatted by secondsText.
 */
#include "records/RemoteMeetingOccurrence.h"

#include "records/Json.h"

#include <array>
#include <charconv>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// The shortest decimal that reads back as the same double, in positional notation, with at
// least one digit after the point so that whole seconds read "12.0".
QString secondsText(double seconds)
{
    // Fixed notation writes every integer digit, so a magnitude near the largest double needs over
    // 300 characters; 400 holds any finite double.
    std::array<char, 400> buffer{};
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // value, and fixed rules out an exponent: 12.5 gives "12.5", 12.0 gives "12".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // Infinity and NaN come out as letters ("inf", "-inf", "nan"), so they end in no digit and get
    // no fraction appended.
    const bool isNumber = !text.isEmpty() && (text.back().isDigit());
    if (isNumber && !text.contains(u'.'))
        text += ".0"_L1;
    return text;
}

} // namespace

QString RemoteMeetingOccurrence::id() const
{
    // A start 12 seconds after the reference date in calendar "c" and series "s" gives "c|s|12.0".
    return calendar.identifier + u'|' + seriesIdentifier + u'|'
           + secondsText(occurrenceStart.timeIntervalSinceReferenceDate());
}

RemoteMeetingOccurrence RemoteMeetingOccurrence::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // occurrenceStart is required here, so the constructor's fallback to the start date never
    // applies to records read from JSON.
    return RemoteMeetingOccurrence(
        reader.required<QString>("sourceIdentifier"_L1), reader.required<QString>("sourceTitle"_L1),
        reader.required<RemoteCalendarDescriptor>("calendar"_L1), reader.required<QString>("seriesIdentifier"_L1),
        reader.required<Date>("occurrenceStart"_L1), reader.required<QString>("title"_L1),
        reader.required<Date>("startDate"_L1), reader.required<Date>("endDate"_L1),
        reader.required<bool>("isAllDay"_L1), reader.required<bool>("isCanceled"_L1),
        reader.required<MeetingParticipationStatus>("participationStatus"_L1), reader.required<bool>("hasAttendees"_L1),
        reader.optional<QString>("location"_L1), reader.required<bool>("isRecurring"_L1),
        reader.optional<QUrl>("meetingURL"_L1));
}

QJsonObject RemoteMeetingOccurrence::toJson() const
{
    // location and meetingURL go through setOptional, matching the optional reads in fromJson; all
    // other keys are always written.
    return json::ObjectWriter()
        .set("sourceIdentifier"_L1, sourceIdentifier)
        .set("sourceTitle"_L1, sourceTitle)
        .set("calendar"_L1, calendar)
        .set("seriesIdentifier"_L1, seriesIdentifier)
        .set("occurrenceStart"_L1, occurrenceStart)
        .set("title"_L1, title)
        .set("startDate"_L1, startDate)
        .set("endDate"_L1, endDate)
        .set("isAllDay"_L1, isAllDay)
        .set("isCanceled"_L1, isCanceled)
        .set("participationStatus"_L1, participationStatus)
        .set("hasAttendees"_L1, hasAttendees)
        .setOptional("location"_L1, location)
        .set("isRecurring"_L1, isRecurring)
        .setOptional("meetingURL"_L1, meetingURL)
        .object();
}

} // namespace quorvane
