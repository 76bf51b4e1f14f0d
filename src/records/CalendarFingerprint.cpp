#include "records/CalendarFingerprint.h"

#include "records/CalendarDescriptor.h"
#include "records/Text.h"

namespace quorvane {

using namespace Qt::StringLiterals;

bool CalendarFingerprint::isComplete() const
{
    return text::trimmedNonEmpty(sourceTitle).has_value() && text::trimmedNonEmpty(calendarTitle).has_value();
}

CalendarFingerprint CalendarFingerprint::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return CalendarFingerprint(reader.required<CalendarSourceKind>("sourceKind"_L1),
                               reader.required<QString>("sourceTitle"_L1),
                               reader.required<QString>("calendarTitle"_L1));
}

CalendarSelectionRecord CalendarSelectionRecord::forCalendar(const CalendarDescriptor& calendar)
{
    return CalendarSelectionRecord(calendar.identifier, calendar.fingerprint());
}

CalendarSelectionRecord CalendarSelectionRecord::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return CalendarSelectionRecord(reader.required<QString>("calendarIdentifier"_L1),
                                   reader.optional<CalendarFingerprint>("fingerprint"_L1));
}

QJsonObject CalendarSelectionRecord::toJson() const
{
    return json::ObjectWriter()
        .set("calendarIdentifier"_L1, calendarIdentifier)
        .setOptional("fingerprint"_L1, fingerprint)
        .object();
}

} // namespace quorvane
