/*
 * Orders meeting occurrences by start date, then end date, then series identifier, and converts an
 * occurrence to and from its JSON object. sortByStart returns at once on an already ordered list.
 * Otherwise it sorts small date keys and then applies the resulting permutation to the list in
 * place, moving each occurrence only along its own cycle.
 */
#include "records/MeetingOccurrence.h"

#include <algorithm>
#include <vector>

namespace quorvane {

using namespace Qt::StringLiterals;

// Occurrences that share both dates and the series identifier compare equal here, so neither is
// placed before the other.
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
    // The dates are sorted beside their positions, close together in memory; only a tie in
    // both looks at the occurrences themselves.
    struct Key {
        Date start;
        Date end;
        qsizetype position;
    };
    MeetingOccurrence* const items = occurrences.data();
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(occurrences.size()));
    for (qsizetype i = 0; i < occurrences.size(); ++i)
        keys.push_back({items[i].startDate, items[i].endDate, i});
    // The comparator checks dates on the keys alone and reaches into the occurrences only for a
    // full date tie. stable_sort keeps occurrences that are fully tied in their listing order.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.start != b.start || a.end != b.end)
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        return isInStartOrder(items[a.position], items[b.position]);
    });
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const Key& key : keys)
        order.push_back(key.position);
    // Position i takes the occurrence at order[i]: each cycle of the permutation is followed
    // with one occurrence held aside, so that no second list is needed.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == static_cast<qsizetype>(start))
            continue;
        MeetingOccurrence held = std::move(items[start]);
        size_t to = start;
        for (;;) {
            const auto from = static_cast<size_t>(order[to]);
            // Resetting order[to] marks the position as filled, so the outer loop skips it later
            // and each cycle is moved once. Example: order [2,0,1] holds item 0 aside, moves item
            // 2 into 0 and item 1 into 2, then puts the held item into 1.
            order[to] = static_cast<qsizetype>(to);
            if (from == start) {
                items[to] = std::move(held);
                break;
            }
            items[to] = std::move(items[from]);
            to = from;
        }
    }
}

MeetingOccurrence MeetingOccurrence::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // The older "isDeclined" flag stands in only when the status itself is missing.
    const bool isDeclined = reader.valueOr<bool>("isDeclined"_L1, false);
    const auto status = reader.optional<MeetingParticipationStatus>("participationStatus"_L1);
    // isRecurring reads as false when absent, and location and meetingURL stay empty when absent
    // or null. The other keys are required and throw when missing.
    return MeetingOccurrence(
        reader.required<MeetingIdentity>("identity"_L1), reader.required<QString>("title"_L1),
        reader.required<Date>("startDate"_L1), reader.required<Date>("endDate"_L1),
        reader.required<bool>("isAllDay"_L1), reader.required<bool>("isCanceled"_L1),
        status.value_or(isDeclined ? MeetingParticipationStatus::declined : MeetingParticipationStatus::unknown),
        reader.required<bool>("hasAttendees"_L1), reader.optional<QString>("location"_L1),
        reader.valueOr<bool>("isRecurring"_L1, false), reader.required<CalendarDescriptor>("calendar"_L1),
        reader.optional<QUrl>("meetingURL"_L1));
}

QJsonObject MeetingOccurrence::toJson() const
{
    // isDeclined is derived from participationStatus and written beside it. fromJson reads it back
    // only when the status is absent, so a present status always decides.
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
