#pragma once

#include "providers/GoogleCalendar.h"
#include "providers/GoogleCalendarEvent.h"
#include "providers/WireDecoding.h"

#include <QList>
#include <QString>

#include <optional>

// The envelopes of one page of Google's calendar list and event list; only the Google Calendar
// client reads them.
namespace quorvane::google {

template<class Item>
struct ListPage {
    // Asks for the next page; absent or empty on the last one.
    std::optional<QString> nextPageToken;
    // Absent means the page has no entries.
    std::optional<QList<Item>> items;

    static ListPage fromJson(const QJsonValue& value, const QString& path = {})
    {
        using namespace Qt::StringLiterals;
        const json::ObjectReader reader(value, path);
        return ListPage{reader.optional<QString>("nextPageToken"_L1), reader.optional<QList<Item>>("items"_L1)};
    }
};

using CalendarListPage = ListPage<GoogleCalendar>;
using EventListPage = ListPage<GoogleCalendarEvent>;

} // namespace quorvane::google
