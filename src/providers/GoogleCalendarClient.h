#pragma once

#include "providers/GoogleCalendar.h"
#include "providers/GoogleCalendarEvent.h"
#include "providers/GoogleUserInfo.h"
#include "providers/PercentEncoding.h"
#include "providers/RemoteHTTPTransport.h"
#include "records/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The read-only client of the Google Calendar API v3 and of Google's OpenID Connect user
// information. A plain value: it holds the shared transport and its two endpoint URLs and is
// given the access token on every call. Statuses 200-299 are decoded into the wire records;
// any other status is a GoogleCalendarClientError::httpFailure with Google's message; transport
// failures pass through unchanged. A listing is read page after page and is returned whole or
// not at all.
class GoogleCalendarClient {
public:
    static QUrl defaultCalendarAPIBaseURL();
    static QUrl defaultUserInfoURL();

    explicit GoogleCalendarClient(std::shared_ptr<RemoteHTTPTransport> transport,
                                  QUrl calendarAPIBaseURL = defaultCalendarAPIBaseURL(),
                                  QUrl userInfoURL = defaultUserInfoURL());

    std::shared_ptr<RemoteHTTPTransport> transport;
    QUrl calendarAPIBaseURL;
    QUrl userInfoURL;

    QCoro::Task<GoogleUserInfo> fetchUserInfo(QString accessToken) const;
    // The calendar list in Google's order, without the calendars the user may only see as busy.
    QCoro::Task<QList<GoogleCalendar>> fetchCalendars(QString accessToken) const;
    // The single occurrences of one calendar's events in the window from `start` to `end`, in
    // Google's order (by start time).
    QCoro::Task<QList<GoogleCalendarEvent>> fetchEvents(QString calendarID, Date start, Date end,
                                                        QString accessToken) const;

    // The steps the operations are made of. Each URL step throws invalidURL when no URL results.
    RemoteHTTPRequest makeRequest(const QUrl& url, const QString& accessToken) const;
    QUrl url(const QString& percentEncodedPath, const QueryItems& queryItems) const;
    QUrl calendarListURL(const std::optional<QString>& pageToken) const;
    QUrl eventsURL(const QString& calendarID, Date start, Date end, const std::optional<QString>& pageToken) const;
    // The record of a 2xx response, or the failure the response stands for.
    template<class T>
    static T decodeResponse(const RemoteHTTPResponse& response);
    // Google's explanation in an error body, when it carries one.
    static std::optional<QString> errorMessage(const QByteArray& body);
};

} // namespace quorvane
