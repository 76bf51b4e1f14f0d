/*
 * Decodes a Google event and its nested date-times, attendees and conference entry points from
 * JSON. It also answers two questions about a decoded event: its video links and the signed-in
 * user's attendee entry. Each `fromJson` lists its keys in the struct's declaration order, because
 * the braced initialiser fills members by position. Only an event's id, start and end, and an
 * entry point's type and URI, are read as required. Every other key may be absent.
 */
#include "providers/GoogleCalendarEvent.h"

namespace quorvane {

using namespace Qt::StringLiterals;

GoogleEventDateTime GoogleEventDateTime::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GoogleEventDateTime{
        reader.optional<QString>("date"_L1),
        reader.optional<QString>("dateTime"_L1),
        reader.optional<QString>("timeZone"_L1),
    };
}

GoogleEventAttendee GoogleEventAttendee::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // The JSON key "self" fills the `selfAttendee` member.
    return GoogleEventAttendee{
        reader.optional<QString>("email"_L1),
        reader.optional<QString>("displayName"_L1),
        reader.optional<bool>("self"_L1),
        reader.optional<QString>("responseStatus"_L1),
    };
}

GoogleConferenceEntryPoint GoogleConferenceEntryPoint::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GoogleConferenceEntryPoint{
        reader.required<QString>("entryPointType"_L1), reader.required<QString>("uri"_L1),
        reader.optional<QString>("label"_L1),          reader.optional<QString>("pin"_L1),
        reader.optional<QString>("accessCode"_L1),     reader.optional<QString>("meetingCode"_L1),
        reader.optional<QString>("passcode"_L1),       reader.optional<QString>("password"_L1),
    };
}

QList<GoogleConferenceEntryPoint> GoogleConferenceData::videoEntryPoints() const
{
    QList<GoogleConferenceEntryPoint> result;
    // Absent entry points give an empty list, the same result as an empty array.
    if (!entryPoints)
        return result;
    for (const auto& entryPoint : *entryPoints) {
        // The comparison is exact and case-sensitive, so "Video" is not kept.
        if (entryPoint.entryPointType == "video"_L1)
            result.append(entryPoint);
    }
    return result;
}

GoogleConferenceData GoogleConferenceData::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GoogleConferenceData{reader.optional<QList<GoogleConferenceEntryPoint>>("entryPoints"_L1)};
}

QList<GoogleConferenceEntryPoint> GoogleCalendarEvent::videoEntryPoints() const
{
    // An event without conference data has no video entry points.
    return conferenceData ? conferenceData->videoEntryPoints() : QList<GoogleConferenceEntryPoint>();
}

std::optional<GoogleEventAttendee> GoogleCalendarEvent::currentUserAttendee() const
{
    if (!attendees)
        return std::nullopt;
    for (const auto& attendee : *attendees) {
        // An attendee whose "self" flag is absent counts as not the user. The first flagged entry
        // wins and any later ones are ignored.
        if (attendee.selfAttendee.value_or(false))
            return attendee;
    }
    return std::nullopt;
}

GoogleCalendarEvent GoogleCalendarEvent::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // The "start" and "end" objects are required, although each of their fields may still be
    // absent.
    return GoogleCalendarEvent{
        reader.required<QString>("id"_L1),
        reader.optional<QString>("iCalUID"_L1),
        reader.optional<QString>("status"_L1),
        reader.optional<QString>("summary"_L1),
        reader.optional<QString>("description"_L1),
        reader.optional<QString>("location"_L1),
        reader.required<GoogleEventDateTime>("start"_L1),
        reader.required<GoogleEventDateTime>("end"_L1),
        reader.optional<QString>("eventType"_L1),
        reader.optional<QString>("transparency"_L1),
        reader.optional<QList<GoogleEventAttendee>>("attendees"_L1),
        reader.optional<QString>("recurringEventId"_L1),
        reader.optional<GoogleEventDateTime>("originalStartTime"_L1),
        reader.optional<QString>("hangoutLink"_L1),
        reader.optional<GoogleConferenceData>("conferenceData"_L1),
    };
}

} // namespace quorvane
