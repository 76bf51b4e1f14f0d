/*
 * Fetches a signed-in user's profile, calendars and one calendar's events from Graph and maps the
 * answers into records. Each public fetch hands a copy of the client to a coroutine here. url()
 * builds the first address, makeRequest() adds the token and headers, and fetchJSON() checks the
 * status and decodes the body. fetchAllPages() follows nextPageURL() until a page has no link, and
 * mapAll() converts each wire record. A non-2xx status, an undecodable body, a refused link or an
 * unmappable item throws, so a listing comes back whole or not at all.
 */
#include "providers/MicrosoftGraphCalendarClient.h"

#include "providers/InternetDateTime.h"
#include "providers/MicrosoftGraphCalendarClientError.h"
#include "providers/MicrosoftGraphServiceError.h"
#include "providers/MicrosoftGraphWire.h"
#include "providers/ProviderHosts.h"
#include "records/Text.h"

#include <QSet>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// One request and its answer as the expected wire record.
template<class Wire>
QCoro::Task<Wire> fetchJSON(MicrosoftGraphCalendarClient client, QUrl url, QString accessToken)
{
    // The client and token are parameters taken by value, so the coroutine frame keeps its own
    // transport pointer and base URL across the suspension. Exceptions from the transport pass
    // through unchanged.
    const RemoteHTTPResponse response = co_await client.transport->send(client.makeRequest(url, accessToken));
    // Any status outside 200-299, 3xx included, becomes a service error carrying the status,
    // Graph's code and message, and the retry-after seconds.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw MicrosoftGraphCalendarClientError::service(MicrosoftGraphServiceError::fromResponse(response));
    // Only JsonDecodingError is turned into invalidResponse; any other exception from decoding
    // propagates as it is.
    try {
        co_return json::decodeFromBytes<Wire>(response.data);
    } catch (const JsonDecodingError&) {
        throw MicrosoftGraphCalendarClientError::invalidResponse();
    }
}

// Every page of a listing, one after another. A link that was fetched before would make a
// cycle; the listing fails instead, and nothing gathered so far is returned.
template<class Item>
QCoro::Task<QList<Item>> fetchAllPages(MicrosoftGraphCalendarClient client, QUrl firstURL, QString accessToken)
{
    QSet<QString> fetched;
    QList<Item> items;
    std::optional<QUrl> next = std::move(firstURL);
    while (next) {
        // Links are compared by their fully encoded text. A link back to the first URL or to any
        // later page is caught before it is requested again: page two pointing back at page one
        // fails on the third pass.
        const QString key = next->toString(QUrl::FullyEncoded);
        if (fetched.contains(key))
            throw MicrosoftGraphCalendarClientError::invalidResponse();
        fetched.insert(key);
        auto page = co_await fetchJSON<graph::PageWire<Item>>(client, *next, accessToken);
        items.append(std::move(page.value));
        // A missing or blank nextLink ends the loop. A link to another host, or one not over
        // https, throws from nextPageURL.
        next = client.nextPageURL(page.nextLink);
    }
    co_return items;
}

template<class Record, class Wire, class Make>
QList<Record> mapAll(const QList<Wire>& wires, Make make)
{
    QList<Record> records;
    records.reserve(wires.size());
    for (const Wire& wire : wires) {
        // A wire record that cannot be mapped, such as a calendar with a blank name, fails the
        // whole listing instead of being skipped.
        auto record = make(wire);
        if (!record)
            throw MicrosoftGraphCalendarClientError::invalidResponse();
        records.append(std::move(*record));
    }
    return records;
}

QCoro::Task<MicrosoftGraphProfile> fetchProfileWith(MicrosoftGraphCalendarClient client, QString accessToken)
{
    // Both mail and userPrincipalName are asked for because makeProfile falls back to the second
    // when the first is missing or blank.
    const QUrl url = client.url({u"me"_s}, {{u"$select"_s, u"id,displayName,mail,userPrincipalName"_s}});
    const auto wire = co_await fetchJSON<graph::ProfileWire>(client, url, std::move(accessToken));
    auto profile = graph::makeProfile(wire);
    if (!profile)
        throw MicrosoftGraphCalendarClientError::invalidResponse();
    co_return std::move(*profile);
}

QCoro::Task<QList<MicrosoftGraphCalendar>> fetchCalendarsWith(MicrosoftGraphCalendarClient client, QString accessToken)
{
    const QUrl url =
        client.url({u"me"_s, u"calendars"_s}, {{u"$select"_s, MicrosoftGraphCalendarClient::calendarFieldList()}});
    const auto wires = co_await fetchAllPages<graph::CalendarWire>(client, url, std::move(accessToken));
    co_return mapAll<MicrosoftGraphCalendar>(wires, graph::makeCalendar);
}

// Formats an interval bound for the calendarView query. An instant that cannot be written, one
// that is not finite or lies outside years 0000-9999, is reported as an unbuildable URL.
QString instantText(Date date)
{
    const auto text = formatInternetDateTimeWithMilliseconds(date);
    if (!text)
        throw MicrosoftGraphCalendarClientError::invalidURL();
    return *text;
}

QCoro::Task<QList<MicrosoftGraphEvent>> fetchEventsWith(MicrosoftGraphCalendarClient client, QString calendarID,
                                                        DateInterval interval, QString accessToken)
{
    // An empty or reversed interval, for example end equal to start, is refused before any URL is
    // built or request sent.
    if (!(interval.end > interval.start))
        throw MicrosoftGraphCalendarClientError::invalidInterval();
    // An empty identifier would leave an empty path segment between "calendars" and
    // "calendarView", so it is refused as an unbuildable URL.
    if (calendarID.isEmpty())
        throw MicrosoftGraphCalendarClientError::invalidURL();
    // The bounds are formatted while the query is built, so an unwritable bound throws before any
    // request is made.
    const QUrl url = client.url({u"me"_s, u"calendars"_s, calendarID, u"calendarView"_s},
                                {{u"startDateTime"_s, instantText(interval.start)},
                                 {u"endDateTime"_s, instantText(interval.end)},
                                 {u"$select"_s, MicrosoftGraphCalendarClient::eventFieldList()}});
    const auto wires = co_await fetchAllPages<graph::EventWire>(client, url, std::move(accessToken));
    co_return mapAll<MicrosoftGraphEvent>(wires, graph::makeEvent);
}

} // namespace

QUrl MicrosoftGraphCalendarClient::defaultBaseURL()
{
    // Built once on first use from the Graph host constant; its trailing slash lets url() append
    // segments directly.
    static const QUrl url(u"https://"_s + QLatin1String(providerhosts::microsoftGraph) + u"/v1.0/"_s);
    return url;
}

QString MicrosoftGraphCalendarClient::calendarFieldList()
{
    // These are the JSON names CalendarWire::fromJson reads. A member left out here arrives absent
    // and takes its default in makeCalendar; "canEdit" feeds allowsContentModifications.
    static const QString fields = QStringList{u"id"_s,    u"name"_s,    u"hexColor"_s,           u"isDefaultCalendar"_s,
                                              u"owner"_s, u"canEdit"_s, u"canViewPrivateItems"_s}
                                      .join(u',');
    return fields;
}

QString MicrosoftGraphCalendarClient::eventFieldList()
{
    // Both "onlineMeeting" and "onlineMeetingUrl" are selected because makeEvent keeps the join
    // link and the older link side by side.
    static const QString fields = QStringList{u"id"_s,
                                              u"subject"_s,
                                              u"bodyPreview"_s,
                                              u"body"_s,
                                              u"location"_s,
                                              u"start"_s,
                                              u"end"_s,
                                              u"originalStart"_s,
                                              u"isAllDay"_s,
                                              u"isCancelled"_s,
                                              u"attendees"_s,
                                              u"responseStatus"_s,
                                              u"type"_s,
                                              u"seriesMasterId"_s,
                                              u"iCalUId"_s,
                                              u"onlineMeeting"_s,
                                              u"onlineMeetingUrl"_s}
                                      .join(u',');
    return fields;
}

MicrosoftGraphCalendarClient::MicrosoftGraphCalendarClient(std::shared_ptr<RemoteHTTPTransport> transport, QUrl baseURL)
    : transport(std::move(transport)), baseURL(std::move(baseURL))
{
}

QCoro::Task<MicrosoftGraphProfile> MicrosoftGraphCalendarClient::fetchProfile(QString accessToken) const
{
    return fetchProfileWith(*this, std::move(accessToken));
}

QCoro::Task<QList<MicrosoftGraphCalendar>> MicrosoftGraphCalendarClient::fetchCalendars(QString accessToken) const
{
    return fetchCalendarsWith(*this, std::move(accessToken));
}

QCoro::Task<QList<MicrosoftGraphEvent>>
MicrosoftGraphCalendarClient::fetchEvents(QString calendarID, DateInterval interval, QString accessToken) const
{
    return fetchEventsWith(*this, std::move(calendarID), interval, std::move(accessToken));
}

QUrl MicrosoftGraphCalendarClient::url(const QStringList& pathComponents, const QueryItems& queryItems) const
{
    // The base URL is checked on every call. A client built with a non-https or hostless root
    // fails here with invalidURL before any token is sent.
    if (!baseURL.isValid() || baseURL.scheme().toLower() != "https"_L1 || baseURL.host().isEmpty())
        throw MicrosoftGraphCalendarClientError::invalidURL();
    // A root path "/v1.0" gets its slash added, so the components {"me","calendars"} give
    // "/v1.0/me/calendars".
    QString path = baseURL.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    QStringList encoded;
    for (const QString& component : pathComponents) {
        const auto encodedComponent = percentEncodedPathComponent(component);
        if (!encodedComponent)
            throw MicrosoftGraphCalendarClientError::invalidURL();
        encoded.append(*encodedComponent);
    }
    QUrl result = baseURL;
    result.setPath(path + encoded.join(u'/'), QUrl::TolerantMode);
    // With no query items, any query carried by the base URL is cleared; otherwise the encoded
    // query replaces it.
    if (queryItems.isEmpty()) {
        result.setQuery(QString());
    } else {
        const auto query = percentEncodedQuery(queryItems);
        if (!query)
            throw MicrosoftGraphCalendarClientError::invalidURL();
        result.setQuery(*query, QUrl::TolerantMode);
    }
    // Catches a combination that the tolerant setters accepted but that does not form a valid URL.
    if (!result.isValid())
        throw MicrosoftGraphCalendarClientError::invalidURL();
    return result;
}

RemoteHTTPRequest MicrosoftGraphCalendarClient::makeRequest(const QUrl& url, const QString& accessToken) const
{
    RemoteHTTPRequest request(url);
    request.method = u"GET"_s;
    request.cachePolicy = RemoteHTTPCachePolicy::useProtocolCachePolicy;
    request.timeoutInterval = std::chrono::seconds(60);
    request.setHeader(u"Authorization"_s, u"Bearer "_s + accessToken);
    request.setHeader(u"Accept"_s, u"application/json"_s);
    // Event times in UTC and identifiers that survive moving an item between folders.
    request.setHeader(u"Prefer"_s, uR"(outlook.timezone="UTC", IdType="ImmutableId")"_s);
    return request;
}

std::optional<QUrl> MicrosoftGraphCalendarClient::nextPageURL(const std::optional<QString>& nextLink) const
{
    // A missing, empty or all-white-space link means the listing has ended.
    const auto trimmed = text::trimmedNonEmpty(nextLink);
    if (!trimmed)
        return std::nullopt;
    // A paging link comes from the answer, so it is held to the service root's own host over
    // https: the bearer token goes nowhere else.
    const QUrl next(*trimmed, QUrl::StrictMode);
    // The scheme test ignores case, so "HTTPS" passes; a relative link has no scheme and is
    // refused.
    if (!next.isValid() || next.scheme().isEmpty() || next.scheme().toLower() != "https"_L1 || next.host().isEmpty())
        throw MicrosoftGraphCalendarClientError::invalidResponse();
    if (next.host().compare(baseURL.host(), Qt::CaseInsensitive) != 0)
        throw MicrosoftGraphCalendarClientError::invalidResponse();
    return next;
}

} // namespace quorvane
