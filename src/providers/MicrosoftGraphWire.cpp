/*
 * Reads Graph's JSON into plain wire structs and turns them into profile, calendar and event
 * records. Each fromJson reads one object through an ObjectReader; identifiers and the envelope's
 * "error" are read as required, and everything else as optional. The make functions trim texts,
 * drop blank ones and fill defaults. They reject a record with an empty identifier and, for
 * events, an unreadable start or end. Event times come either as text with its own offset or as a
 * wall-clock time plus a zone name, which WallClockZone and fractionAfterWallClock turn into an
 * instant.
 */
#include "providers/MicrosoftGraphWire.h"

#include "providers/InternetDateTime.h"
#include "providers/PosixNumber.h"
#include "providers/TimeZoneNames.h"
#include "records/Text.h"

#include <QDateTime>
#include <QTimeZone>

namespace quorvane::graph {

using namespace Qt::StringLiterals;

ProfileWire ProfileWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return ProfileWire{reader.required<QString>("id"_L1), reader.optional<QString>("displayName"_L1),
                       reader.optional<QString>("mail"_L1), reader.optional<QString>("userPrincipalName"_L1)};
}

EmailAddressWire EmailAddressWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return EmailAddressWire{reader.optional<QString>("name"_L1), reader.optional<QString>("address"_L1)};
}

CalendarWire CalendarWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return CalendarWire{
        reader.required<QString>("id"_L1),
        reader.optional<QString>("name"_L1),
        reader.optional<QString>("hexColor"_L1),
        reader.optional<bool>("isDefaultCalendar"_L1),
        reader.optional<EmailAddressWire>("owner"_L1),
        reader.optional<bool>("canEdit"_L1),
        reader.optional<bool>("canViewPrivateItems"_L1),
    };
}

BodyWire BodyWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return BodyWire{reader.optional<QString>("contentType"_L1), reader.optional<QString>("content"_L1)};
}

LocationWire LocationWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return LocationWire{reader.optional<QString>("displayName"_L1), reader.optional<QString>("locationUri"_L1)};
}

DateTimeTimeZoneWire DateTimeTimeZoneWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return DateTimeTimeZoneWire{reader.optional<QString>("dateTime"_L1), reader.optional<QString>("timeZone"_L1)};
}

ResponseStatusWire ResponseStatusWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return ResponseStatusWire{reader.optional<QString>("response"_L1)};
}

AttendeeWire AttendeeWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return AttendeeWire{reader.optional<QString>("type"_L1), reader.optional<ResponseStatusWire>("status"_L1),
                        reader.optional<EmailAddressWire>("emailAddress"_L1)};
}

OnlineMeetingWire OnlineMeetingWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return OnlineMeetingWire{reader.optional<QString>("joinUrl"_L1)};
}

EventWire EventWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Unlike start and end, originalStart is read as plain text with no zone name, so makeEvent
    // can use it only when it carries its own offset.
    return EventWire{
        reader.required<QString>("id"_L1),
        reader.optional<QString>("subject"_L1),
        reader.optional<QString>("bodyPreview"_L1),
        reader.optional<BodyWire>("body"_L1),
        reader.optional<LocationWire>("location"_L1),
        reader.optional<DateTimeTimeZoneWire>("start"_L1),
        reader.optional<DateTimeTimeZoneWire>("end"_L1),
        reader.optional<QString>("originalStart"_L1),
        reader.optional<bool>("isAllDay"_L1),
        reader.optional<bool>("isCancelled"_L1),
        reader.optional<QList<AttendeeWire>>("attendees"_L1),
        reader.optional<ResponseStatusWire>("responseStatus"_L1),
        reader.optional<QString>("type"_L1),
        reader.optional<QString>("seriesMasterId"_L1),
        reader.optional<QString>("iCalUId"_L1),
        reader.optional<OnlineMeetingWire>("onlineMeeting"_L1),
        reader.optional<QString>("onlineMeetingUrl"_L1),
    };
}

GraphErrorWire GraphErrorWire::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GraphErrorWire{reader.optional<QString>("code"_L1), reader.optional<QString>("message"_L1)};
}

GraphErrorEnvelope GraphErrorEnvelope::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Only the "error" object is required; the code and message inside it may be missing.
    return GraphErrorEnvelope{reader.required<GraphErrorWire>("error"_L1)};
}

namespace {

using text::trimmedNonEmpty;

template<class Wire, class Member>
std::optional<QString> trimmedMember(const std::optional<Wire>& wire, Member member)
{
    // Applies trimmedNonEmpty to one member of an optional wire object through a pointer to
    // member. An absent object gives nothing: an event without "location" leaves both location
    // texts absent.
    return wire ? trimmedNonEmpty((*wire).*member) : std::nullopt;
}

// The zone a wall-clock text is given in, as a clock offset at a given wall time. UTC is
// recognised by name; anything else must be a zone of the system's time-zone database.
struct WallClockZone {
    std::optional<QTimeZone> zone;

    static std::optional<WallClockZone> named(const QString& name)
    {
        // The three UTC spellings match in any case, such as "utc" or "Etc/UTC". Other names go on
        // with their case unchanged.
        const QString upper = name.toUpper();
        if (upper == "UTC"_L1 || upper == "ETC/UTC"_L1 || upper == "GMT"_L1)
            return WallClockZone{};
        // A name that is not a database identifier is refused before QTimeZone is built, and so is
        // a name the system does not know.
        if (!isDatabaseIdentifier(name))
            return std::nullopt;
        QTimeZone zone(name.toUtf8());
        if (!zone.isValid())
            return std::nullopt;
        return WallClockZone{std::move(zone)};
    }

    Date instant(const CivilDateTime& wall) const
    {
        if (!zone)
            return wall.date(0);
        const QDateTime local(QDate(wall.year, wall.month, wall.day), QTime(wall.hour, wall.minute, wall.second),
                              *zone);
        if (local.isValid())
            return Date::fromDateTime(local);
        // A wall time skipped when the clocks went forward is read with the offset in force
        // before the change, which lands it the length of the gap later on the clock.
        const Date asUTC = wall.date(0);
        // The offset is read one day before the wall time taken as UTC, which for a single change
        // lies before the gap. Take a zone moving from one hour ahead of UTC to two, skipping
        // 02:00-03:00. Wall 02:30 read with the one-hour offset gives 01:30 UTC, which the clock
        // shows as 03:30.
        const int offsetBefore = zone->offsetFromUtc((asUTC - std::chrono::days(1)).toDateTime());
        return wall.date(offsetBefore);
    }
};

// Graph writes seconds with seven fraction digits ("14:30:00.0000000"). The digits after the
// full stop are added as a fraction of a second; anything else after the 19 wall-clock
// characters is ignored.
double fractionAfterWallClock(QStringView rest)
{
    // Without a leading full stop there is no fraction; "Z" or an empty rest gives 0.
    if (rest.isEmpty() || rest.front() != u'.')
        return 0.0;
    QString run;
    for (qsizetype i = 1; i < rest.size();) {
        char32_t character = rest[i].unicode();
        qsizetype length = 1;
        if (rest[i].isHighSurrogate() && i + 1 < rest.size() && rest[i + 1].isLowSurrogate()) {
            character = QChar::surrogateToUcs4(rest[i], rest[i + 1]);
            length = 2;
        }
        // The run stops at the first character that is not a number: ".5000000Z" gives "5000000".
        if (!QChar::isNumber(character))
            break;
        run.append(rest.sliced(i, length));
        i += length;
    }
    if (run.isEmpty())
        return 0.0;
    // ".5000000" yields 0.5 seconds. A run posixDouble cannot read adds nothing.
    return posixDouble("0."_L1 + run).value_or(0.0);
}

} // namespace

std::optional<MicrosoftGraphProfile> makeProfile(const ProfileWire& wire)
{
    // An empty identifier gives nothing, which fetchProfile reports as invalidResponse.
    if (wire.id.isEmpty())
        return std::nullopt;
    MicrosoftGraphProfile profile;
    profile.identifier = wire.id;
    profile.displayName = trimmedNonEmpty(wire.displayName);
    profile.emailAddress = trimmedNonEmpty(wire.mail);
    // The user principal name is used only when mail is missing or blank.
    if (!profile.emailAddress)
        profile.emailAddress = trimmedNonEmpty(wire.userPrincipalName);
    return profile;
}

std::optional<MicrosoftGraphCalendar> makeCalendar(const CalendarWire& wire)
{
    const auto title = trimmedNonEmpty(wire.name);
    // A calendar needs both an identifier and a non-blank name; lacking either fails the whole
    // calendar listing in mapAll.
    if (wire.id.isEmpty() || !title)
        return std::nullopt;
    MicrosoftGraphCalendar calendar;
    calendar.identifier = wire.id;
    calendar.title = *title;
    if (const auto color = trimmedNonEmpty(wire.hexColor))
        calendar.colorHex = (color->startsWith(u'#') ? *color : u'#' + *color).toUpper();
    calendar.isDefault = wire.isDefaultCalendar.value_or(false);
    calendar.ownerName = trimmedMember(wire.owner, &EmailAddressWire::name);
    calendar.ownerEmailAddress = trimmedMember(wire.owner, &EmailAddressWire::address);
    calendar.allowsContentModifications = wire.canEdit.value_or(false);
    calendar.canViewPrivateItems = wire.canViewPrivateItems.value_or(false);
    return calendar;
}

std::optional<MicrosoftGraphEvent> makeEvent(const EventWire& wire)
{
    if (wire.id.isEmpty())
        return std::nullopt;
    // Start and end are both required. Without a readable one, makeEvent gives nothing and mapAll
    // then fails the whole listing.
    const auto start = parseDate(wire.start);
    if (!start)
        return std::nullopt;
    const auto end = parseDate(wire.end);
    if (!end)
        return std::nullopt;

    MicrosoftGraphEvent event;
    event.identifier = wire.id;
    // A missing or blank subject becomes "Untitled Meeting", which keeps the title non-empty.
    event.title = trimmedNonEmpty(wire.subject).value_or(u"Untitled Meeting"_s);
    event.bodyPreview = trimmedNonEmpty(wire.bodyPreview);
    event.body = trimmedMember(wire.body, &BodyWire::content);
    event.bodyContentType = trimmedMember(wire.body, &BodyWire::contentType);
    event.location = trimmedMember(wire.location, &LocationWire::displayName);
    event.locationURI = trimmedMember(wire.location, &LocationWire::locationURI);
    event.startDate = *start;
    event.endDate = *end;
    // A missing or unreadable original start stays absent without failing the event. It is read
    // only with its own zone designator.
    event.originalStartDate = parseISO8601Date(wire.originalStart);
    event.isAllDay = wire.isAllDay.value_or(false);
    event.isCancelled = wire.isCancelled.value_or(false);
    // Every attendee entry is kept, even one whose texts are all absent.
    if (wire.attendees) {
        for (const AttendeeWire& attendee : *wire.attendees) {
            event.attendees.append(MicrosoftGraphAttendee{
                trimmedMember(attendee.emailAddress, &EmailAddressWire::name),
                trimmedMember(attendee.emailAddress, &EmailAddressWire::address),
                trimmedNonEmpty(attendee.type),
                trimmedMember(attendee.status, &ResponseStatusWire::response),
            });
        }
    }
    event.responseStatus = trimmedMember(wire.responseStatus, &ResponseStatusWire::response);
    event.eventType = trimmedNonEmpty(wire.type);
    event.seriesMasterIdentifier = trimmedNonEmpty(wire.seriesMasterId);
    event.iCalendarUID = trimmedNonEmpty(wire.iCalUId);
    event.onlineMeetingURL = trimmedMember(wire.onlineMeeting, &OnlineMeetingWire::joinUrl);
    event.legacyOnlineMeetingURL = trimmedNonEmpty(wire.onlineMeetingUrl);
    return event;
}

std::optional<Date> parseISO8601Date(const std::optional<QString>& text)
{
    // Surrounding white space is removed first, since parseInternetDateTime allows nothing after
    // the zone designator.
    const auto trimmed = trimmedNonEmpty(text);
    if (!trimmed)
        return std::nullopt;
    return parseInternetDateTime(*trimmed);
}

std::optional<Date> parseDate(const std::optional<DateTimeTimeZoneWire>& wire)
{
    if (!wire)
        return std::nullopt;
    const auto dateTime = trimmedNonEmpty(wire->dateTime);
    if (!dateTime)
        return std::nullopt;
    // A zone name is required even when dateTime carries its own offset.
    const auto zoneName = trimmedNonEmpty(wire->timeZone);
    if (!zoneName)
        return std::nullopt;
    // A text with its own offset names its instant; the zone name then plays no part.
    if (const auto instant = parseISO8601Date(dateTime))
        return instant;
    const auto zone = WallClockZone::named(*zoneName);
    // Texts shorter than the 19 wall-clock characters are refused here, so first(19) and
    // sliced(19) stay in range.
    if (!zone || dateTime->size() < 19)
        return std::nullopt;
    // Only the first 19 characters must form a strict wall time; a text ending "T14:30:00.0000000"
    // splits into the wall time and ".0000000".
    const auto wall = parseFixedWallTime(QStringView(*dateTime).first(19));
    if (!wall)
        return std::nullopt;
    // The fraction is added after the zone is resolved, so it moves the instant by under a second
    // without changing which offset applied.
    return zone->instant(*wall).addingTimeInterval(fractionAfterWallClock(QStringView(*dateTime).sliced(19)));
}

} // namespace quorvane::graph
