/*
 * Tests CloudCalendarBackend against a fake refresh-token store, token client and HTTP transport,
 * with a clock the tests move by hand. BackendFixture builds an account, seeds the store with a
 * refresh token and creates the backend through startWith. Its route method answers each transport
 * request from the fixture's calendars and events tables and records it as "what token". Tests
 * queue token-client answers with answerRefresh or failRefresh before a call refreshes. The cases
 * cover error classification, access-token reuse and refresh, credential checks, meeting queries,
 * the 401 retry, calendar cache ages and pauses after failures.
 */
#include "BackendTesting.h"

#include "calendar/CalendarRepositoryError.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/MicrosoftGraphCalendarClientError.h"
#include "providers/URLSessionError.h"
#include "records/CancellationToken.h"
#include "records/RemoteCalendarCoordinatorError.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;
using Provider = RemoteCalendarProviderKind;

namespace {

// 2026-03-02 09:00:00 UTC.
constexpr double startOfTest = 794134800.0;

// Renders a Date as ISO text, the form written into the dateTime fields of fake Google events.
QString isoText(Date date)
{
    return date.toDateTime().toString(Qt::ISODate);
}

// Builds a Google-shaped event whose id also serves as its summary, so tests read the result order
// from meeting titles.
QJsonObject googleEvent(const char* id, Date start, Date end, const char* series = nullptr)
{
    QJsonObject event{{u"id"_s, heapText(id)},
                      {u"summary"_s, heapText(id)},
                      {u"start"_s, QJsonObject{{u"dateTime"_s, isoText(start)}}},
                      {u"end"_s, QJsonObject{{u"dateTime"_s, isoText(end)}}}};
    // Only events given a series carry recurringEventId; the others are one-off events.
    if (series)
        event.insert(u"recurringEventId"_s, heapText(series));
    return event;
}

struct BackendFixture {
    // Returned by the clock lambda each time the backend asks for the time, so moving it ages
    // tokens, caches and pauses.
    Date now = Date(startOfTest);
    std::shared_ptr<FakeRefreshTokenStore> tokenStore = std::make_shared<FakeRefreshTokenStore>();
    std::shared_ptr<FakeTokenClient> tokenClient = std::make_shared<FakeTokenClient>();
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    RemoteCalendarAccountMetadata account;
    OAuthProviderConfiguration configuration;
    std::unique_ptr<CloudCalendarBackend> backend;

    // What the provider answers.
    QJsonArray calendars;
    // Event lists keyed by calendar identifier; a calendar with no entry is answered with an empty
    // array through value().
    QHash<QString, QJsonArray> events;
    // Bearer tokens that route answers with a 401.
    QSet<QString> rejectedTokens;
    // When set, every request fails with a timeout before the token is checked.
    bool offline = false;
    // "calendars" or the calendar identifier of each request, with the bearer token.
    QStringList requests;

    explicit BackendFixture(Provider provider = Provider::google)
    {
        // The fresh UUID gives each fixture its own account, and so its own refresh-token key.
        account = RemoteCalendarAccountMetadata(QUuid::createUuid(), provider, heapText("ann@example.com"),
                                                std::nullopt, heapText("Ann"), std::nullopt, std::nullopt, Date(0));
        configuration = provider == Provider::google
                            ? OAuthProviderConfiguration::google(heapText("client"), heapText("s"))
                            : OAuthProviderConfiguration::microsoft(heapText("client"));
        // "refresh-0" is the token the first refresh sends, as the token tests check through
        // refreshTokensSent.
        tokenStore->tokens.insert(refreshTokenAccountKey(account), heapText("refresh-0"));
        // The router reads the fixture's tables when each request arrives, so changes made after
        // construction reach later requests.
        transport->setRouter([this](const RemoteHTTPRequest& request) { return route(request); });
        // The first backend holds no tokens in memory, so its first token request reads the store
        // and refreshes.
        startWith(std::nullopt);
    }

    // A new backend for the account, created with these tokens.
    void startWith(std::optional<OAuthTokenSet> tokens)
    {
        // The clock lambda captures this and returns now at each call; each call replaces the
        // previous backend and its in-memory state.
        backend = std::make_unique<CloudCalendarBackend>(account, configuration, tokenStore, tokenClient, transport,
                                                         std::move(tokens), [this] { return now; });
    }

    // The expiry is counted from the fixture's clock at the time of the call: tokenSet("good", 61)
    // expires 61 s after now. The granted scopes are the configuration's own, so the backend's
    // scope check passes. A null refresh gives an answer without a refresh token.
    OAuthTokenSet tokenSet(const char* access, double validForSeconds, const char* refresh = "refresh-1") const
    {
        const QStringList scopes = configuration.scopes;
        return OAuthTokenSet{heapText(access), refresh ? std::optional(heapText(refresh)) : std::nullopt,
                             now.addingTimeInterval(validForSeconds), QSet<QString>(scopes.begin(), scopes.end()),
                             std::nullopt};
    }
    // Queues a successful refresh answer on the fake token client; tests expect queued answers to
    // be used in the order they were added.
    void answerRefresh(OAuthTokenSet tokens) { tokenClient->answers.push_back({std::move(tokens), nullptr}); }
    template<class E>
    void failRefresh(E error)
    {
        // The error is stored as an exception_ptr, so the fake client can rethrow it as its own
        // type and the classification tests see that type.
        tokenClient->answers.push_back({std::nullopt, std::make_exception_ptr(std::move(error))});
    }

    // Every calendar is added with owner access; deleted sets Google's deleted flag, which the
    // backend skips when it lists calendars.
    void addCalendar(const char* id, bool deleted = false)
    {
        QJsonObject calendar{{u"id"_s, heapText(id)}, {u"summary"_s, heapText(id)}, {u"accessRole"_s, u"owner"_s}};
        if (deleted)
            calendar.insert(u"deleted"_s, true);
        calendars.append(calendar);
    }

    // Answers like a provider: a transport failure when offline, a 401 for a rejected token,
    // otherwise 200 with the listed items.
    std::optional<FakeHTTPTransport::Reply> route(const RemoteHTTPRequest& request)
    {
        QString token;
        // Keeps the header text after its first seven characters, which drops the "Bearer "
        // prefix.
        for (const auto& [name, value] : request.headers) {
            if (name.compare(u"Authorization"_s, Qt::CaseInsensitive) == 0)
                token = value.mid(7);
        }
        const QString path = request.url.path(QUrl::FullyDecoded);
        QString what = u"calendars"_s;
        // For an event path such as ".../cal-a/events" or ".../cal-a/calendarView", the calendar
        // identifier is the second-to-last segment; any other path counts as the calendar list.
        if (path.endsWith(u"/events"_s) || path.endsWith(u"/calendarView"_s))
            what = path.section(u'/', -2, -2);
        // Recorded before the offline and rejection checks, so failed requests show in requests
        // too.
        requests.append(what + u' ' + token);
        if (offline)
            return FakeHTTPTransport::Reply::failing(URLSessionError::timedOut());
        if (rejectedTokens.contains(token)) {
            return FakeHTTPTransport::Reply::with(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
        }
        // The calendar list answers from calendars; event requests answer from the table entry for
        // that calendar.
        const QJsonArray items = what == u"calendars"_s ? calendars : events.value(what);
        // Google wraps the list in "items", Microsoft Graph in "value".
        const QString key = account.provider == Provider::google ? u"items"_s : u"value"_s;
        return FakeHTTPTransport::Reply::with(200, QJsonDocument(QJsonObject{{key, items}}).toJson());
    }

    template<class T>
    T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task));
    }

    // The error a call fails with, as text, or "" when it succeeds.
    template<class T>
    QString failureOf(QCoro::Task<T> task)
    {
        // Only quorvane::Error is turned into text; any other exception leaves the test.
        try {
            runTask(std::move(task));
        } catch (const quorvane::Error& error) {
            return error.debugDescription();
        }
        // An empty string marks success, so tests compare against QString() to expect one.
        return {};
    }

    QString reauthentication() const
    {
        // The text every call fails with once the account needs signing in again.
        return RemoteCalendarCoordinatorError::reauthenticationRequired(account.provider).debugDescription();
    }
};

// Each row names an error and whether it counts as an unauthorized response and as a reason to
// sign in again. Only provider 401s are unauthorized. Sign-in also follows from a missing account,
// scopes or refresh token, a token-endpoint 401, and the listed OAuth codes at 400. Code matching
// is case sensitive, and a 400 without a code does not count.
TEST(CloudCalendarBackendTokens, FailureClassification)
{
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool unauthorized;
        bool reauthentication;
    };
    // Wraps a Graph service error with only its status code set.
    const auto graph = [](qint64 status) {
        return std::make_exception_ptr(
            MicrosoftGraphCalendarClientError::service(MicrosoftGraphServiceError{.statusCode = status}));
    };
    // A null code becomes an absent error code, as when the token endpoint names none.
    const auto token = [](qint64 status, const char* code) {
        return std::make_exception_ptr(
            OAuthError::tokenExchangeFailed(status, code ? std::optional(heapText(code)) : std::nullopt, std::nullopt));
    };
    const Row rows[] = {
        {"Google 401", std::make_exception_ptr(GoogleCalendarClientError::httpFailure(401, std::nullopt)), true, true},
        {"Google 403", std::make_exception_ptr(GoogleCalendarClientError::httpFailure(403, std::nullopt)), false,
         false},
        {"Google bad response", std::make_exception_ptr(GoogleCalendarClientError::invalidResponse()), false, false},
        {"Graph 401", graph(401), true, true},
        {"Graph 503", graph(503), false, false},
        {"network", std::make_exception_ptr(URLSessionError::timedOut()), false, false},
        {"account error", std::make_exception_ptr(RemoteCalendarCoordinatorError::accountNotFound()), false, true},
        {"missing scopes", std::make_exception_ptr(OAuthError::missingRequiredScopes({u"x"_s})), false, true},
        {"missing refresh token", std::make_exception_ptr(OAuthError::missingRefreshToken()), false, true},
        {"token 401 without code", token(401, nullptr), false, true},
        {"invalid_grant", token(400, "invalid_grant"), false, true},
        {"invalid_client", token(400, "invalid_client"), false, true},
        {"interaction_required", token(400, "interaction_required"), false, true},
        {"consent_required", token(400, "consent_required"), false, true},
        {"login_required", token(400, "login_required"), false, true},
        {"code in another case", token(400, "Invalid_Grant"), false, false},
        {"token 500", token(500, "server_error"), false, false},
        {"token 400 without code", token(400, nullptr), false, false},
        {"keyring", std::make_exception_ptr(OAuthError::keychain(1001)), false, false},
        {"bad token answer", std::make_exception_ptr(OAuthError::invalidTokenResponse()), false, false},
        {"cancelled", std::make_exception_ptr(CancellationError()), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isUnauthorizedResponse(row.error), row.unauthorized) << row.name;
        EXPECT_EQ(isReauthenticationFailure(row.error), row.reauthentication) << row.name;
    }
}

// A token valid for 61 s is reused without reading the store. One second later exactly 60 s
// remain, and that is enough to refresh, so reuse needs more than 60 s left. The refresh sends the
// stored "refresh-0" and stores the "refresh-1" it gets back.
TEST(CloudCalendarBackendTokens, ATokenIsReusedUntilSixtySecondsBeforeItExpires)
{
    BackendFixture reused;
    reused.startWith(reused.tokenSet("good", 61));
    EXPECT_EQ(reused.run(reused.backend->validAccessToken(false)), u"good"_s);
    EXPECT_EQ(reused.tokenStore->reads, 0);

    reused.now = reused.now.addingTimeInterval(1);
    reused.answerRefresh(reused.tokenSet("fresh", 3600));
    EXPECT_EQ(reused.run(reused.backend->validAccessToken(false)), u"fresh"_s) << "exactly 60 s left: refreshed";
    EXPECT_EQ(reused.tokenClient->refreshTokensSent, QStringList{u"refresh-0"_s});
    EXPECT_EQ(reused.tokenStore->tokens.value(refreshTokenAccountKey(reused.account)), u"refresh-1"_s);
    // The fresh token is reused without another refresh.
    EXPECT_EQ(reused.run(reused.backend->validAccessToken(false)), u"fresh"_s);

    reused.answerRefresh(reused.tokenSet("forced", 3600, "refresh-2"));
    // Forcing refreshes even though "fresh" is still valid for about an hour.
    EXPECT_EQ(reused.run(reused.backend->validAccessToken(true)), u"forced"_s);
    EXPECT_EQ(reused.tokenClient->refreshTokensSent.size(), 2);
}

// Three callers, one of them forcing, wait on the same refresh. The store is read once, one
// refresh token is sent and one write follows.
TEST(CloudCalendarBackendTokens, ConcurrentRequestsShareOneRefresh)
{
    BackendFixture f;
    f.answerRefresh(f.tokenSet("shared", 3600));
    // Held, the fake client keeps the refresh pending until release, so all three calls overlap
    // it.
    f.tokenClient->held = true;
    auto first = std::make_shared<TaskOutcome<QString>>();
    auto second = std::make_shared<TaskOutcome<QString>>();
    auto forced = std::make_shared<TaskOutcome<QString>>();
    captureOutcome(f.backend->validAccessToken(false), first);
    captureOutcome(f.backend->validAccessToken(false), second);
    captureOutcome(f.backend->validAccessToken(true), forced);
    // The refresh has started; draining lets the other two callers reach their wait before it
    // ends.
    ASSERT_TRUE(processEventsUntil([&] { return f.tokenClient->refreshTokensSent.size() == 1; }));
    drainEvents();
    f.tokenClient->release();
    ASSERT_TRUE(processEventsUntil([&] { return first->done && second->done && forced->done; }));
    EXPECT_EQ(first->value, u"shared"_s);
    EXPECT_EQ(second->value, u"shared"_s);
    EXPECT_EQ(forced->value, u"shared"_s) << "a forced request joins the refresh in flight";
    EXPECT_EQ(f.tokenStore->reads, 1);
    EXPECT_EQ(f.tokenClient->refreshTokensSent.size(), 1);
    EXPECT_EQ(f.tokenStore->writes, 1);
}

// Each row sets up one refresh failure. Sign-in rows expect the reauthentication text,
// hasUsableCredentials false, and later calls, forced ones too, failing without reading the store.
// The other rows pass the error through unchanged, and the next call refreshes again.
TEST(CloudCalendarBackendTokens, RefreshFailures)
{
    struct Row {
        const char* name;
        std::function<void(BackendFixture&)> arrange;
        bool needsSignIn;
        QString error; // for failures passed on
    };
    const Row rows[] = {
        {"no refresh token stored", [](BackendFixture& f) { f.tokenStore->tokens.clear(); }, true, {}},
        {"invalid_grant",
         [](BackendFixture& f) { f.failRefresh(OAuthError::tokenExchangeFailed(400, heapText("invalid_grant"), {})); },
         true,
         {}},
        {"token endpoint 401",
         [](BackendFixture& f) { f.failRefresh(OAuthError::tokenExchangeFailed(401, std::nullopt, {})); },
         true,
         {}},
        {"a required scope is missing",
         [](BackendFixture& f) {
             // Only openid is granted, so the required scopes are missing and the answer is
             // refused.
             OAuthTokenSet tokens = f.tokenSet("partial", 3600);
             tokens.grantedScopes = {u"openid"_s};
             f.answerRefresh(tokens);
         },
         true,
         {}},
        {"no refresh token in the answer",
         [](BackendFixture& f) { f.answerRefresh(f.tokenSet("no-refresh", 3600, nullptr)); },
         true,
         {}},
        {"token endpoint 500",
         [](BackendFixture& f) { f.failRefresh(OAuthError::tokenExchangeFailed(500, heapText("server_error"), {})); },
         false, OAuthError::tokenExchangeFailed(500, u"server_error"_s, {}).debugDescription()},
        {"network down", [](BackendFixture& f) { f.failRefresh(URLSessionError::timedOut()); }, false,
         URLSessionError::timedOut().debugDescription()},
        {"keyring unreadable",
         [](BackendFixture& f) { f.tokenStore->failReads = std::make_exception_ptr(OAuthError::keychain(1001)); },
         false, OAuthError::keychain(1001).debugDescription()},
    };
    for (const Row& row : rows) {
        BackendFixture f;
        row.arrange(f);
        const QString failure = f.failureOf(f.backend->validAccessToken(false));
        // No failure, whatever its kind, writes a token to the store.
        EXPECT_EQ(f.tokenStore->writes, 0) << row.name;
        EXPECT_EQ(f.backend->requiresReauthentication(), row.needsSignIn) << row.name;
        if (row.needsSignIn) {
            EXPECT_EQ(failure, f.reauthentication()) << row.name;
            EXPECT_FALSE(f.run(f.backend->hasUsableCredentials())) << row.name;
            // Counting reads shows that the later forced call fails from the backend's own state,
            // not after another store read.
            const int reads = f.tokenStore->reads;
            EXPECT_EQ(f.failureOf(f.backend->validAccessToken(true)), f.reauthentication()) << row.name;
            EXPECT_EQ(f.tokenStore->reads, reads) << row.name << ": later requests fail at once";
        } else {
            EXPECT_EQ(failure, row.error) << row.name;
            // Cleared so the keyring row can read the store on its next try.
            f.tokenStore->failReads = nullptr;
            f.answerRefresh(f.tokenSet("again", 3600));
            EXPECT_EQ(f.run(f.backend->validAccessToken(false)), u"again"_s) << row.name << ": the next one refreshes";
        }
    }
}

// invalidate, called while a refresh is held, waits for that refresh to end. The token it brings
// is then dropped unwritten and the waiting caller fails. Afterwards every call, calendarGroups
// included, asks for sign-in.
TEST(CloudCalendarBackendTokens, InvalidateDuringARefreshWritesNothing)
{
    BackendFixture f;
    f.answerRefresh(f.tokenSet("late", 3600));
    f.tokenClient->held = true;
    auto waiting = std::make_shared<TaskOutcome<QString>>();
    auto invalidated = std::make_shared<TaskOutcome<void>>();
    captureOutcome(f.backend->validAccessToken(false), waiting);
    ASSERT_TRUE(processEventsUntil([&] { return f.tokenClient->refreshTokensSent.size() == 1; }));
    captureOutcome(f.backend->invalidate(), invalidated);
    drainEvents();
    EXPECT_FALSE(invalidated->done) << "invalidate waits for the refresh to end";
    f.tokenClient->release();
    ASSERT_TRUE(processEventsUntil([&] { return waiting->done && invalidated->done; }));

    EXPECT_EQ(f.tokenStore->writes, 0);
    // The waiting call ends with an error and no value, not with the late token.
    ASSERT_TRUE(waiting->error);
    EXPECT_FALSE(waiting->value);
    EXPECT_EQ(f.failureOf(f.backend->validAccessToken(false)), f.reauthentication());
    EXPECT_FALSE(f.run(f.backend->hasUsableCredentials()));
    EXPECT_EQ(f.failureOf(f.backend->calendarGroups()), f.reauthentication());
}

// True when the stream yields a notice, false when it ends without one.
QCoro::Task<bool> deliversANotice(ChangeStream stream)
{
    const std::optional<ChangeNotice> notice = co_await stream.next();
    co_return notice.has_value();
}

// hasUsableCredentials holds when a refresh token is in memory, even with the access token expired
// 100 s ago, or when the store has one. It fails when the store cannot be read or is empty.
TEST(CloudCalendarBackendTokens, UsableCredentials)
{
    BackendFixture inMemory;
    inMemory.startWith(inMemory.tokenSet("expired", -100));
    EXPECT_TRUE(inMemory.run(inMemory.backend->hasUsableCredentials()));
    EXPECT_EQ(inMemory.tokenStore->reads, 0) << "a refresh token in memory answers without the keyring";

    BackendFixture stored;
    EXPECT_TRUE(stored.run(stored.backend->hasUsableCredentials()));
    stored.tokenStore->failReads = std::make_exception_ptr(OAuthError::keychain(1001));
    EXPECT_FALSE(stored.run(stored.backend->hasUsableCredentials()));
    stored.tokenStore->failReads = nullptr;
    stored.tokenStore->tokens.clear();
    EXPECT_FALSE(stored.run(stored.backend->hasUsableCredentials()));

    ChangeStream changes = stored.run(stored.backend->changes());
    EXPECT_FALSE(runTask(deliversANotice(std::move(changes)))) << "the stream has ended at once";
}

// Adds a fixed one-hour query interval starting at the fixture's start time; it does not move with
// now.
struct MeetingsFixture : BackendFixture {
    using BackendFixture::BackendFixture;
    DateInterval hour{Date(startOfTest), Date(startOfTest + 3600)};

    // No calendar set means all calendars; an empty set means none.
    QList<RemoteMeetingOccurrence> meetings(std::optional<QSet<QString>> calendars = std::nullopt)
    {
        return run(backend->meetings(hour, std::move(calendars)));
    }
};

// Overlap is strict: events that end at the start or begin at the end are left out. Results sort
// by start time across calendars, and equal times still come out in a fixed order. The request
// sent for each calendar is widened on both sides.
TEST(CloudCalendarBackendMeetings, OverlapWideningAndOrder)
{
    MeetingsFixture f;
    f.answerRefresh(f.tokenSet("t1", 3600));
    f.addCalendar("cal-a");
    // Listed between the two live calendars; the request log shows it is never asked for events.
    f.addCalendar("cal-gone", true);
    f.addCalendar("cal-b");
    const Date start = f.hour.start;
    const Date end = f.hour.end;
    f.events[u"cal-a"_s] = QJsonArray{
        googleEvent("ends-at-start", start.addingTimeInterval(-1800), start),
        googleEvent("running", start.addingTimeInterval(-600), start.addingTimeInterval(600)),
        googleEvent("z-tie", start.addingTimeInterval(900), start.addingTimeInterval(1800), "series-z"),
        googleEvent("starts-at-end", end, end.addingTimeInterval(600)),
    };
    f.events[u"cal-b"_s] = QJsonArray{
        googleEvent("a-tie", start.addingTimeInterval(900), start.addingTimeInterval(1800), "series-a"),
        googleEvent("same-1", start.addingTimeInterval(1200), start.addingTimeInterval(1500), "same"),
    };
    // same-0 is appended last in cal-a's answer, so its place in the result comes from sorting,
    // not from the provider's order.
    f.events[u"cal-a"_s].append(
        googleEvent("same-0", start.addingTimeInterval(1200), start.addingTimeInterval(1500), "same"));

    QStringList titles;
    for (const RemoteMeetingOccurrence& o : f.meetings())
        titles.append(o.title);
    EXPECT_EQ(titles, (QStringList{u"running"_s, u"a-tie"_s, u"z-tie"_s, u"same-0"_s, u"same-1"_s}));
    EXPECT_EQ(f.requests, (QStringList{u"calendars t1"_s, u"cal-a t1"_s, u"cal-b t1"_s}))
        << "a deleted calendar is skipped";

    // Request 0 is the calendar list, so request 1 is cal-a's event query.
    const QUrlQuery query(f.transport->requests().at(1).url);
    // Fifteen minutes before the hour's start and fifteen minutes after its end, in UTC with
    // milliseconds.
    EXPECT_EQ(query.queryItemValue(u"timeMin"_s), u"2026-03-02T08:45:00.000Z"_s);
    EXPECT_EQ(query.queryItemValue(u"timeMax"_s), u"2026-03-02T10:15:00.000Z"_s);
}

// An empty or reversed interval is refused as invalid before anything else. The empty-set case
// still fails, so the interval is checked before the empty-set shortcut. An empty set sends no
// request and reads no token. An unknown identifier fetches the calendar list but no events.
TEST(CloudCalendarBackendMeetings, IntervalsAndFilters)
{
    MeetingsFixture f;
    EXPECT_EQ(f.failureOf(f.backend->meetings(DateInterval{f.hour.start, f.hour.start}, QSet<QString>{})),
              CalendarRepositoryError::invalidInterval().debugDescription());
    EXPECT_EQ(f.failureOf(f.backend->meetings(DateInterval{f.hour.end, f.hour.start}, std::nullopt)),
              CalendarRepositoryError::invalidInterval().debugDescription());
    EXPECT_TRUE(f.meetings(QSet<QString>{}).isEmpty());
    EXPECT_TRUE(f.requests.isEmpty());
    EXPECT_EQ(f.tokenStore->reads, 0) << "an empty set asks nobody";

    f.answerRefresh(f.tokenSet("t1", 3600));
    f.addCalendar("cal-a");
    EXPECT_TRUE(f.meetings(QSet<QString>{heapText("cal-unknown")}).isEmpty());
    EXPECT_EQ(f.requests, QStringList{u"calendars t1"_s});
}

// calendarGroups first fills the calendar cache with token t1, so the later meeting calls reuse
// those calendars without a list request.
TEST(CloudCalendarBackendMeetings, OneRetryAfterA401WithTheSameCalendars)
{
    MeetingsFixture f;
    f.answerRefresh(f.tokenSet("t1", 3600));
    f.answerRefresh(f.tokenSet("t2", 3600, "refresh-2"));
    for (const char* id : {"cal-a", "cal-b", "cal-c", "cal-d"})
        f.addCalendar(id);
    f.run(f.backend->calendarGroups());
    f.requests.clear();

    // The token is refused from the second calendar on.
    f.transport->setRouter([&f, calls = 0](const RemoteHTTPRequest& request) mutable {
        if (++calls == 2)
            f.rejectedTokens.insert(u"t1"_s);
        return f.route(request);
    });
    f.meetings(QSet<QString>{heapText("cal-a"), heapText("cal-b"), heapText("cal-c")});
    // cal-b's 401 forces a refresh to t2, and the whole query starts again from cal-a with the
    // same three calendars.
    EXPECT_EQ(f.requests, (QStringList{u"cal-a t1"_s, u"cal-b t1"_s, u"cal-a t2"_s, u"cal-b t2"_s, u"cal-c t2"_s}));
    EXPECT_EQ(f.tokenClient->refreshTokensSent, (QStringList{u"refresh-0"_s, u"refresh-1"_s}));

    // A second 401 after the forced refresh: the account needs signing in again.
    f.answerRefresh(f.tokenSet("t3", 3600, "refresh-3"));
    // t2 and the t3 that the next forced refresh brings are both refused, so the retry also gets a
    // 401.
    f.rejectedTokens += {u"t2"_s, u"t3"_s};
    EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), f.reauthentication());
    EXPECT_TRUE(f.backend->requiresReauthentication());
    // Three refreshes in all: the first, the forced one after the first 401 and the one in this
    // query; none follows the second 401.
    EXPECT_EQ(f.tokenClient->refreshTokensSent.size(), 3);
}

// The calendar list is served from cache four minutes after fetching and fetched again at six. The
// 7200-s token keeps refreshes out of the test.
TEST(CloudCalendarBackendMeetings, CalendarCacheAges)
{
    MeetingsFixture f;
    f.answerRefresh(f.tokenSet("t1", 7200));
    f.addCalendar("cal-a");
    const QList<RemoteCalendarGroup> groups = f.run(f.backend->calendarGroups());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().sourceIdentifier, u"ann@example.com"_s);
    // The source title joins the provider name and the account's display name with a middle dot.
    EXPECT_EQ(groups.first().sourceTitle, u"Google \u00B7 Ann"_s);

    f.requests.clear();
    f.now = f.now.addingTimeInterval(4 * 60);
    f.meetings();
    EXPECT_EQ(f.requests, QStringList{u"cal-a t1"_s}) << "four minutes: the cached calendars";
    f.requests.clear();
    f.now = f.now.addingTimeInterval(2 * 60);
    f.meetings();
    EXPECT_EQ(f.requests, (QStringList{u"calendars t1"_s, u"cal-a t1"_s})) << "six minutes: fetched again";

    // The meeting query above refilled the cache; offline, it answers for 900 seconds.
    f.offline = true;
    // Ten minutes after the refill the cached list still answers; twenty minutes after, the
    // timeout comes through.
    f.now = f.now.addingTimeInterval(10 * 60);
    EXPECT_EQ(f.run(f.backend->calendarGroups()), groups);
    f.now = f.now.addingTimeInterval(10 * 60);
    EXPECT_EQ(f.failureOf(f.backend->calendarGroups()), URLSessionError::timedOut().debugDescription());
    EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), URLSessionError::timedOut().debugDescription())
        << "meetings never fall back to the cache";
}

// The token has 120 s left; after 90 s only 30 s remain, under the 60-s margin, so calendarGroups
// refreshes. The invalid_grant then ends in sign-in, though the 90-s-old cache would still have
// answered.
TEST(CloudCalendarBackendMeetings, AnInvalidGrantWinsOverAFreshCache)
{
    MeetingsFixture f;
    f.answerRefresh(f.tokenSet("t1", 120));
    f.addCalendar("cal-a");
    f.run(f.backend->calendarGroups());
    f.now = f.now.addingTimeInterval(90);
    f.failRefresh(OAuthError::tokenExchangeFailed(400, heapText("invalid_grant"), {}));
    EXPECT_EQ(f.failureOf(f.backend->calendarGroups()), f.reauthentication());
    EXPECT_TRUE(f.backend->requiresReauthentication());
}

// Microsoft Graph shapes: calendars carry name, canEdit and hexColor; events carry subject and a
// start and end with a timeZone. An account without calendars still yields one group, with no
// calendars and no meetings.
TEST(CloudCalendarBackendMeetings, OutlookAccounts)
{
    MeetingsFixture f(Provider::microsoft);
    f.answerRefresh(f.tokenSet("t1", 3600));
    const QList<RemoteCalendarGroup> groups = f.run(f.backend->calendarGroups());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_TRUE(groups.first().calendars.isEmpty());
    EXPECT_EQ(groups.first().sourceTitle, u"Outlook \u00B7 Ann"_s);
    EXPECT_TRUE(f.meetings().isEmpty());

    f.calendars.append(QJsonObject{{u"id"_s, heapText("AAMk")},
                                   {u"name"_s, heapText("Calendar")},
                                   {u"canEdit"_s, true},
                                   {u"hexColor"_s, u"#ff0000"_s}});
    f.events[u"AAMk"_s] = QJsonArray{QJsonObject{
        {u"id"_s, heapText("ev-1")},
        {u"subject"_s, heapText("Review")},
        {u"start"_s, QJsonObject{{u"dateTime"_s, u"2026-03-02T09:30:00.0000000"_s}, {u"timeZone"_s, u"UTC"_s}}},
        {u"end"_s, QJsonObject{{u"dateTime"_s, u"2026-03-02T10:00:00.0000000"_s}, {u"timeZone"_s, u"UTC"_s}}}}};
    // Past the cache age, so the calendar added after the first call is fetched.
    f.now = f.now.addingTimeInterval(301);
    const QList<RemoteMeetingOccurrence> found = f.meetings();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().calendar.identifier, u"AAMk"_s);
    // This event has no series of its own, and its series identifier is the event's id.
    EXPECT_EQ(found.first().seriesIdentifier, u"ev-1"_s);
}

// A provider that asked for a wait (a retry-after, 429, 503) is asked again only after that wait
// and the backend's own back-off, however often the calendar sources ask meanwhile; the calls in
// between fail at once with the same failure, and the calendar list answers from its cache.
TEST(CloudCalendarBackendMeetings, AFailedRequestPausesTheProviderForItsRetryAfterAndTheBackOff)
{
    // pauses.size() is also how many requests fail in a row: the first call's request and each one
    // before the last pause.
    struct Case {
        const char* name;
        Provider provider;
        int status; // 0: no answer at all
        const char* retryAfter;
        QList<double> pauses; // from each failed request to the next one; the last one is answered
    };
    const Case cases[] = {
        {"Google 503 asking for 30 s", Provider::google, 503, "30", {30}},
        {"Google 503 without a wait: the back-off doubles", Provider::google, 503, nullptr, {10, 20, 40}},
        {"Outlook 429 without a wait", Provider::microsoft, 429, nullptr, {10, 20}},
        {"Google 500 asking for 60 s", Provider::google, 500, "60", {60}},
        {"Outlook 429 asking for 120 s", Provider::microsoft, 429, "120", {120}},
        {"a wait shorter than the back-off", Provider::microsoft, 503, "2", {10}},
        {"a day asked for is cut to an hour", Provider::google, 503, "86400", {3600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingsFixture f(c.provider);
        f.answerRefresh(f.tokenSet("t1", 7 * 24 * 3600));
        // Requests still to fail; the router counts it down and routes normally once it reaches
        // zero.
        qsizetype failing = c.pauses.size();
        f.transport->setRouter([&](const RemoteHTTPRequest& request) -> std::optional<FakeHTTPTransport::Reply> {
            if (failing == 0)
                return f.route(request);
            --failing;
            f.requests.append(u"failed"_s);
            if (c.status == 0)
                return FakeHTTPTransport::Reply::failing(URLSessionError::timedOut());
            QMap<QString, QString> headers;
            if (c.retryAfter)
                headers.insert(u"retry-after"_s, QString::fromLatin1(c.retryAfter));
            return FakeHTTPTransport::Reply::with(c.status, "{}", headers);
        });

        // Token refreshes go through the token client, not the transport, so only provider
        // requests fail here.
        const QString failure = f.failureOf(f.backend->meetings(f.hour, std::nullopt));
        ASSERT_FALSE(failure.isEmpty());
        Date failedAt = f.now;
        for (qsizetype i = 0; i < c.pauses.size(); ++i) {
            const qsizetype asked = f.requests.size();
            // One second short of the pause, both calls fail with the stored text and send
            // nothing.
            f.now = failedAt.addingTimeInterval(c.pauses[i] - 1);
            EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), failure);
            EXPECT_EQ(f.failureOf(f.backend->calendarGroups()), failure);
            EXPECT_EQ(f.requests.size(), asked) << "held back " << i;
            // At the pause exactly, a request goes out. With {10, 20, 40} the back-off doubles
            // after each failure, and the third retry, at 40 s, is answered. A retry-after wins
            // when it is longer than the back-off, as with 30 against 10; a shorter one gives way
            // to it, as with 2 against 10. Waits are cut to 3600.
            f.now = failedAt.addingTimeInterval(c.pauses[i]);
            const bool answered = i == c.pauses.size() - 1;
            EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), answered ? QString() : failure);
            EXPECT_GT(f.requests.size(), asked) << "asked again " << i;
            failedAt = f.now;
        }
        // Answered: the next call asks at once, and a new failure pauses as the first did.
        failing = 1;
        const qsizetype asked = f.requests.size();
        f.now = f.now.addingTimeInterval(400);
        EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), failure);
        f.now = f.now.addingTimeInterval(c.pauses.first());
        EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), QString());
        EXPECT_EQ(f.requests.size(), asked + 2);
    }
    // The calendar list falls back to its cache during the pause, without asking.
    MeetingsFixture f;
    f.answerRefresh(f.tokenSet("t1", 7 * 24 * 3600));
    const QList<RemoteCalendarGroup> groups = f.run(f.backend->calendarGroups());
    f.transport->setRouter([&f](const RemoteHTTPRequest&) -> std::optional<FakeHTTPTransport::Reply> {
        f.requests.append(u"failed"_s);
        return FakeHTTPTransport::Reply::with(503, "{}", {{u"retry-after"_s, u"60"_s}});
    });
    // 400 s makes the meeting query ask for the list, and the 503 with a retry-after starts a
    // pause.
    f.now = f.now.addingTimeInterval(400);
    EXPECT_FALSE(f.failureOf(f.backend->meetings(f.hour, std::nullopt)).isEmpty());
    const qsizetype asked = f.requests.size();
    // During the pause the calendar list answers from its aged cache and sends nothing.
    EXPECT_EQ(f.run(f.backend->calendarGroups()), groups);
    EXPECT_EQ(f.requests.size(), asked);
}

// A failure that asked for no wait leaves nothing behind: the very next call, at the same
// moment, asks again, a token refresh included.
TEST(CloudCalendarBackendMeetings, AFailureThatAskedForNoWaitIsTriedAgainByTheNextCall)
{
    struct Case {
        const char* name;
        std::function<void(MeetingsFixture&)> failOnce;
        bool failsTheRefresh;
    };
    // Fails only the first request the router sees; std::exchange returns false once and true ever
    // after. Status 0 stands for no answer at all.
    const auto failNextRequest = [](MeetingsFixture& f, int status) {
        f.transport->setRouter(
            [&f, status,
             failed = false](const RemoteHTTPRequest& request) mutable -> std::optional<FakeHTTPTransport::Reply> {
                if (std::exchange(failed, true))
                    return f.route(request);
                f.requests.append(u"failed"_s);
                if (status == 0)
                    return FakeHTTPTransport::Reply::failing(URLSessionError::timedOut());
                return FakeHTTPTransport::Reply::with(status, "{}");
            });
    };
    const Case cases[] = {
        {"token endpoint 500",
         [](MeetingsFixture& f) { f.failRefresh(OAuthError::tokenExchangeFailed(500, heapText("server_error"), {})); },
         true},
        {"token endpoint unreachable", [](MeetingsFixture& f) { f.failRefresh(URLSessionError::timedOut()); }, true},
        {"provider 500", [&](MeetingsFixture& f) { failNextRequest(f, 500); }, false},
        {"provider 502", [&](MeetingsFixture& f) { failNextRequest(f, 502); }, false},
        {"provider unreachable", [&](MeetingsFixture& f) { failNextRequest(f, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure is tried through the meeting query and through the calendar list.
        for (const bool calendarList : {false, true}) {
            SCOPED_TRACE(calendarList ? "calendar list" : "meetings");
            MeetingsFixture f;
            f.addCalendar("cal-a");
            // When the refresh itself is to fail, no answer is queued first; the good one is
            // queued only after the failure.
            if (!c.failsTheRefresh)
                f.answerRefresh(f.tokenSet("t1", 7 * 24 * 3600));
            c.failOnce(f);
            const auto call = [&] {
                return calendarList ? f.failureOf(f.backend->calendarGroups())
                                    : f.failureOf(f.backend->meetings(f.hour, std::nullopt));
            };
            EXPECT_FALSE(call().isEmpty());
            EXPECT_FALSE(f.backend->requiresReauthentication());
            // Unlike 503 and 429 in the test above, a 500 or 502 without a retry-after leaves no
            // pause, and neither does a failed refresh, so the retry goes out at once.
            if (c.failsTheRefresh)
                f.answerRefresh(f.tokenSet("t1", 7 * 24 * 3600));
            const qsizetype asked = f.requests.size();
            EXPECT_EQ(call(), QString()) << "asked again at once";
            EXPECT_GT(f.requests.size(), asked);
            // Two refreshes when the first one failed, showing that the retry refreshes again
            // straight away.
            EXPECT_EQ(f.tokenClient->refreshTokensSent.size(), c.failsTheRefresh ? 2 : 1);
        }
    }

    // The token endpoint that says it is unavailable is left alone for the back-off.
    MeetingsFixture f;
    // A 503 from the token endpoint, with no error code, pauses refreshes: held at 9 s, retried at
    // 10 s, the back-off's first step.
    f.failRefresh(OAuthError::tokenExchangeFailed(503, std::nullopt, {}));
    const QString failure = f.failureOf(f.backend->meetings(f.hour, std::nullopt));
    EXPECT_FALSE(failure.isEmpty());
    f.answerRefresh(f.tokenSet("t1", 7 * 24 * 3600));
    f.now = f.now.addingTimeInterval(9);
    EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), failure);
    EXPECT_EQ(f.tokenClient->refreshTokensSent.size(), 1);
    f.now = f.now.addingTimeInterval(1);
    EXPECT_EQ(f.failureOf(f.backend->meetings(f.hour, std::nullopt)), QString());
    EXPECT_EQ(f.tokenClient->refreshTokensSent.size(), 2);
}

} // namespace
