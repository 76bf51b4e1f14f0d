/*
 * A fake Google: one LocalHTTPServer hands each request to answer(), which matches it on path and
 * on the credentials it carries, returns fixed JSON, and records revocations, event fetches and
 * unmatched requests in public fields a test reads afterwards. endpoints() and revocationURL()
 * give the addresses to configure the program with. followSignIn() plays the browser: it fetches
 * the authorization address from this server and replays the redirect it gets back to the
 * program's loopback listener. The meeting's start comes from the constructor, and its end is half
 * an hour later.
 */
#pragma once

// Google as far as the program talks to it, on one local port (authorization, token, revocation,
// user information and calendar API), and the browser that signs in there. Every answer checks
// what the program must send: the code with its verifier and the client's secret, the bearer
// token, the refresh token on revocation. The user is Ann, with one calendar holding one meeting.

#include "accounts/CloudCalendarEndpoints.h"
#include "accounts/RawHTTPClient.h"
#include "providers/LocalHTTPServer.h"
#include "records/Date.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace quorvane::testing {

class FakeGoogle {
public:
    static inline const QString clientID = QStringLiteral("e2e-client.apps.example");
    static inline const QString clientSecret = QStringLiteral("e2e-secret");
    static inline const QString accessToken = QStringLiteral("ya29.e2e-access");
    static inline const QString refreshToken = QStringLiteral("1//e2e-refresh");
    static inline const QString email = QStringLiteral("ann@example.com");
    static inline const QString calendarTitle = QStringLiteral("Ann's calendar");
    static inline const QString meetingTitle = QStringLiteral("Connected planning");

    explicit FakeGoogle(Date meetingStart) : m_meetingStart(meetingStart) {}

    // The lambda captures this, so every request the server receives is answered by this object's
    // answer() and updates this object's fields.
    LocalHTTPServer server{[this](const LocalHTTPServer::Request& request) { return answer(request); }};
    // Holds the decoded token of each /revoke request in arrival order, with no credential check.
    QStringList revokedTokens;
    // Holds "METHOD target" for each request no route matched, including known paths sent with
    // wrong credentials, such as the calendar list without the bearer token; each of these gets a
    // 404.
    QStringList unexpected;
    // Counts only event fetches that carried the bearer token.
    int eventRequests = 0;

    // The program's Google endpoints, pointed here.
    CloudCalendarEndpoints endpoints() const
    {
        CloudCalendarEndpoints endpoints;
        endpoints.googleCalendarAPIBaseURL = server.url(QStringLiteral("/calendar/v3"));
        endpoints.googleUserInfoURL = server.url(QStringLiteral("/v1/userinfo"));
        endpoints.googleAuthorizationEndpoint = server.url(QStringLiteral("/o/oauth2/v2/auth"));
        endpoints.googleTokenEndpoint = server.url(QStringLiteral("/token"));
        return endpoints;
    }
    QUrl revocationURL() const { return server.url(QStringLiteral("/revoke")); }

    // The browser handed the authorization address: the user signs in and consents, and the
    // provider's redirect is followed to the program's loopback listener.
    static void followSignIn(const QUrl& authorization)
    {
        // The authorization address points at this fake's own server, so its port is where the
        // sign-in request goes.
        RawHTTPClient provider(static_cast<quint16>(authorization.port()));
        // Dropping scheme and authority leaves the request target, for example
        // "/o/oauth2/v2/auth?client_id=...".
        provider.send("GET " + authorization.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const QByteArray reply = provider.reply();
        // Adding 10 skips the header name "Location: ", so start points at the first character of
        // the redirect address.
        const qsizetype start = reply.indexOf("Location: ") + 10;
        // The address runs from there to the end of that header line.
        const QUrl back(QString::fromUtf8(reply.mid(start, reply.indexOf("\r\n", start) - start)));
        RawHTTPClient listener(static_cast<quint16>(back.port()));
        listener.send("GET " + back.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        listener.reply();
    }

private:
    // Handed out in the sign-in redirect and required back at /token.
    static inline const QByteArray code = "e2e-code";

    static QString rfc3339(Date date) { return date.toDateTime().toString(Qt::ISODate); }

    static QByteArray json(const QJsonObject& object, int status = 200)
    {
        return LocalHTTPServer::response(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}});
    }

    std::optional<QByteArray> answer(const LocalHTTPServer::Request& request)
    {
        const QUrl target(QString::fromUtf8(request.target));
        const QUrlQuery query(target);
        // The token and revocation bodies are form-encoded, and QUrlQuery does not read '+' as a
        // space, so it is replaced before parsing.
        const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
        const QString path = target.path();
        // True only when the Authorization header is exactly "Bearer " followed by accessToken.
        const bool bearer = request.header("Authorization") == "Bearer " + accessToken.toUtf8();
        // A wrong or missing client_id falls through to the 404 at the end.
        if (path == QStringLiteral("/o/oauth2/v2/auth")
            && query.queryItemValue(QStringLiteral("client_id")) == clientID) {
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            back.setQuery(QStringLiteral("code=") + QString::fromLatin1(code) + QStringLiteral("&state=")
                          + query.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded));
            return LocalHTTPServer::response(302, {}, {{"Location", back.toEncoded()}});
        }
        // The verifier only has to be present and non-empty; its value is not compared with
        // anything.
        if (path == QStringLiteral("/token") && form.queryItemValue(QStringLiteral("code")) == QString::fromLatin1(code)
            && form.queryItemValue(QStringLiteral("client_secret")) == clientSecret
            && !form.queryItemValue(QStringLiteral("code_verifier")).isEmpty()) {
            // The response grants both calendar read scopes along with openid and email.
            return json({{QStringLiteral("access_token"), accessToken},
                         {QStringLiteral("refresh_token"), refreshToken},
                         {QStringLiteral("expires_in"), 3599},
                         {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                         {QStringLiteral("scope"),
                          QStringLiteral("openid email https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                                         "https://www.googleapis.com/auth/calendar.events.readonly")}});
        }
        // Any /revoke request is accepted and recorded, whatever else it carries.
        if (path == QStringLiteral("/revoke")) {
            revokedTokens.append(form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
            return LocalHTTPServer::response(200);
        }
        if (path == QStringLiteral("/v1/userinfo") && bearer)
            return json({{QStringLiteral("sub"), QStringLiteral("1098")},
                         {QStringLiteral("email"), email},
                         {QStringLiteral("name"), QStringLiteral("Ann")}});
        if (path == QStringLiteral("/calendar/v3/users/me/calendarList") && bearer)
            return json({{QStringLiteral("items"),
                          QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("primary")},
                                                 {QStringLiteral("summary"), calendarTitle},
                                                 {QStringLiteral("accessRole"), QStringLiteral("owner")}}}}});
        if (path == QStringLiteral("/calendar/v3/calendars/primary/events") && bearer) {
            // The count goes up before the answer is built, so it includes every authorized fetch,
            // repeated ones too.
            ++eventRequests;
            const QJsonObject meeting{
                {QStringLiteral("id"), QStringLiteral("road-1")},
                {QStringLiteral("summary"), meetingTitle},
                {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), rfc3339(m_meetingStart)}}},
                {QStringLiteral("end"),
                 QJsonObject{{QStringLiteral("dateTime"), rfc3339(m_meetingStart.addingTimeInterval(1800))}}}};
            return json({{QStringLiteral("items"), QJsonArray{meeting}}});
        }
        // For example, an unauthorized calendar list call is logged as "GET
        // /calendar/v3/users/me/calendarList".
        unexpected.append(QString::fromUtf8(request.method + ' ' + request.target));
        return json({{QStringLiteral("error"), QStringLiteral("not_found")}}, 404);
    }

    Date m_meetingStart;
};

} // namespace quorvane::testing
