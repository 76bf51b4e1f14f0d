/*
 * Decodes one calendar-list entry from JSON and picks the title to show. `fromJson` lists the JSON
 * keys in the struct's declaration order, because the braced initialiser fills members by
 * position.
 */
#include "providers/GoogleCalendar.h"

namespace quorvane {

using namespace Qt::StringLiterals;

QString GoogleCalendar::displayTitle() const
{
    // An override that is present but empty falls back to Google's summary. An override of "  " is
    // returned as given.
    if (summaryOverride && !summaryOverride->isEmpty())
        return *summaryOverride;
    return summary;
}

GoogleCalendar GoogleCalendar::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GoogleCalendar{
        reader.required<QString>("id"_L1),
        reader.required<QString>("summary"_L1),
        reader.optional<QString>("summaryOverride"_L1),
        reader.optional<QString>("description"_L1),
        reader.optional<QString>("location"_L1),
        reader.optional<QString>("timeZone"_L1),
        reader.optional<QString>("backgroundColor"_L1),
        reader.optional<QString>("foregroundColor"_L1),
        reader.optional<QString>("accessRole"_L1),
        reader.optional<bool>("primary"_L1),
        reader.optional<bool>("selected"_L1),
        reader.optional<bool>("hidden"_L1),
        reader.optional<bool>("deleted"_L1),
    };
}

} // namespace quorvane
