/*
 * Exercises MicrosoftGraphCalendarClient over a FakeHTTPTransport, which hands back queued replies
 * in order and records every request it receives. Each test queues replies, drives a client
 * coroutine to completion with runTask, and then checks the returned values, the thrown error, or
 * the recorded requests. The fixture provides one transport and a client over it, and gtest builds
 * a new fixture for every test. Table tests that need a request log starting at zero, or a
 * different base URL, build their own transport or client. Small helpers write one-item calendar
 * and event pages, so each case changes only the field it examines.
 */
#include "providers/MicrosoftGraphCalendarClient.h"
#include "providers/MicrosoftGraphCalendarClientError.h"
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

// Default interval for event fetches. Its start is before its end, so the interval check passes
// and the request goes out.
const DateInterval week{utc(2026, 3, 2), utc(2026, 3, 9)};

// Returns the MicrosoftGraphCalendarClientError the task throws, or nullopt if the task completes.
// Any other exception, such as URLSessionError, is not caught and reaches the caller, which is why
// transport failures are checked with EXPECT_THROW instead.
template<class T>
std::optional<MicrosoftGraphCalendarClientError> clientFailure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const MicrosoftGraphCalendarClientError& error) {
        return error;
    }
    return std::nullopt;
}

// With a link, the "@odata.nextLink" member is added inside the same object before the closing
// brace. For example, calendarsPage("x") gives {"value":[...],"@odata.nextLink":"x"}. The link is
// pasted in without JSON escaping, so callers pass only text that needs none.
QByteArray calendarsPage(const char* nextLink = nullptr)
{
    QByteArray page = R"({"value":[{"id":"c","name":"Calendar"}])";
    if (nextLink)
        page += QByteArray(R"(,"@odata.nextLink":")") + nextLink + "\"";
    return page + "}";
}

// Start and end get the same wall time and zone, so the event has zero length. The mapping does
// not compare end with start, so this shape is still accepted.
QByteArray eventPage(const char* dateTime, const char* timeZone)
{
    return QByteArray(R"({"value":[{"id":"e","subject":"Planning","start":{"dateTime":")") + dateTime
           + R"(","timeZone":")" + timeZone + R"("},"end":{"dateTime":")" + dateTime + R"(","timeZone":")" + timeZone
           + R"("}}]})";
}

class MicrosoftGraphCalendarClientTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    MicrosoftGraphCalendarClient client{transport};

    // Uses the fully encoded form so that comparisons see the exact percent-encoding sent, such as
    // %3D for '=' in a calendar identifier. at() fails the test if no request was recorded at that
    // index.
    std::string requestedURL(qsizetype index) const
    {
        return transport->requests().at(index).url.toString(QUrl::FullyEncoded).toStdString();
    }
};

// Expected URL of the first calendars request. The rule table below also offers it as a next link,
// where it must fail because it repeats the URL already fetched.
const char* const calendarsURL =
    "https://graph.microsoft.com/v1.0/me/calendars?$select=id,name,hexColor,isDefaultCalendar,owner,canEdit,canViewPrivateItems";

} // namespace

// The token is copied after "Bearer " unchanged. The headers are compared as an ordered list, so
// both their order and their exact values are pinned.
TEST_F(MicrosoftGraphCalendarClientTest, RequestsCarryTheTokenAndThePreferences)
{
    transport->enqueue(200, fixture("graph-profile.json"));
    const MicrosoftGraphProfile profile = runTask(client.fetchProfile(QStringLiteral("eyJ0eXAi")));
    EXPECT_EQ(profile.displayName, QStringLiteral("Adele Vance"));

    ASSERT_EQ(transport->requests().size(), 1);
    const RemoteHTTPRequest& request = transport->requests()[0];
    EXPECT_EQ(requestedURL(0), "https://graph.microsoft.com/v1.0/me?$select=id,displayName,mail,userPrincipalName");
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(60));
    EXPECT_TRUE(request.body.isEmpty());
    const QString prefer = QStringLiteral(R"(outlook.timezone="UTC", IdType="ImmutableId")");
    // Checking the length catches any added space or changed quoting in the Prefer value that is
    // hard to see in the literal.
    EXPECT_EQ(prefer.size(), 44);
    const QList<std::pair<QString, QString>> headers{
        {QStringLiteral("Authorization"), QStringLiteral("Bearer eyJ0eXAi")},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("Prefer"), prefer}};
    EXPECT_EQ(request.headers, headers);
}

// A page with an empty value list gives an empty result. A single calendar that cannot be mapped
// fails the whole call instead of being dropped.
TEST_F(MicrosoftGraphCalendarClientTest, CalendarsAreMappedFromEveryPage)
{
    transport->enqueue(200, fixture("graph-calendars.json"));
    const auto calendars = runTask(client.fetchCalendars(QStringLiteral("t")));
    ASSERT_EQ(calendars.size(), 2);
    EXPECT_EQ(calendars[0].identifier, QStringLiteral("AAMkAGI2TG93AAA="));
    EXPECT_EQ(calendars[1].colorHex, QStringLiteral("#1F77B4"));
    EXPECT_EQ(requestedURL(0), calendarsURL);

    transport->enqueue(200, R"({"value":[]})");
    EXPECT_TRUE(runTask(client.fetchCalendars(QStringLiteral("t"))).isEmpty());

    transport->enqueue(200, R"({"value":[{"id":"c","name":"Fine"},{"id":"d","name":"  "}]})");
    EXPECT_EQ(clientFailure(client.fetchCalendars(QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());
}

// The second request is the fixture's next link sent as given. Its encoding (%3A, %24, %2C)
// differs from what the client builds for the first request, which shows the link is not rebuilt
// or re-encoded. The bearer token is still attached to the follow-up request.
TEST_F(MicrosoftGraphCalendarClientTest, EventsFollowTheNextLinkAsGiven)
{
    transport->enqueue(200, fixture("graph-calendarview-page1.json"));
    transport->enqueue(200, fixture("graph-calendarview-page2.json"));

    const auto events = runTask(client.fetchEvents(QStringLiteral("AAMkAGI2TG93AAA="), week, QStringLiteral("t")));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].title, QStringLiteral("Weekly sync"));
    EXPECT_EQ(events[1].title, QStringLiteral("Untitled Meeting"));

    ASSERT_EQ(transport->requests().size(), 2);
    EXPECT_EQ(requestedURL(0),
              "https://graph.microsoft.com/v1.0/me/calendars/AAMkAGI2TG93AAA%3D/calendarView"
              "?startDateTime=2026-03-02T00:00:00.000Z&endDateTime=2026-03-09T00:00:00.000Z"
              "&$select=id,subject,bodyPreview,body,location,start,end,originalStart,isAllDay,isCancelled,attendees,"
              "responseStatus,type,seriesMasterId,iCalUId,onlineMeeting,onlineMeetingUrl");
    EXPECT_EQ(
        requestedURL(1),
        "https://graph.microsoft.com/v1.0/me/calendars/AAMkAGI2TG93AAA%3D/calendarView?startDateTime=2026-03-02T00%3A00%"
        "3A00.000Z&endDateTime=2026-03-09T00%3A00%3A00.000Z&%24select=id%2Csubject&%24skip=1");
    EXPECT_EQ(transport->requests()[1].header(QStringLiteral("Authorization")), QStringLiteral("Bearer t"));
}

// Berlin is UTC+1 in winter, so a wall time of 14:30 there is 13:30 UTC. A zone name that is not
// in the database makes the whole response invalid.
TEST_F(MicrosoftGraphCalendarClientTest, WallClockTimesAreReadInTheirNamedZone)
{
    transport->enqueue(200, eventPage("2026-03-02T14:30:00.0000000", "Europe/Berlin"));
    const auto events = runTask(client.fetchEvents(QStringLiteral("c"), week, QStringLiteral("t")));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].startDate, utc(2026, 3, 2, 13, 30));

    transport->enqueue(200, eventPage("2026-03-02T14:30:00.0000000", "Atlantis/Capital"));
    EXPECT_EQ(clientFailure(client.fetchEvents(QStringLiteral("c"), week, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());
}

// '/', '=' and '+' are percent-encoded, so an identifier can never split the path or alter the
// query.
TEST_F(MicrosoftGraphCalendarClientTest, CalendarIdentifiersStayOnePathComponent)
{
    transport->enqueue(200, R"({"value":[]})");
    runTask(client.fetchEvents(QStringLiteral("a/b=c+d"), week, QStringLiteral("t")));
    EXPECT_EQ(transport->requests()[0].url.path(QUrl::FullyEncoded),
              QStringLiteral("/v1.0/me/calendars/a%2Fb%3Dc%2Bd/calendarView"));

    // The base has no trailing slash, yet "me" is appended after "v1.0" instead of replacing it.
    const MicrosoftGraphCalendarClient noSlash(transport, QUrl(QStringLiteral("https://graph.test/v1.0")));
    EXPECT_EQ(noSlash.url({QStringLiteral("me")}, {}).toString().toStdString(), "https://graph.test/v1.0/me");
}

// Rules checked by the table: a blank link ends paging, and surrounding whitespace is trimmed. The
// host match ignores case, and a port is allowed. A plain-http scheme, a relative link, a
// different or longer host, an empty host, and text that is not a URL each fail after only the
// first request. A link that repeats the first page's URL also fails after only the first request.
TEST_F(MicrosoftGraphCalendarClientTest, NextLinksAreFollowedOnlyWithinTheRules)
{
    struct Case {
        const char* nextLink;
        bool followed;
        bool fails;
    };
    const Case cases[] = {
        {"", false, false},
        {"   ", false, false},
        {"  https://graph.microsoft.com/v1.0/me/calendars?$skiptoken=2  ", true, false},
        {"https://GRAPH.Microsoft.COM/v1.0/me/calendars?$skiptoken=3", true, false},
        {"https://graph.microsoft.com:8443/v1.0/me/calendars?$skiptoken=4", true, false},
        {"http://graph.microsoft.com/v1.0/me/calendars?$skiptoken=5", false, true},
        {"/v1.0/me/calendars?$skiptoken=6", false, true},
        {"https://graph.microsoft.com.evil.example/v1.0/me/calendars", false, true},
        {"https://evil.example/v1.0/me/calendars", false, true},
        {"https:///v1.0/me/calendars", false, true},
        {"not a link", false, true},
        {calendarsURL, false, true},
    };
    for (const auto& c : cases) {
        // A new transport per case keeps the request counts and reply queues separate.
        auto fresh = std::make_shared<FakeHTTPTransport>();
        fresh->enqueue(200, calendarsPage(c.nextLink));
        if (c.followed)
            fresh->enqueue(200, calendarsPage());
        const MicrosoftGraphCalendarClient graph(fresh);
        if (c.fails) {
            EXPECT_EQ(clientFailure(graph.fetchCalendars(QStringLiteral("t"))),
                      MicrosoftGraphCalendarClientError::invalidResponse())
                << c.nextLink;
            EXPECT_EQ(fresh->requests().size(), 1) << c.nextLink;
            continue;
        }
        EXPECT_EQ(runTask(graph.fetchCalendars(QStringLiteral("t"))).size(), c.followed ? 2 : 1) << c.nextLink;
        ASSERT_EQ(fresh->requests().size(), c.followed ? 2 : 1) << c.nextLink;
        if (c.followed) {
            // The followed request goes to exactly the trimmed link.
            EXPECT_EQ(fresh->requests()[1].url, QUrl(QString::fromLatin1(c.nextLink).trimmed())) << c.nextLink;
        }
    }

    // A cycle of links ends at the first link seen twice.
    transport->enqueue(200, calendarsPage("https://graph.microsoft.com/v1.0/page/b"));
    transport->enqueue(200, calendarsPage("https://graph.microsoft.com/v1.0/page/c"));
    transport->enqueue(200, calendarsPage("https://graph.microsoft.com/v1.0/page/b"));
    EXPECT_EQ(clientFailure(client.fetchCalendars(QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());
    // Three requests are made: the first page, page b and page c. Page c points back to b, which
    // was already seen, so no fourth request is sent.
    EXPECT_EQ(transport->requests().size(), 3);
}

// Each kind of second-page failure fails the whole call, and the calendar from the first page is
// not returned.
TEST_F(MicrosoftGraphCalendarClientTest, AFailingSecondPageDiscardsTheFirst)
{
    const char* next = "https://graph.microsoft.com/v1.0/me/calendars?$skip=1";
    // Builds a transport whose first page links to next, followed by the given second reply.
    const auto failingSecondPage = [&](FakeHTTPTransport::Reply second) {
        auto fresh = std::make_shared<FakeHTTPTransport>();
        fresh->enqueue(200, calendarsPage(next));
        fresh->enqueue(std::move(second));
        return fresh;
    };

    auto status = failingSecondPage(FakeHTTPTransport::Reply::with(500));
    const auto serviceFailure = clientFailure(MicrosoftGraphCalendarClient(status).fetchCalendars(QStringLiteral("t")));
    ASSERT_TRUE(serviceFailure.has_value());
    EXPECT_EQ(serviceFailure->kind(), MicrosoftGraphCalendarClientError::Kind::service);

    auto body = failingSecondPage(FakeHTTPTransport::Reply::with(200, "{}"));
    EXPECT_EQ(clientFailure(MicrosoftGraphCalendarClient(body).fetchCalendars(QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());

    auto link = failingSecondPage(FakeHTTPTransport::Reply::with(200, calendarsPage("http://graph.microsoft.com/x")));
    EXPECT_EQ(clientFailure(MicrosoftGraphCalendarClient(link).fetchCalendars(QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());

    // A transport failure on a later page is rethrown as URLSessionError, not wrapped in a client
    // error.
    auto network = failingSecondPage(FakeHTTPTransport::Reply::failing(URLSessionError::cancelled()));
    EXPECT_THROW(runTask(MicrosoftGraphCalendarClient(network).fetchCalendars(QStringLiteral("t"))), URLSessionError);
}

// Code and message are trimmed, and a blank message becomes nullopt. The message text appears only
// when a message is present. Retry-After counts only if the entire header is a finite number:
// leading or trailing spaces, an HTTP date, or "inf" give nullopt, while "1.5" gives fractional
// seconds. A non-string code, a body without the error envelope, or a non-JSON body leave all
// detail fields empty. A 302 status is also treated as a service error.
TEST_F(MicrosoftGraphCalendarClientTest, ErrorStatusesBecomeServiceErrors)
{
    struct Case {
        qint64 status;
        const char* body;
        const char* retryAfter;
        MicrosoftGraphServiceError expected;
        const char* text;
    };
    const Case cases[] = {
        {401,
         R"({"error":{"code":"  InvalidAuthenticationToken ","message":"  Access token has expired or is not yet valid.\n"}})",
         nullptr,
         {401, QStringLiteral("InvalidAuthenticationToken"),
          QStringLiteral("Access token has expired or is not yet valid."), std::nullopt},
         "Microsoft Graph returned HTTP 401: Access token has expired or is not yet valid."},
        {503, "", "30", {503, std::nullopt, std::nullopt, 30.0}, "Microsoft Graph returned HTTP 503."},
        {429,
         R"({"error":{"code":"TooManyRequests","message":"  "}})",
         "120",
         {429, QStringLiteral("TooManyRequests"), std::nullopt, 120.0},
         "Microsoft Graph returned HTTP 429."},
        {503, "", " 30", {503, std::nullopt, std::nullopt, std::nullopt}, "Microsoft Graph returned HTTP 503."},
        {503, "", "30 ", {503, std::nullopt, std::nullopt, std::nullopt}, "Microsoft Graph returned HTTP 503."},
        {503,
         "",
         "Wed, 21 Oct 2026 07:28:00 GMT",
         {503, std::nullopt, std::nullopt, std::nullopt},
         "Microsoft Graph returned HTTP 503."},
        {503, "", "inf", {503, std::nullopt, std::nullopt, std::nullopt}, "Microsoft Graph returned HTTP 503."},
        {503, "", "1.5", {503, std::nullopt, std::nullopt, 1.5}, "Microsoft Graph returned HTTP 503."},
        {404,
         R"({"error":{"code":404,"message":"Not found"}})",
         nullptr,
         {404, std::nullopt, std::nullopt, std::nullopt},
         "Microsoft Graph returned HTTP 404."},
        {400,
         R"({"message":"no envelope"})",
         nullptr,
         {400, std::nullopt, std::nullopt, std::nullopt},
         "Microsoft Graph returned HTTP 400."},
        {302, "<html/>", nullptr, {302, std::nullopt, std::nullopt, std::nullopt}, "Microsoft Graph returned HTTP 302."},
    };
    for (const auto& c : cases) {
        QMap<QString, QString> headers;
        // The header is queued under a lowercase name here. The check after the loop covers mixed
        // case.
        if (c.retryAfter)
            headers.insert(QStringLiteral("retry-after"), QString::fromLatin1(c.retryAfter));
        transport->enqueue(c.status, QByteArray(c.body), headers);
        const auto failure = clientFailure(client.fetchProfile(QStringLiteral("t")));
        ASSERT_TRUE(failure.has_value()) << c.body;
        EXPECT_EQ(*failure, MicrosoftGraphCalendarClientError::service(c.expected))
            << failure->debugDescription().toStdString();
        EXPECT_EQ(failure->message().toStdString(), c.text);
    }

    // Calls fromResponse directly on a response with no body, to show that the Retry-After lookup
    // ignores the case of the header name.
    RemoteHTTPResponse mixedCase;
    mixedCase.statusCode = 503;
    mixedCase.headers.insert(QStringLiteral("Retry-After"), QStringLiteral("7"));
    EXPECT_EQ(MicrosoftGraphServiceError::fromResponse(mixedCase).retryAfter, 7.0);
}

// The interval is checked before the identifier: an empty identifier combined with an empty
// interval reports invalidInterval. The check at the end confirms that none of these calls reached
// the transport.
TEST_F(MicrosoftGraphCalendarClientTest, BadArgumentsFailBeforeAnyRequest)
{
    const DateInterval empty{utc(2026, 3, 2), utc(2026, 3, 2)};
    const DateInterval reversed{utc(2026, 3, 3), utc(2026, 3, 2)};
    EXPECT_EQ(clientFailure(client.fetchEvents(QStringLiteral("c"), empty, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidInterval());
    EXPECT_EQ(clientFailure(client.fetchEvents(QStringLiteral("c"), reversed, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidInterval());
    EXPECT_EQ(clientFailure(client.fetchEvents(QString(), week, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidURL());
    EXPECT_EQ(clientFailure(client.fetchEvents(QString(), empty, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidInterval());
    // A lone low surrogate cannot be encoded into the URL, so the request URL is refused.
    EXPECT_EQ(clientFailure(client.fetchEvents(QStringLiteral("a") + QChar(0xDC00), week, QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidURL());

    // The base must be https and have a host. All three fetches refuse each base before sending
    // anything, and they share the fixture's transport, so the final empty-log check covers them
    // too.
    for (const char* base : {"http://graph.microsoft.com/v1.0/", "graph.microsoft.com/v1.0/", "https:///v1.0/"}) {
        const MicrosoftGraphCalendarClient insecure(transport, QUrl(QString::fromLatin1(base)));
        EXPECT_EQ(clientFailure(insecure.fetchProfile(QStringLiteral("t"))),
                  MicrosoftGraphCalendarClientError::invalidURL())
            << base;
        EXPECT_EQ(clientFailure(insecure.fetchCalendars(QStringLiteral("t"))),
                  MicrosoftGraphCalendarClientError::invalidURL())
            << base;
        EXPECT_EQ(clientFailure(insecure.fetchEvents(QStringLiteral("c"), week, QStringLiteral("t"))),
                  MicrosoftGraphCalendarClientError::invalidURL())
            << base;
    }
    EXPECT_TRUE(transport->requests().isEmpty());
}

TEST_F(MicrosoftGraphCalendarClientTest, UnreadableAnswersAreInvalidResponses)
{
    // An empty body, an array at the root, and a string where a boolean belongs each turn into
    // invalidResponse, not a decoding exception.
    for (const char* body : {"", "[]", R"({"value":[{"id":"c","isAllDay":"true"}]})"}) {
        transport->enqueue(200, QByteArray(body));
        EXPECT_EQ(clientFailure(client.fetchEvents(QStringLiteral("c"), week, QStringLiteral("t"))),
                  MicrosoftGraphCalendarClientError::invalidResponse())
            << body;
    }
    transport->enqueue(200, R"({"id":""})");
    EXPECT_EQ(clientFailure(client.fetchProfile(QStringLiteral("t"))),
              MicrosoftGraphCalendarClientError::invalidResponse());
    // A timeout from the transport is rethrown unchanged.
    transport->enqueueFailure(URLSessionError::timedOut());
    EXPECT_THROW(runTask(client.fetchProfile(QStringLiteral("t"))), URLSessionError);
}

TEST(MicrosoftGraphCalendarClientError, MessagesAreFixed)
{
    // Pins the exact wording of each fixed message, so any change to the text shows up here.
    EXPECT_EQ(MicrosoftGraphCalendarClientError::invalidURL().message(),
              QStringLiteral("A Microsoft Graph request URL could not be constructed."));
    EXPECT_EQ(MicrosoftGraphCalendarClientError::invalidInterval().message(),
              QStringLiteral("The Microsoft Graph calendar interval must end after it starts."));
    EXPECT_EQ(MicrosoftGraphCalendarClientError::invalidResponse().message(),
              QStringLiteral("Microsoft Graph returned calendar data that Quorvane could not read."));
}
