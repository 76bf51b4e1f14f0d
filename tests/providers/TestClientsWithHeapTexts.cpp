// The clients keep the identifiers and tokens they are given in their own coroutine frames for
// as long as a listing runs. String literals have no reference count, so they would hide a text
// freed one reference too early; these tests pass texts decoded at run time, as the accounts
// hand them over, and answer every page after a pause so that each call suspends with them.

#include "providers/GoogleCalendarClient.h"
#include "providers/MicrosoftGraphCalendarClient.h"

#include "providers/Fixtures.h"
#include "support/FakeHTTPTransport.h"
#include "support/RunTask.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::testing::FakeHTTPTransport;
using quorvane::testing::utc;

namespace {

using Reply = FakeHTTPTransport::Reply;

// Text on the heap, decoded from bytes made at run time.
QString heapText(const std::string& bytes)
{
    return QString::fromUtf8(QByteArray::fromStdString(bytes));
}

template<class T>
QCoro::Task<void> discardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// One client call, given the identifier (unused by calls that take none) and the token.
struct Call {
    const char* name;
    std::function<QCoro::Task<void>(QString identifier, QString token)> start;
    // Whether the call's requests name the identifier in their URL.
    bool usesIdentifier;
    // Listings read two pages, so the call resumes after a suspension to build the second.
    qsizetype requestCount;
};

bool hasPageToken(const RemoteHTTPRequest& request)
{
    return QUrlQuery(request.url).hasQueryItem(QStringLiteral("pageToken"))
           || request.url.query().contains(QStringLiteral("page=2"));
}

// Runs each call twice: once with texts the caller keeps and reads afterwards, once with texts
// only the call holds (the caller's copies are gone before the first answer arrives). Every
// request the call sent must carry the token, and name the identifier where it should.
void expectCallsKeepTheirTexts(FakeHTTPTransport& transport, const std::vector<Call>& calls,
                               const std::string& identifier, const QString& encodedIdentifier)
{
    const std::string token = "ya29.a0Af-heap-token-" + std::to_string(identifier.size());
    const QString bearer = QStringLiteral("Bearer ") + QString::fromStdString(token);
    for (const Call& call : calls) {
        for (const bool callerKeepsTexts : {true, false}) {
            SCOPED_TRACE(std::string(call.name) + (callerKeepsTexts ? " (caller keeps its texts)" : " (call only)"));
            const qsizetype before = transport.requests().size();
            auto outcome = std::make_shared<quorvane::testing::TaskOutcome<void>>();
            QString keptIdentifier;
            QString keptToken;
            {
                QString identifierText = heapText(identifier);
                QString tokenText = heapText(token);
                if (callerKeepsTexts) {
                    keptIdentifier = identifierText;
                    keptToken = tokenText;
                }
                quorvane::testing::captureOutcome(call.start(std::move(identifierText), std::move(tokenText)), outcome);
            }
            ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return outcome->done; }));
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            if (callerKeepsTexts) {
                EXPECT_EQ(keptIdentifier.toStdString(), identifier);
                EXPECT_EQ(keptToken.toStdString(), token);
            }
            const QList<RemoteHTTPRequest> sent = transport.requests().mid(before);
            for (const RemoteHTTPRequest& request : sent) {
                EXPECT_EQ(request.header(QStringLiteral("Authorization")), bearer);
                if (call.usesIdentifier)
                    EXPECT_TRUE(request.url.toString(QUrl::FullyEncoded).contains(encodedIdentifier))
                        << request.url.toString(QUrl::FullyEncoded).toStdString();
            }
            EXPECT_EQ(sent.size(), call.requestCount);
        }
    }
}

} // namespace

TEST(ProviderClientsWithHeapTexts, GoogleCallsKeepTheirIdentifierAndToken)
{
    auto transport = std::make_shared<FakeHTTPTransport>();
    transport->setRouter([](const RemoteHTTPRequest& request) -> std::optional<Reply> {
        const QString path = request.url.path();
        const QByteArray next = hasPageToken(request) ? QByteArray() : QByteArray(R"(,"nextPageToken":"page+2")");
        if (path.endsWith(QStringLiteral("/userinfo")))
            return Reply::with(200, R"({"sub":"110169484474386276334"})").after(5ms);
        if (path.endsWith(QStringLiteral("/calendarList")))
            return Reply::with(200, R"({"items":[{"id":"a","summary":"A"}])" + next + "}").after(5ms);
        if (path.endsWith(QStringLiteral("/events")))
            return Reply::with(200, R"({"items":[])" + next + "}").after(5ms);
        return std::nullopt;
    });
    const GoogleCalendarClient client(transport);
    const Date start = utc(2026, 3, 2);
    const Date end = utc(2026, 3, 9);
    const std::vector<Call> calls{
        {"fetchUserInfo", [&](QString, QString token) { return discardResult(client.fetchUserInfo(std::move(token))); },
         false, 1},
        {"fetchCalendars",
         [&](QString, QString token) { return discardResult(client.fetchCalendars(std::move(token))); }, false, 2},
        {"fetchEvents",
         [&](QString identifier, QString token) {
             return discardResult(client.fetchEvents(std::move(identifier), start, end, std::move(token)));
         },
         true, 2},
    };
    expectCallsKeepTheirTexts(*transport, calls, "team.ü-calendar@group.calendar.google.com",
                              QStringLiteral("/calendars/team.%C3%BC-calendar%40group.calendar.google.com/events"));
}

TEST(ProviderClientsWithHeapTexts, MicrosoftGraphCallsKeepTheirIdentifierAndToken)
{
    auto transport = std::make_shared<FakeHTTPTransport>();
    transport->setRouter([](const RemoteHTTPRequest& request) -> std::optional<Reply> {
        const QString path = request.url.path();
        QByteArray next;
        if (!hasPageToken(request)) {
            QUrl link = request.url;
            QUrlQuery query(link);
            query.addQueryItem(QStringLiteral("page"), QStringLiteral("2"));
            link.setQuery(query);
            next = R"(,"@odata.nextLink":")" + link.toEncoded() + "\"";
        }
        if (path.endsWith(QStringLiteral("/me")))
            return Reply::with(200, R"({"id":"u","displayName":"Adele","mail":"adele@contoso.test"})").after(5ms);
        if (path.endsWith(QStringLiteral("/calendars")))
            return Reply::with(200, R"({"value":[{"id":"c","name":"Calendar"}])" + next + "}").after(5ms);
        if (path.endsWith(QStringLiteral("/calendarView")))
            return Reply::with(200, R"({"value":[])" + next + "}").after(5ms);
        return std::nullopt;
    });
    const MicrosoftGraphCalendarClient client(transport);
    const DateInterval week{utc(2026, 3, 2), utc(2026, 3, 9)};
    const std::vector<Call> calls{
        {"fetchProfile", [&](QString, QString token) { return discardResult(client.fetchProfile(std::move(token))); },
         false, 1},
        {"fetchCalendars",
         [&](QString, QString token) { return discardResult(client.fetchCalendars(std::move(token))); }, false, 2},
        {"fetchEvents",
         [&](QString identifier, QString token) {
             return discardResult(client.fetchEvents(std::move(identifier), week, std::move(token)));
         },
         true, 2},
    };
    expectCallsKeepTheirTexts(*transport, calls, "AAMkAGI2TGuLAAA=/ü+",
                              QStringLiteral("/me/calendars/AAMkAGI2TGuLAAA%3D%2F%C3%BC%2B/calendarView"));
}
