/*
 * Checks the pure functions that judge one raw HTTP request head against the callback host, path
 * and expected state, build the HTML reply, and split a URL query. judge returns a status line and
 * a user-facing message; only when the request is accepted does it also return the URL rebuilt
 * from the host and the request target. Each table row names its situation, so a failing
 * expectation says which rule broke.
 */
#include "accounts/LoopbackOAuthRequest.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// The expected state mixes a digit, a hyphen, an underscore and both letter cases, so the
// percent-encoded row has a hyphen to encode.
const QString state = QStringLiteral("s7-_Abc");
const QString complete = QStringLiteral("Sign-in complete. You can close this tab and return to Quorvane.");
const QString incomplete = QStringLiteral("Sign-in did not complete. You can close this tab and return to Quorvane.");
const QString notVerified = QStringLiteral("This sign-in response could not be verified.");

TEST(LoopbackOAuthRequest, Judgements)
{
    struct Case {
        const char* situation;
        QByteArray request;
        const char* status;
        QString message;
        const char* acceptedURL = nullptr;
    };
    // Any GET on "/" whose first state value equals the expected one is accepted with 200. Its
    // page says complete only when a non-empty code is present and no error parameter is. A wrong
    // state, another path, method or letter case, or a target that forms no URL gets 400 and no
    // URL. Extra blanks and a missing version are tolerated, and bytes that are not UTF-8 get
    // their own message.
    const Case cases[] = {
        {"the redirect with a code", "GET /?code=abc&state=s7-_Abc HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", complete,
         "http://127.0.0.1/?code=abc&state=s7-_Abc"},
        {"extra blanks in the request line", "GET   /?state=s7-_Abc&code=1   HTTP/1.1\r\n\r\n", "200 OK", complete,
         "http://127.0.0.1/?state=s7-_Abc&code=1"},
        {"no version", "GET /?state=s7-_Abc&code=1\r\n\r\n", "200 OK", complete,
         "http://127.0.0.1/?state=s7-_Abc&code=1"},
        {"an error redirect", "GET /?error=access_denied&state=s7-_Abc HTTP/1.1\r\n\r\n", "200 OK", incomplete,
         "http://127.0.0.1/?error=access_denied&state=s7-_Abc"},
        {"an error beside a code", "GET /?code=c&error=x&state=s7-_Abc HTTP/1.1\r\n\r\n", "200 OK", incomplete,
         "http://127.0.0.1/?code=c&error=x&state=s7-_Abc"},
        {"an empty code", "GET /?code=&state=s7-_Abc HTTP/1.1\r\n\r\n", "200 OK", incomplete,
         "http://127.0.0.1/?code=&state=s7-_Abc"},
        {"no code", "GET /?state=s7-_Abc HTTP/1.1\r\n\r\n", "200 OK", incomplete, "http://127.0.0.1/?state=s7-_Abc"},
        {"state twice, first right", "GET /?state=s7-_Abc&state=other&code=1 HTTP/1.1\r\n\r\n", "200 OK", complete,
         "http://127.0.0.1/?state=s7-_Abc&state=other&code=1"},
        {"state twice, first wrong", "GET /?state=other&state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request",
         notVerified},
        {"state percent-encoded", "GET /?state=s7%2D_Abc&code=1 HTTP/1.1\r\n\r\n", "200 OK", complete,
         "http://127.0.0.1/?state=s7-_Abc&code=1"},
        {"wrong state", "GET /?state=s7-_Abd&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"state without value", "GET /?state&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"no query", "GET / HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"site icon", "GET /favicon.ico HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"other path with the state", "GET /x?state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"POST", "POST /?state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"lower-case method", "get /?state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"method only", "GET\r\n\r\n", "400 Bad Request", notVerified},
        {"nothing", "", "400 Bad Request", notVerified},
        {"target that forms no URL", "GET /?state=s7-_Abc&code=<x> HTTP/1.1\r\n\r\n", "400 Bad Request", notVerified},
        {"not UTF-8", "GET /?state=s7-_Abc&code=\xff HTTP/1.1\r\n\r\n", "400 Bad Request",
         QStringLiteral("Invalid sign-in callback.")},
        {"byte-order mark before the method", "\xEF\xBB\xBFGET /?state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n",
         "400 Bad Request", notVerified},
    };
    // The host and path passed here must match the ones every accepted URL in the table begins
    // with.
    for (const Case& c : cases) {
        const auto judgement =
            LoopbackOAuthRequest::judge(c.request, QStringLiteral("127.0.0.1"), QStringLiteral("/"), state);
        EXPECT_EQ(judgement.status, QString::fromLatin1(c.status)) << c.situation;
        EXPECT_EQ(judgement.message, c.message) << c.situation;
        // Rows without an accepted URL require that none is returned at all, not just an empty
        // one.
        if (c.acceptedURL)
            EXPECT_EQ(judgement.acceptedURL.value_or(QUrl()).toString(QUrl::FullyEncoded),
                      QString::fromLatin1(c.acceptedURL))
                << c.situation;
        else
            EXPECT_FALSE(judgement.acceptedURL.has_value()) << c.situation;
    }
}

// The accepted URL takes its host from the argument, here localhost, and carries no port even
// though the request came to one.
TEST(LoopbackOAuthRequest, TheURLNamesTheCallbackHostWithoutPort)
{
    const auto judgement = LoopbackOAuthRequest::judge("GET /?state=s7-_Abc&code=1 HTTP/1.1\r\n\r\n",
                                                       QStringLiteral("localhost"), QStringLiteral("/"), state);
    EXPECT_EQ(judgement.acceptedURL, QUrl(QStringLiteral("http://localhost/?state=s7-_Abc&code=1")));
}

TEST(LoopbackOAuthRequest, ResponseIsTheExactPageWithItsFourHeaders)
{
    // The message is HTML-escaped into the page: "<" and ">" become entities, and an existing
    // "&amp;" has its ampersand escaped again. Non-ASCII bytes pass through as UTF-8.
    const QByteArray body = "<!doctype html><meta charset=\"utf-8\"><title>Quorvane</title>\n"
                            "<body style=\"font-family: system-ui, Cantarell, 'Noto Sans', 'DejaVu Sans', sans-serif; "
                            "max-width: 38rem; margin: 5rem auto; "
                            "padding: 1rem\">\n<h1>Quorvane</h1><p>a &lt;b&gt; &amp;amp; \xC3\xA9</p></body>";
    // Content-Length is the body's size in bytes, so multi-byte characters count by their encoded
    // length.
    EXPECT_EQ(
        LoopbackOAuthRequest::response(QStringLiteral("400 Bad Request"), QString::fromUtf8("a <b> &amp; \xC3\xA9")),
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
}

TEST(LoopbackOAuthRequest, QueryItemsKeepOrderAndPlus)
{
    // The query repeats "a" and includes a key without "=", percent escapes and an empty key.
    const QUrl url(QStringLiteral("http://127.0.0.1/?a=1+2&b&c=%41%20&a=3&=e"));
    // Items keep query order and duplicates, "+" stays a plus rather than a space, escapes are
    // decoded, a key without "=" has no value, and an empty key is kept.
    const QList<std::pair<QString, std::optional<QString>>> expected{
        {"a", "1+2"}, {"b", std::nullopt}, {"c", "A "}, {"a", "3"}, {"", "e"}};
    EXPECT_EQ(LoopbackOAuthRequest::queryItems(url), expected);
    // firstQueryItem gives the first occurrence's value. The outer optional is empty when the name
    // is absent, and the inner one when the name has no "=".
    EXPECT_EQ(LoopbackOAuthRequest::firstQueryItem(url, "a"), std::optional<std::optional<QString>>("1+2"));
    EXPECT_EQ(LoopbackOAuthRequest::firstQueryItem(url, "b"),
              std::optional<std::optional<QString>>(std::in_place, std::nullopt));
    EXPECT_FALSE(LoopbackOAuthRequest::firstQueryItem(url, "z").has_value());
}

} // namespace
