/*
 * Builds and sends the Google requests behind the client's three public fetches. Each public
 * method passes a copy of the client to a free coroutine, so the task keeps its own transport
 * pointer and URLs for as long as it runs. Listings go through `fetchAllPages`, which asks a URL
 * builder for each page, sends the page with `makeRequest`, decodes it with `decodeResponse` and
 * keeps the items a predicate accepts. The URL builders share `url()`, which joins the base URL's
 * path with an already-encoded path and query. `url()` throws `invalidURL` on any failure.
 */
#include "providers/GoogleCalendarClient.h"

#include "providers/GoogleCalendarClientError.h"
#include "providers/GoogleCalendarPages.h"
#include "providers/InternetDateTime.h"
#include "providers/ProviderHosts.h"

#include <QSet>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// Reads one listing page after page. A page token that comes back a second time would loop
// for ever; the listing fails instead and nothing gathered so far is returned.
template<class Item, class MakeURL, class Keep>
QCoro::Task<QList<Item>> fetchAllPages(GoogleCalendarClient client, QString accessToken, MakeURL makeURL, Keep keep)
{
    QList<Item> result;
    QSet<QString> usedTokens;
    std::optional<QString> pageToken;
    // Each pass fetches one page, and the first page is asked for without a token. Example: pages
    // that answer with the tokens "a", then "b", then none take three requests and return the kept
    // items of all three pages.
    for (;;) {
        const QUrl url = makeURL(client, pageToken);
        const RemoteHTTPResponse response = co_await client.transport->send(client.makeRequest(url, accessToken));
        // A non-2xx status or an unreadable body throws here, which ends the whole listing before
        // anything is returned.
        auto page = GoogleCalendarClient::decodeResponse<google::ListPage<Item>>(response);
        // A page without "items" adds nothing, but its next-page token is still followed.
        if (page.items) {
            for (auto& item : *page.items) {
                if (keep(item))
                    result.append(std::move(item));
            }
        }
        // An absent token and an empty token both mark the last page. An empty token is never sent
        // back.
        if (!page.nextPageToken || page.nextPageToken->isEmpty())
            co_return result;
        // Example: pages that answer with "a", "b", then "a" again reach this check with "a"
        // already recorded, so the listing throws `invalidResponse`.
        if (usedTokens.contains(*page.nextPageToken))
            throw GoogleCalendarClientError::invalidResponse();
        usedTokens.insert(*page.nextPageToken);
        // The token is moved only after `insert` has stored its own copy.
        pageToken = std::move(page.nextPageToken);
    }
}

QCoro::Task<GoogleUserInfo> fetchUserInfoWith(GoogleCalendarClient client, QString accessToken)
{
    // User info is read from `userInfoURL`, not from the calendar API base, and it is a single
    // request without pages.
    const RemoteHTTPResponse response =
        co_await client.transport->send(client.makeRequest(client.userInfoURL, accessToken));
    co_return GoogleCalendarClient::decodeResponse<GoogleUserInfo>(response);
}

QCoro::Task<QList<GoogleCalendar>> fetchCalendarsWith(GoogleCalendarClient client, QString accessToken)
{
    // Calendars the user may only see as free or busy have no events to read.
    auto pages = fetchAllPages<GoogleCalendar>(
        std::move(client), std::move(accessToken),
        [](const GoogleCalendarClient& c, const std::optional<QString>& token) { return c.calendarListURL(token); },
        [](const GoogleCalendar& calendar) { return calendar.accessRole != u"freeBusyReader"_s; });
    co_return co_await std::move(pages);
}

QCoro::Task<QList<GoogleCalendarEvent>> fetchEventsWith(GoogleCalendarClient client, QString calendarID, Date start,
                                                        Date end, QString accessToken)
{
    // A start equal to the end is also rejected, before any URL is built or request sent.
    if (!(start < end))
        throw GoogleCalendarClientError::invalidInterval();
    // Built once up front, so that a calendar identifier that makes no URL fails before any
    // request; each page repeats the same query with its token added.
    (void)client.eventsURL(calendarID, start, end, std::nullopt);
    // The task is made in a statement of its own and awaited afterwards: a capturing lambda
    // built inside the co_await expression is a temporary of that expression, and some
    // compilers destroy such temporaries twice across the suspension.
    auto pages = fetchAllPages<GoogleCalendarEvent>(
        std::move(client), std::move(accessToken),
        [calendarID = std::move(calendarID), start, end](const GoogleCalendarClient& c,
                                                         const std::optional<QString>& token) {
            // Every page rebuilds the same query from the captured identifier and window, and only
            // the page token differs.
            return c.eventsURL(calendarID, start, end, token);
        },
        [](const GoogleCalendarEvent&) { return true; });
    co_return co_await std::move(pages);
}

// Formats a query time with milliseconds. A date that cannot be formatted throws `invalidURL`,
// because the text exists only to build the events URL.
QString timeText(Date date)
{
    const auto text = formatInternetDateTimeWithMilliseconds(date);
    if (!text)
        throw GoogleCalendarClientError::invalidURL();
    return *text;
}

} // namespace

QUrl GoogleCalendarClient::defaultCalendarAPIBaseURL()
{
    // The host comes from the shared host constants. The scheme and the API path are fixed here.
    return QUrl(u"https://"_s + QLatin1String(providerhosts::googleAPI) + u"/calendar/v3"_s);
}

QUrl GoogleCalendarClient::defaultUserInfoURL()
{
    return QUrl(u"https://"_s + QLatin1String(providerhosts::googleOpenIDConnect) + u"/v1/userinfo"_s);
}

GoogleCalendarClient::GoogleCalendarClient(std::shared_ptr<RemoteHTTPTransport> transport, QUrl calendarAPIBaseURL,
                                           QUrl userInfoURL)
    : transport(std::move(transport)), calendarAPIBaseURL(std::move(calendarAPIBaseURL)),
      userInfoURL(std::move(userInfoURL))
{
}

QCoro::Task<GoogleUserInfo> GoogleCalendarClient::fetchUserInfo(QString accessToken) const
{
    return fetchUserInfoWith(*this, std::move(accessToken));
}

QCoro::Task<QList<GoogleCalendar>> GoogleCalendarClient::fetchCalendars(QString accessToken) const
{
    return fetchCalendarsWith(*this, std::move(accessToken));
}

QCoro::Task<QList<GoogleCalendarEvent>> GoogleCalendarClient::fetchEvents(QString calendarID, Date start, Date end,
                                                                          QString accessToken) const
{
    return fetchEventsWith(*this, std::move(calendarID), start, end, std::move(accessToken));
}

// Every request is a GET with a 60-second timeout that asks for JSON. The access token is inserted
// as given, so an empty token yields the header "Bearer ".
RemoteHTTPRequest GoogleCalendarClient::makeRequest(const QUrl& url, const QString& accessToken) const
{
    RemoteHTTPRequest request(url);
    request.method = u"GET"_s;
    request.timeoutInterval = std::chrono::seconds(60);
    request.cachePolicy = RemoteHTTPCachePolicy::useProtocolCachePolicy;
    request.setHeader(u"Accept"_s, u"application/json"_s);
    request.setHeader(u"Authorization"_s, u"Bearer "_s + accessToken);
    return request;
}

QUrl GoogleCalendarClient::url(const QString& percentEncodedPath, const QueryItems& queryItems) const
{
    // An invalid base URL throws before any joining is done.
    if (!calendarAPIBaseURL.isValid())
        throw GoogleCalendarClientError::invalidURL();
    QUrl result = calendarAPIBaseURL;
    QString path = result.path(QUrl::FullyEncoded);
    // The trailing slash is dropped so that "/calendar/v3/" joined with "/users/me/calendarList"
    // gives "/calendar/v3/users/me/calendarList" and not a double slash.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The path is already percent-encoded, so it is set in tolerant mode rather than encoded a
    // second time.
    result.setPath(path + percentEncodedPath, QUrl::TolerantMode);
    const auto query = percentEncodedQuery(queryItems);
    // An empty result from `percentEncodedQuery` means the query items could not be encoded.
    if (!query)
        throw GoogleCalendarClientError::invalidURL();
    result.setQuery(*query, QUrl::TolerantMode);
    if (!result.isValid())
        throw GoogleCalendarClientError::invalidURL();
    return result;
}

QUrl GoogleCalendarClient::calendarListURL(const std::optional<QString>& pageToken) const
{
    // Each request asks for up to 250 entries with at least reader access, excluding deleted
    // calendars and including hidden ones. The page token, when there is one, is appended last.
    QueryItems items{
        {u"maxResults"_s, u"250"_s},
        {u"minAccessRole"_s, u"reader"_s},
        {u"showDeleted"_s, u"false"_s},
        {u"showHidden"_s, u"true"_s},
    };
    if (pageToken)
        items.append({u"pageToken"_s, *pageToken});
    return url(u"/users/me/calendarList"_s, items);
}

QUrl GoogleCalendarClient::eventsURL(const QString& calendarID, Date start, Date end,
                                     const std::optional<QString>& pageToken) const
{
    const auto encodedID = percentEncodedPathComponent(calendarID);
    // An empty calendar identifier encodes to an empty component and is rejected here, so it never
    // yields "/calendars//events".
    if (!encodedID || encodedID->isEmpty())
        throw GoogleCalendarClientError::invalidURL();
    // With "singleEvents" set, recurring series come back as separate occurrences, at most 2500 on
    // each page, sorted by start time.
    QueryItems items{
        {u"timeMin"_s, timeText(start)}, {u"timeMax"_s, timeText(end)},  {u"singleEvents"_s, u"true"_s},
        {u"showDeleted"_s, u"false"_s},  {u"orderBy"_s, u"startTime"_s}, {u"maxResults"_s, u"2500"_s},
    };
    if (pageToken)
        items.append({u"pageToken"_s, *pageToken});
    return url(u"/calendars/"_s + *encodedID + u"/events"_s, items);
}

} // namespace quorvane
