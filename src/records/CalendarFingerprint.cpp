/*
 * Reads and writes a calendar fingerprint as a JSON object with the keys sourceKind, sourceTitle
 * and calendarTitle, and tests whether both titles carry text.
 */
#include "records/CalendarFingerprint.h"

#include "records/Text.h"

namespace quorvane {

using namespace Qt::StringLiterals;

bool CalendarFingerprint::isComplete() const
{
    // A title of only whitespace counts as blank here, while the stored titles keep their spaces.
    return text::trimmedNonEmpty(sourceTitle).has_value() && text::trimmedNonEmpty(calendarTitle).has_value();
}

CalendarFingerprint CalendarFingerprint::fromJson(const QJsonValue& value, const QString& path)
{
    // All three keys are required, read through one reader bound to the given path.
    const json::ObjectReader reader(value, path);
    return CalendarFingerprint(reader.required<CalendarSourceKind>("sourceKind"_L1),
                               reader.required<QString>("sourceTitle"_L1),
                               reader.required<QString>("calendarTitle"_L1));
}

QJsonObject CalendarFingerprint::toJson() const
{
    return json::ObjectWriter()
        .set("sourceKind"_L1, sourceKind)
        .set("sourceTitle"_L1, sourceTitle)
        .set("calendarTitle"_L1, calendarTitle)
        .object();
}

} // namespace quorvane
