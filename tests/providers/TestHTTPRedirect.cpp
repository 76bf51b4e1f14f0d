/*
 * Checks HTTPRedirect::plan, which looks at a request and the response it got and decides whether
 * to deliver the response, follow it with a rewritten request, or fail with a URLSessionError. The
 * table test traces status codes, Location resolution, origin comparison, and which headers and
 * body survive the rewrite. The second test checks which error kind each refusal carries.
 */
#include "providers/HTTPRedirect.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Every request carries Authorization and Accept so that each case can see which of them survives.
// A non-empty body also adds Content-Type, which must travel with the body or be dropped with it.
RemoteHTTPRequest requestTo(const char* url, const char* method = "GET", QByteArray body = {})
{
    RemoteHTTPRequest request{QUrl(QString::fromLatin1(url))};
    request.method = QString::fromLatin1(method);
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer token"));
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    if (!body.isEmpty()) {
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.body = std::move(body);
    }
    return request;
}

// The header name is written in lowercase; a null location leaves the header out entirely.
RemoteHTTPResponse redirect(qint64 status, const char* location)
{
    RemoteHTTPResponse response;
    response.statusCode = status;
    if (location)
        response.headers.insert(QStringLiteral("location"), QString::fromLatin1(location));
    return response;
}

} // namespace

TEST(HTTPRedirect, FollowsWithinTheRulesAndKeepsCredentialsInTheirOrigin)
{
    using A = HTTPRedirect::Action;
    struct Case {
        const char* name;
        RemoteHTTPRequest request;
        RemoteHTTPResponse response;
        A action;
        const char* nextURL;
        const char* nextMethod;
        bool keepsAuthorization;
        bool keepsBody;
    };
    // Origin means scheme, host and port. A different host, port or scheme drops Authorization. A
    // host that differs only in case, or an explicit default port 443, keeps it, and the
    // written-out port stays in the next URL. A relative Location resolves against the request
    // URL, so c?x=1 from /a/b becomes /a/c?x=1. 302 and 303 turn a POST into a GET without a body.
    // 307 keeps the method and body only within the origin; across origins the response is handed
    // back instead.
    const Case cases[] = {
        {"not a redirect", requestTo("https://api.example.com/a"), redirect(200, "/b"), A::deliver, nullptr, nullptr,
         false, false},
        {"300 is not followed", requestTo("https://api.example.com/a"), redirect(300, "/b"), A::deliver, nullptr,
         nullptr, false, false},
        {"no location", requestTo("https://api.example.com/a"), redirect(302, nullptr), A::deliver, nullptr, nullptr,
         false, false},
        {"same origin, relative", requestTo("https://api.example.com/a/b"), redirect(302, "c?x=1"), A::follow,
         "https://api.example.com/a/c?x=1", "GET", true, false},
        {"default port written out", requestTo("https://api.example.com/a"),
         redirect(301, "https://API.example.com:443/b"), A::follow, "https://api.example.com:443/b", "GET", true,
         false},
        {"other host", requestTo("https://api.example.com/a"), redirect(302, "https://other.example.com/b"), A::follow,
         "https://other.example.com/b", "GET", false, false},
        {"other port", requestTo("http://127.0.0.1:8080/a"), redirect(302, "http://127.0.0.1:8081/b"), A::follow,
         "http://127.0.0.1:8081/b", "GET", false, false},
        {"http to https is another origin", requestTo("http://api.example.com/a"),
         redirect(308, "https://api.example.com/a"), A::follow, "https://api.example.com/a", "GET", false, false},
        {"303 turns a POST into a GET", requestTo("https://api.example.com/a", "POST", "secret=1"),
         redirect(303, "/done"), A::follow, "https://api.example.com/done", "GET", true, false},
        {"302 turns a POST into a GET", requestTo("https://api.example.com/a", "POST", "secret=1"),
         redirect(302, "https://other.example.com/done"), A::follow, "https://other.example.com/done", "GET", false,
         false},
        {"307 repeats a POST in its origin", requestTo("https://api.example.com/a", "POST", "secret=1"),
         redirect(307, "/again"), A::follow, "https://api.example.com/again", "POST", true, true},
        {"307 never carries a body to another origin", requestTo("https://api.example.com/a", "POST", "secret=1"),
         redirect(307, "https://other.example.com/again"), A::deliver, nullptr, nullptr, false, false},
        {"https to http is refused", requestTo("https://api.example.com/a"), redirect(302, "http://api.example.com/a"),
         A::fail, nullptr, nullptr, false, false},
        {"a local file is refused", requestTo("http://api.example.com/a"), redirect(302, "file:///etc/passwd"), A::fail,
         nullptr, nullptr, false, false},
    };
    for (const auto& c : cases) {
        const HTTPRedirect plan = HTTPRedirect::plan(c.request, c.response);
        EXPECT_EQ(plan.action, c.action) << c.name;
        // The detailed checks run only when both the expected and the actual plan follow; an
        // action mismatch has already been reported above.
        if (plan.action != A::follow || c.action != A::follow)
            continue;
        EXPECT_EQ(plan.next.url.toString().toStdString(), c.nextURL) << c.name;
        EXPECT_EQ(plan.next.method.toStdString(), c.nextMethod) << c.name;
        EXPECT_EQ(plan.next.header(QStringLiteral("Authorization")).has_value(), c.keepsAuthorization) << c.name;
        // Accept is kept on every followed request, whatever the origin.
        EXPECT_EQ(plan.next.header(QStringLiteral("Accept")), QStringLiteral("application/json")) << c.name;
        EXPECT_EQ(!plan.next.body.isEmpty(), c.keepsBody) << c.name;
        EXPECT_EQ(plan.next.header(QStringLiteral("Content-Type")).has_value(), c.keepsBody) << c.name;
    }
}

TEST(HTTPRedirect, RefusalsAreTypedSessionFailures)
{
    // A downgrade and a non-HTTP scheme fail for different reasons: insecureRedirect and
    // unsupportedURL respectively.
    const HTTPRedirect downgrade =
        HTTPRedirect::plan(requestTo("https://api.example.com/a"), redirect(301, "http://api.example.com/a"));
    ASSERT_TRUE(downgrade.failure.has_value());
    EXPECT_EQ(downgrade.failure->kind(), URLSessionError::Kind::insecureRedirect);

    const HTTPRedirect file =
        HTTPRedirect::plan(requestTo("https://api.example.com/a"), redirect(302, "file:///etc/passwd"));
    ASSERT_TRUE(file.failure.has_value());
    EXPECT_EQ(file.failure->kind(), URLSessionError::Kind::unsupportedURL);
}
