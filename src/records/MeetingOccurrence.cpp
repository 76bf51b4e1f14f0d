#include "records/MeetingOccurrence.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorvane {

using namespace Qt::StringLiterals;

bool MeetingOccurrence::isInStartOrder(const MeetingOccurrence& a, const MeetingOccurrence& b)
{
    if (a.startDate != b.startDate)
        return a.startDate < b.startDate;
    if (a.endDate != b.endDate)
        return a.endDate < b.endDate;
    return text::plainLess(a.identity.seriesIdentifier, b.identity.seriesIdentifier);
}

void MeetingOccurrence::sortByStart(QList<MeetingOccurrence>& occurrences)
{
    // A calendar source's listing usually comes in order already.
    if (std::is_sorted(occurrences.cbegin(), occurrences.cend(), isInStartOrder))
        return;
    std::vector<qsizetype> order(static_cast<size_t>(occurrences.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    const QList<MeetingOccurrence>& unsorted = occurrences;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return isInStartOrder(unsorted[a], unsorted[b]); });
    QList<MeetingOccurrence> sorted;
    sorted.reserve(occurrences.size());
    for (const qsizetype position : order)
        sorted.append(std::move(occurrences[position]));
    occurrences = std::move(sorted);
}

MeetingOccurrence MeetingOccurrence::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // The older "isDeclined" flag stands in only when the status itself is missing.
    const bool isDeclined = reader.valueOr<bool>("isDeclined"_L1, false);
    const auto status = reader.optional<MeetingParticipationStatus>("participationStatus"_L1);
    return MeetingOccurrence(
        reader.required<MeetingIdentity>("identity"_L1), reader.required<QString>("title"_L1),
        reader.required<Date>("startDate"_L1), reader.required<Date>("endDate"_L1), reader.required<bool>("isAllDay"_L1),
        reader.required<bool>("isCanceled"_L1),
        status.value_or(isDeclined ? MeetingParticipationStatus::declined : MeetingParticipationStatus::unknown),
        reader.required<bool>("hasAttendees"_L1), reader.optional<QString>("location"_L1),
        reader.valueOr<bool>("isRecurring"_L1, false), reader.required<CalendarDescriptor>("calendar"_L1),
        reader.optional<QUrl>("meetingURL"_L1));
}

QJsonObject MeetingOccurrence::toJson() const
{
    return json::ObjectWriter()
        .set("identity"_L1, identity)
        .set("title"_L1, title)
        .set("startDate"_L1, startDate)
        .set("endDate"_L1, endDate)
        .set("isAllDay"_L1, isAllDay)
        .set("isCanceled"_L1, isCanceled)
        .set("participationStatus"_L1, participationStatus)
        .set("isDeclined"_L1, isDeclined())
        .set("hasAttendees"_L1, hasAttendees)
        .setOptional("location"_L1, location)
        .set("isRecurring"_L1, isRecurring)
        .set("calendar"_L1, calendar)
        .setOptional("meetingURL"_L1, meetingURL)
        .object();
}

} // namespace quorvane
