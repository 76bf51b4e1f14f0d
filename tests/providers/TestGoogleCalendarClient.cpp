/*
 * Drives GoogleCalendarClient against a FakeHTTPTransport that replays queued responses and
 * records every request. Each test queues bodies first, runs one client task to completion with
 * runTask, and then inspects what was sent. The tests rely on the queued responses answering the
 * client's requests in order, so each enqueue stands for one request the client is expected to
 * make. Together they pin the request shape, paging, URL escaping and joining, checks that fail
 * before anything is sent, and how HTTP failures, Retry-After, undecodable bodies and transport
 * errors reach the caller.
 */
#include "providers/GoogleCalendarClient.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/RemoteHTTPError.h"
#include "providers/URLSessionError.h"

#include "providers/Fixtures.h"
#include "support/FakeHTTPTransport.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::FakeHTTPTransport;
using quorvane::testing::fixture;
using quorvane::testing::runTask;
using quorvane::testing::utc;

namespace {

// Returns the GoogleCalendarClientError the task threw, or nullopt when it finished normally.
// Other exception types are not caught, so they escape to the test; that is how transport errors
// are shown to pass through unwrapped.
template<class T>
std::optional<GoogleCalendarClientError> clientFailure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const GoogleCalendarClientError& error) {
        return error;
    }
    return std::nullopt;
}

// Splices the raw JSON text of items after the items key, so passing null yields a page whose
// items member is null. The token member is appended verbatim, which lets a test leave it out, set
// it empty or set it to null.
QByteArray calendarPage(const char* items, const char* tokenMember = nullptr)
{
    QByteArray page = QByteArray("{\"items\":") + items;
    if (tokenMember)
        page += QByteArray(",") + tokenMember;
    return page + "}";
}

// Each test gets its own transport and a client on the default base URL, so the recorded requests
// start empty in every test.
class GoogleCalendarClientTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    GoogleCalendarClient client{transport};

    // FullyEncoded keeps the percent escapes as they go on the wire instead of decoding them back.
    QString requestedURL(qsizetype index) const
    {
        return transport->requests().at(index).url.toString(QUrl::FullyEncoded);
    }
};

// The first calendar list request has no pageToken; later pages append it after these fixed query
// items.
const char* const calendarListURL = "https://www.googleapis.com/calendar/v3/users/me/calendarList"
                                    "?maxResults=250&minAccessRole=reader&showDeleted=false&showHidden=true";

} // namespace

TEST_F(GoogleCalendarClientTest, EveryRequestIsAnAuthorizedJSONGet)
{
    transport->enqueue(200, fixture("google-userinfo.json"));
    const GoogleUserInfo user = runTask(client.fetchUserInfo(QStringLiteral("ya29.token")));
    EXPECT_EQ(user.subject, QStringLiteral("110169484474386276334"));

    ASSERT_EQ(transport->requests().size(), 1);
    const RemoteHTTPRequest& request = transport->requests()[0];
    EXPECT_EQ(request.url, QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")));
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(60));
    EXPECT_EQ(request.cachePolicy, RemoteHTTPCachePolicy::useProtocolCachePolicy);
    // The comparison is order-sensitive: Accept must come before Authorization.
    const QList<std::pair<QString, QString>> headers{
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("Authorization"), QStringLiteral("Bearer ya29.token")}};
    EXPECT_EQ(request.headers, headers);

    // The token goes out as given: not trimmed, and an empty one leaves the bare prefix.
    transport->enqueue(200, R"({"sub":"1"})");
    runTask(client.fetchUserInfo(QString()));
    EXPECT_EQ(transport->requests()[1].header(QStringLiteral("Authorization")), QStringLiteral("Bearer "));
}

TEST_F(GoogleCalendarClientTest, CalendarsArePagedInOrderWithoutFreeBusyCalendars)
{
    // The first page holds an owner, a freeBusyReader and a calendar without accessRole. Only the
    // freeBusyReader calendar is expected to be dropped, so a missing role is kept.
    transport->enqueue(200, calendarPage(R"([{"id":"a","summary":"A","accessRole":"owner"},
                                             {"id":"busy","summary":"Busy","accessRole":"freeBusyReader"},
                                             {"id":"b","summary":"B"}])",
                                         R"("nextPageToken":"p+2/=")"));
    transport->enqueue(200,
                       calendarPage(R"([{"id":"c","summary":"C","accessRole":"reader"}])", R"("nextPageToken":"")"));

    const QList<GoogleCalendar> calendars = runTask(client.fetchCalendars(QStringLiteral("t")));
    QStringList ids;
    for (const auto& calendar : calendars)
        ids.append(calendar.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    ASSERT_EQ(transport->requests().size(), 2);
    EXPECT_EQ(requestedURL(0).toStdString(), calendarListURL);
    // The token is escaped as a query value: '+' becomes %2B and '=' becomes %3D, while '/' is
    // left as is.
    EXPECT_EQ(requestedURL(1).toStdString(), std::string(calendarListURL) + "&pageToken=p%2B2/%3D");
}

TEST_F(GoogleCalendarClientTest, PagingEndsOnAnAbsentEmptyOrNullToken)
{
    // The endings are a missing member, an empty string and JSON null. Each case uses a fresh
    // transport so that its request count is its own.
    for (const char* ending : {static_cast<const char*>(nullptr), R"("nextPageToken":"")", R"("nextPageToken":null)"}) {
        auto fresh = std::make_shared<FakeHTTPTransport>();
        fresh->enqueue(200, calendarPage("null", ending));
        // A null items member must read as an empty page, not as a decoding failure.
        EXPECT_TRUE(runTask(GoogleCalendarClient(fresh).fetchCalendars(QStringLiteral("t"))).isEmpty());
        EXPECT_EQ(fresh->requests().size(), 1);
    }
}

TEST_F(GoogleCalendarClientTest, ARepeatedPageTokenFailsTheWholeListing)
{
    transport->enqueue(200, calendarPage(R"([{"id":"a","summary":"A"}])", R"("nextPageToken":"one")"));
    transport->enqueue(200, calendarPage(R"([{"id":"b","summary":"B"}])", R"("nextPageToken":"two")"));
    // The tokens run one, two, one. The third response is read, its repeated token fails the whole
    // listing, and none of the calendars already read is returned.
    transport->enqueue(200, calendarPage(R"([{"id":"c","summary":"C"}])", R"("nextPageToken":"one")"));

    EXPECT_EQ(clientFailure(client.fetchCalendars(QStringLiteral("t"))), GoogleCalendarClientError::invalidResponse());
    EXPECT_EQ(transport->requests().size(), 3);
}

TEST_F(GoogleCalendarClientTest, EventsAreReadForOneCalendarEscapedAsOnePathSegment)
{
    // The fixture holds three events and a nextPageToken, so a second request follows; its one
    // all-day event makes four.
    transport->enqueue(200, fixture("google-events.json"));
    transport->enqueue(200, R"({"items":[{"id":"last","start":{"date":"2026-03-08"},"end":{"date":"2026-03-09"}}]})");

    // '/', space, '#', '+', '%' and '@' must all be percent-escaped so that the identifier stays a
    // single path segment.
    const QString calendarID = QStringLiteral("team/a b#c+d%e@group.calendar.google.com");
    // The window ends 0.0129 s after midnight. Milliseconds are cut, not rounded, so timeMax reads
    // .012 rather than .013.
    const auto events = runTask(client.fetchEvents(calendarID, utc(2026, 3, 2),
                                                   utc(2026, 3, 9).addingTimeInterval(0.0129), QStringLiteral("t")));
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events.front().summary, QStringLiteral("Weekly sync"));
    EXPECT_EQ(events.back().id, QStringLiteral("last"));

    const std::string first =
        "https://www.googleapis.com/calendar/v3/calendars/team%2Fa%20b%23c%2Bd%25e%40group.calendar.google.com/events"
        "?timeMin=2026-03-02T00:00:00.000Z&timeMax=2026-03-09T00:00:00.012Z&singleEvents=true&showDeleted=false"
        "&orderBy=startTime&maxResults=2500";
    ASSERT_EQ(transport->requests().size(), 2);
    EXPECT_EQ(requestedURL(0).toStdString(), first);
    EXPECT_EQ(requestedURL(1).toStdString(),
              first + "&pageToken=CigKGjVxM3YwYTFiMmMzZDRlNWY2ZzdoOGk5ajBrGAEggIDA3tHv8QIaDQgAEgAYuKil8pGQhAM%3D");
    // Pages are fetched one after another; the fake never saw two requests outstanding at once.
    EXPECT_EQ(transport->maximumInFlight(), 1);
}

TEST_F(GoogleCalendarClientTest, ABaseWithOrWithoutATrailingSlashJoinsTheSameWay)
{
    struct Case {
        const char* base;
        const char* url;
    };
    // Exactly one trailing slash is absorbed: v3 and v3/ join the same way, v3// keeps one extra
    // slash, and a base without a path still gets one slash before users.
    const Case cases[] = {
        {"https://calendar.test/calendar/v3", "https://calendar.test/calendar/v3/users/me/calendarList"},
        {"https://calendar.test/calendar/v3/", "https://calendar.test/calendar/v3/users/me/calendarList"},
        {"https://calendar.test/calendar/v3//", "https://calendar.test/calendar/v3//users/me/calendarList"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/users/me/calendarList"},
    };
    for (const auto& c : cases) {
        const GoogleCalendarClient custom(transport, QUrl(QString::fromLatin1(c.base)));
        // RemoveQuery restricts the comparison to scheme, host and path; nullopt means no page
        // token.
        EXPECT_EQ(custom.calendarListURL(std::nullopt).toString(QUrl::RemoveQuery).toStdString(), c.url) << c.base;
    }
}

TEST_F(GoogleCalendarClientTest, BadWindowsAndIdentifiersFailBeforeAnyRequest)
{
    // An empty window, where start equals end, and a reversed window are both invalid intervals.
    EXPECT_EQ(
        clientFailure(client.fetchEvents(QStringLiteral("c"), utc(2026, 3, 2), utc(2026, 3, 2), QStringLiteral("t"))),
        GoogleCalendarClientError::invalidInterval());
    EXPECT_EQ(
        clientFailure(client.fetchEvents(QStringLiteral("c"), utc(2026, 3, 3), utc(2026, 3, 2), QStringLiteral("t"))),
        GoogleCalendarClientError::invalidInterval());
    EXPECT_EQ(clientFailure(client.fetchEvents(QString(), utc(2026, 3, 2), utc(2026, 3, 3), QStringLiteral("t"))),
              GoogleCalendarClientError::invalidURL());
    // With both an empty identifier and an empty window the interval error wins, so the window is
    // checked first.
    EXPECT_EQ(clientFailure(client.fetchEvents(QString(), utc(2026, 3, 2), utc(2026, 3, 2), QStringLiteral("t"))),
              GoogleCalendarClientError::invalidInterval());
    // Text with an unpaired surrogate has no UTF-8 form to escape.
    EXPECT_EQ(clientFailure(
                  client.fetchEvents(QString(QChar(0xD800)), utc(2026, 3, 2), utc(2026, 3, 3), QStringLiteral("t"))),
              GoogleCalendarClientError::invalidURL());
    // An unparsable base URL fails the calendar listing with the same error as an identifier that
    // cannot be escaped.
    EXPECT_EQ(
        clientFailure(
            GoogleCalendarClient(transport, QUrl(QStringLiteral("http://[bad"))).fetchCalendars(QStringLiteral("t"))),
        GoogleCalendarClientError::invalidURL());
    EXPECT_TRUE(transport->requests().isEmpty());
}

TEST_F(GoogleCalendarClientTest, FailedResponsesCarryGooglesMessage)
{
    struct Case {
        qint64 status;
        const char* body;
        std::optional<QString> message;
        const char* text;
    };
    // Message selection works as follows. A nested error.message is used. A plain error string is
    // used, but error_description takes precedence over it. An empty nested message falls back to
    // the top-level message. A non-string nested message is skipped, while a blank top-level one
    // is kept unchanged. An empty body, HTML, a JSON array and an error object without a message
    // give no message at all. Without a message, the text ends after the status with a period.
    const Case cases[] = {
        {403,
         R"({"error":{"code":403,"message":"The request is missing a valid API key.","status":"PERMISSION_DENIED"}})",
         QStringLiteral("The request is missing a valid API key."),
         "Google Calendar returned HTTP 403: The request is missing a valid API key."},
        {500, "", std::nullopt, "Google Calendar returned HTTP 500."},
        {400, R"({"error":"invalid_grant"})", QStringLiteral("invalid_grant"),
         "Google Calendar returned HTTP 400: invalid_grant"},
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         QStringLiteral("Token has been expired or revoked."),
         "Google Calendar returned HTTP 400: Token has been expired or revoked."},
        {401, R"({"error":{"message":""},"message":"fallback"})", QStringLiteral("fallback"),
         "Google Calendar returned HTTP 401: fallback"},
        {404, R"({"error":{"message":5},"message":"   "})", QStringLiteral("   "),
         "Google Calendar returned HTTP 404:    "},
        {302, "<html>moved</html>", std::nullopt, "Google Calendar returned HTTP 302."},
        {503, R"(["Service unavailable"])", std::nullopt, "Google Calendar returned HTTP 503."},
        {429, R"({"error":{"errors":[]}})", std::nullopt, "Google Calendar returned HTTP 429."},
    };
    for (const auto& c : cases) {
        transport->enqueue(c.status, QByteArray(c.body));
        const auto failure = clientFailure(client.fetchCalendars(QStringLiteral("t")));
        ASSERT_TRUE(failure.has_value()) << c.body;
        EXPECT_EQ(*failure, GoogleCalendarClientError::httpFailure(c.status, c.message)) << c.body;
        EXPECT_EQ(failure->message().toStdString(), c.text);
    }
}

TEST_F(GoogleCalendarClientTest, AFailureCarriesTheWaitGoogleAskedFor)
{
    struct Case {
        const char* header;
        std::optional<double> retryAfter;
    };
    // Only a bare number of seconds counts, fractions included. An HTTP date, a leading space, inf
    // and a missing header all leave the wait unset.
    const Case cases[] = {
        {"30", 30.0},          {"1.5", 1.5},          {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {" 30", std::nullopt}, {"inf", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        QMap<QString, QString> headers;
        if (c.header)
            headers.insert(QStringLiteral("Retry-After"), QString::fromLatin1(c.header));
        // The empty body leaves the failure without a message, so only the wait varies between
        // cases.
        transport->enqueue(503, QByteArray(), headers);
        const auto failure = clientFailure(client.fetchCalendars(QStringLiteral("t")));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, GoogleCalendarClientError::httpFailure(503, std::nullopt, c.retryAfter))
            << (c.header ? c.header : "no header");
    }
}

TEST_F(GoogleCalendarClientTest, UnreadableSuccessesAreInvalidResponses)
{
    // An empty body, non-JSON text, a calendar without a summary, items given as an object and a
    // numeric nextPageToken are all invalid responses, not HTTP failures.
    for (const char* body :
         {"", "not json", R"({"items":[{"id":"a"}]})", R"({"items":{}})", R"({"nextPageToken":7})"}) {
        transport->enqueue(200, QByteArray(body));
        EXPECT_EQ(clientFailure(client.fetchCalendars(QStringLiteral("t"))),
                  GoogleCalendarClientError::invalidResponse())
            << body;
    }
    // A 204 carries no body, so even a success status fails to decode user info.
    transport->enqueue(204);
    EXPECT_EQ(clientFailure(client.fetchUserInfo(QStringLiteral("t"))), GoogleCalendarClientError::invalidResponse());
}

TEST_F(GoogleCalendarClientTest, AFailureOnALaterPageReturnsNothing)
{
    // The first page succeeds and promises a second, whose request then times out.
    transport->enqueue(200, calendarPage(R"([{"id":"a","summary":"A"}])", R"("nextPageToken":"2")"));
    transport->enqueueFailure(URLSessionError::timedOut());
    try {
        runTask(client.fetchCalendars(QStringLiteral("t")));
        ADD_FAILURE() << "the listing should fail";
    } catch (const URLSessionError& error) {
        // Transport failures are passed on as they are, not wrapped.
        EXPECT_EQ(error, URLSessionError::timedOut());
    }

    // A RemoteHTTPError from the transport also propagates as its own type.
    transport->enqueueFailure(RemoteHTTPError::nonHTTPResponse());
    EXPECT_THROW(runTask(client.fetchUserInfo(QStringLiteral("t"))), RemoteHTTPError);

    // The first events page is empty but readable. On the second, an attendee's self is a string,
    // so the whole listing becomes invalidResponse.
    transport->enqueue(200, R"({"items":[],"nextPageToken":"2"})");
    transport->enqueue(200, R"({"items":[{"id":"e","start":{},"end":{},"attendees":[{"self":"yes"}]}]})");
    EXPECT_EQ(
        clientFailure(client.fetchEvents(QStringLiteral("c"), utc(2026, 3, 2), utc(2026, 3, 3), QStringLiteral("t"))),
        GoogleCalendarClientError::invalidResponse());
}

TEST(GoogleCalendarClientError, MessagesAreFixed)
{
    EXPECT_EQ(GoogleCalendarClientError::invalidInterval().message(),
              QStringLiteral("The Google Calendar time range is invalid."));
    EXPECT_EQ(GoogleCalendarClientError::invalidURL().message(),
              QStringLiteral("A Google Calendar URL could not be constructed."));
    EXPECT_EQ(GoogleCalendarClientError::invalidResponse().message(),
              QStringLiteral("Google Calendar returned data that Quorvane could not read."));
    // A missing message and an empty message are different failures, and the status also takes
    // part in equality.
    EXPECT_NE(GoogleCalendarClientError::httpFailure(401, std::nullopt),
              GoogleCalendarClientError::httpFailure(401, QString()));
    EXPECT_NE(GoogleCalendarClientError::httpFailure(401, std::nullopt),
              GoogleCalendarClientError::httpFailure(403, std::nullopt));
}
