#pragma once

#include "providers/MicrosoftGraphCalendar.h"
#include "providers/MicrosoftGraphEvent.h"
#include "providers/MicrosoftGraphProfile.h"
#include "providers/WireDecoding.h"
#include "records/Date.h"

#include <QList>
#include <QString>

#include <optional>

// Graph's JSON as the Microsoft Graph client reads it, member by member, and the mapping into
// the records the rest of the program sees. Only the client uses these.
namespace quorvane::graph {

// One page of a Graph collection.
template<class Item>
struct PageWire {
    QList<Item> value{};
    // "@odata.nextLink"
    std::optional<QString> nextLink{};

    static PageWire fromJson(const QJsonValue& json, const QString& path = {})
    {
        using namespace Qt::StringLiterals;
        const json::ObjectReader reader(json, path);
        return PageWire{reader.required<QList<Item>>("value"_L1), reader.optional<QString>("@odata.nextLink"_L1)};
    }
};

struct ProfileWire {
    QString id{};
    std::optional<QString> displayName{};
    std::optional<QString> mail{};
    std::optional<QString> userPrincipalName{};

    static ProfileWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct EmailAddressWire {
    std::optional<QString> name{};
    std::optional<QString> address{};

    static EmailAddressWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct CalendarWire {
    QString id{};
    std::optional<QString> name{};
    std::optional<QString> hexColor{};
    std::optional<bool> isDefaultCalendar{};
    std::optional<EmailAddressWire> owner{};
    std::optional<bool> canEdit{};
    std::optional<bool> canViewPrivateItems{};

    static CalendarWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct BodyWire {
    std::optional<QString> contentType{};
    std::optional<QString> content{};

    static BodyWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct LocationWire {
    std::optional<QString> displayName{};
    // "locationUri"
    std::optional<QString> locationURI{};

    static LocationWire fromJson(const QJsonValue& value, const QString& path = {});
};

// A wall-clock date-time text and the name of the zone it is given in.
struct DateTimeTimeZoneWire {
    std::optional<QString> dateTime{};
    std::optional<QString> timeZone{};

    static DateTimeTimeZoneWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct ResponseStatusWire {
    std::optional<QString> response{};

    static ResponseStatusWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct AttendeeWire {
    std::optional<QString> type{};
    std::optional<ResponseStatusWire> status{};
    std::optional<EmailAddressWire> emailAddress{};

    static AttendeeWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct OnlineMeetingWire {
    std::optional<QString> joinUrl{};

    static OnlineMeetingWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct EventWire {
    QString id{};
    std::optional<QString> subject{};
    std::optional<QString> bodyPreview{};
    std::optional<BodyWire> body{};
    std::optional<LocationWire> location{};
    std::optional<DateTimeTimeZoneWire> start{};
    std::optional<DateTimeTimeZoneWire> end{};
    std::optional<QString> originalStart{};
    std::optional<bool> isAllDay{};
    std::optional<bool> isCancelled{};
    std::optional<QList<AttendeeWire>> attendees{};
    std::optional<ResponseStatusWire> responseStatus{};
    std::optional<QString> type{};
    std::optional<QString> seriesMasterId{};
    std::optional<QString> iCalUId{};
    std::optional<OnlineMeetingWire> onlineMeeting{};
    std::optional<QString> onlineMeetingUrl{};

    static EventWire fromJson(const QJsonValue& value, const QString& path = {});
};

struct GraphErrorWire {
    std::optional<QString> code{};
    std::optional<QString> message{};

    static GraphErrorWire fromJson(const QJsonValue& value, const QString& path = {});
};

// The body of a Graph error response.
struct GraphErrorEnvelope {
    GraphErrorWire error{};

    static GraphErrorEnvelope fromJson(const QJsonValue& value, const QString& path = {});
};

// The mapping. Nothing means the item is rejected, which fails the whole fetch it came in.
std::optional<MicrosoftGraphProfile> makeProfile(const ProfileWire& wire);
std::optional<MicrosoftGraphCalendar> makeCalendar(const CalendarWire& wire);
std::optional<MicrosoftGraphEvent> makeEvent(const EventWire& wire);

// A start or end: the date-time text read as RFC 3339 when it carries a zone designator,
// otherwise as the fixed wall-clock form in the named zone (UTC under "UTC", "Etc/UTC" or "GMT"
// in any letter case, else a zone of the system's time-zone database), with the fraction rule
// of Graph's seven-digit seconds. A missing or blank time-zone name gives nothing either way.
std::optional<Date> parseDate(const std::optional<DateTimeTimeZoneWire>& wire);
// An RFC 3339 date-time with a zone designator, trimmed first.
std::optional<Date> parseISO8601Date(const std::optional<QString>& text);

} // namespace quorvane::graph
