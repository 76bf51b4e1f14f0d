#pragma once

#include "providers/MicrosoftGraphCalendar.h"
#include "providers/MicrosoftGraphEvent.h"
#include "providers/MicrosoftGraphProfile.h"
#include "providers/PercentEncoding.h"
#include "providers/RemoteHTTPTransport.h"
#include "records/Date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The read-only client of one signed-in user's data in Microsoft Graph v1.0: the profile, the
// calendars, and the events of a calendar within a time interval. A plain value holding the
// shared transport and the service root; the access token is given on every call. It follows
// Graph's paging links only to the service root's own host over https and never twice, turns
// error statuses into MicrosoftGraphServiceError, and returns a listing whole or not at all.
class MicrosoftGraphCalendarClient {
public:
    // The public cloud's v1.0 service root, with its trailing slash.
    static QUrl defaultBaseURL();
    // The members asked for with "$select", joined with commas.
    static QString calendarFieldList();
    static QString eventFieldList();

    explicit MicrosoftGraphCalendarClient(std::shared_ptr<RemoteHTTPTransport> transport,
                                          QUrl baseURL = defaultBaseURL());

    std::shared_ptr<RemoteHTTPTransport> transport;
    QUrl baseURL;

    QCoro::Task<MicrosoftGraphProfile> fetchProfile(QString accessToken) const;
    QCoro::Task<QList<MicrosoftGraphCalendar>> fetchCalendars(QString accessToken) const;
    QCoro::Task<QList<MicrosoftGraphEvent>> fetchEvents(QString calendarID, DateInterval interval,
                                                        QString accessToken) const;

    // The steps the operations are made of. url() throws invalidURL; nextPageURL() throws
    // invalidResponse for a link it will not follow and gives nothing at the end of a listing.
    QUrl url(const QStringList& pathComponents, const QueryItems& queryItems) const;
    RemoteHTTPRequest makeRequest(const QUrl& url, const QString& accessToken) const;
    std::optional<QUrl> nextPageURL(const std::optional<QString>& nextLink) const;
};

} // namespace quorvane
