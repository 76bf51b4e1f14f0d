/*
 * Decides when two stored meeting identities refer to the same calendar or the same series, and
 * reads an identity back from its JSON object. matches builds on hasSameCalendar: the series
 * identifier must agree first, and the fingerprint test across calendars is reached only when the
 * calendars differ.
 */
#include "records/MeetingIdentity.h"

namespace quorvane {

using namespace Qt::StringLiterals;

bool MeetingIdentity::hasSameCalendar(const MeetingIdentity& other) const
{
    if (!text::equivalent(calendarIdentifier, other.calendarIdentifier))
        return false;
    if (sourceIdentifier.isEmpty() || other.sourceIdentifier.isEmpty())
        return true;
    return text::equivalent(sourceIdentifier, other.sourceIdentifier);
}

bool MeetingIdentity::matches(const MeetingIdentity& other) const
{
    if (!text::equivalent(seriesIdentifier, other.seriesIdentifier))
        return false;
    if (hasSameCalendar(other))
        return true;
    // Across calendars only a store-wide series identifier can match, and only when both
    // calendars are recognised beyond doubt by the same complete, unique fingerprint.
    return seriesIdentifier.startsWith("external:"_L1) && calendarFingerprint && other.calendarFingerprint
           && calendarFingerprint->isComplete() && other.calendarFingerprint->isComplete()
           && calendarFingerprintIsUnique && other.calendarFingerprintIsUnique
           && *calendarFingerprint == *other.calendarFingerprint;
}

MeetingIdentity MeetingIdentity::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    const Date occurrenceStart = reader.required<Date>("occurrenceStart"_L1);
    // Defaults for absent keys: a missing sourceIdentifier reads as empty, which hasSameCalendar
    // lets match any source. A missing scheduledStart falls back to occurrenceStart in the
    // constructor. A missing uniqueness flag reads as false, which keeps the identity out of
    // cross-calendar matching.
    return MeetingIdentity(
        reader.valueOr<QString>("sourceIdentifier"_L1, QString()), reader.required<QString>("calendarIdentifier"_L1),
        reader.required<QString>("seriesIdentifier"_L1), occurrenceStart, reader.optional<Date>("scheduledStart"_L1),
        reader.optional<CalendarFingerprint>("calendarFingerprint"_L1),
        reader.valueOr<bool>("calendarFingerprintIsUnique"_L1, false));
}

} // namespace quorvane
