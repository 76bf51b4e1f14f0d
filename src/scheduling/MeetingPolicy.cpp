#include "scheduling/MeetingPolicy.h"

#include "records/Text.h"
#include "scheduling/EligibilityRules.h"
#include "scheduling/IdentityFinder.h"
#include "scheduling/SchedulePass.h"

#include <QSet>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace quorvane {

namespace {

// A stable sort that moves each element once: occurrences are large to move, and most lists
// arrive already in order, which is checked first. `lessAt` compares the elements at two
// positions of the list, which stays as given until the order is known.
template<class T, class LessAt>
void sortStably(QList<T>& list, LessAt lessAt)
{
    qsizetype inOrder = 1;
    while (inOrder < list.size() && !lessAt(inOrder, inOrder - 1))
        ++inOrder;
    if (inOrder >= list.size())
        return;
    std::vector<qsizetype> order(static_cast<std::size_t>(list.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), lessAt);
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const qsizetype position : order)
        sorted.append(std::move(list[position]));
    list = std::move(sorted);
}

// The positions of `count` occurrences (`at` gives each) in meeting order, ties in their given
// order; nothing when they stand in it already. Each occurrence's dates and identifiers are
// gathered once into a small key, so that the comparisons read neighbouring memory rather than
// whole occurrences; identifiers that are their own canonical form order as they stand. The
// order is areInIncreasingOrder's.
template<class At>
std::optional<std::vector<qsizetype>> meetingOrder(const MeetingPolicy& policy, qsizetype count, At at)
{
    struct Key {
        Date start;
        Date end;
        QStringView calendar;
        QStringView series;
        qsizetype position;
        bool plain;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const MeetingOccurrence& occurrence = at(i);
        const bool plain = text::isCanonicalAsIs(occurrence.calendar.identifier)
                           && text::isCanonicalAsIs(occurrence.identity.seriesIdentifier);
        keys.push_back(Key{occurrence.startDate, occurrence.endDate, occurrence.calendar.identifier,
                           occurrence.identity.seriesIdentifier, i, plain});
    }
    const auto less = [&](const Key& a, const Key& b) {
        if (!a.plain || !b.plain)
            return policy.areInIncreasingOrder(at(a.position), at(b.position));
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        if (const int order = a.calendar.compare(b.calendar); order != 0)
            return order < 0;
        return a.series.compare(b.series) < 0;
    };
    if (std::is_sorted(keys.cbegin(), keys.cend(), less))
        return std::nullopt;
    std::stable_sort(keys.begin(), keys.end(), less);
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const Key& key : keys)
        order.push_back(key.position);
    return order;
}

} // namespace

void MeetingPolicy::sortInMeetingOrder(QList<MeetingOccurrence>& occurrences) const
{
    const auto order = meetingOrder(*this, occurrences.size(),
                                    [&](qsizetype i) -> const MeetingOccurrence& { return occurrences.at(i); });
    if (!order)
        return;
    QList<MeetingOccurrence> sorted;
    sorted.reserve(occurrences.size());
    for (const qsizetype position : *order)
        sorted.append(std::move(occurrences[position]));
    occurrences = std::move(sorted);
}

bool MeetingPolicy::isEligible(const MeetingOccurrence& occurrence, const NotifierSettings& settings,
                               const QList<ExclusionRecord>& exclusions) const
{
    return passesRules(occurrence, settings.enabledCalendarIdentifiers(), settings.eligibilityMode,
                       ExclusionIndex(exclusions));
}

QList<MeetingOccurrence> MeetingPolicy::eligibleOccurrences(const QList<MeetingOccurrence>& occurrences,
                                                            const NotifierSettings& settings,
                                                            const QList<ExclusionRecord>& exclusions) const
{
    const std::optional<QSet<QString>> enabledCalendars = settings.enabledCalendarIdentifiers();
    const ExclusionIndex exclusionIndex(exclusions);
    QList<MeetingOccurrence> eligible;
    eligible.reserve(occurrences.size());
    for (const MeetingOccurrence& occurrence : occurrences) {
        if (passesRules(occurrence, enabledCalendars, settings.eligibilityMode, exclusionIndex))
            eligible.append(occurrence);
    }
    return eligible;
}

MeetingPolicy::Trigger MeetingPolicy::triggerOf(const MeetingOccurrence& occurrence, const NotifierSettings& settings,
                                                const SnoozeRecord* snooze) const
{
    if (snooze)
        return Trigger{snooze->snoozedUntil, AlertReason::snoozed};
    return Trigger{occurrence.startDate.addingTimeInterval(-settings.alertLeadTime()), AlertReason::initial};
}

QHash<MeetingIdentity, const MeetingOccurrence*>
MeetingPolicy::currentOccurrences(const QSet<MeetingIdentity>& identities, const QList<MeetingOccurrence>& occurrences,
                                  const NotifierSettings& settings, const QList<ExclusionRecord>& exclusions,
                                  Date now) const
{
    QHash<MeetingIdentity, const MeetingOccurrence*> current;
    if (identities.isEmpty())
        return current;
    const IdentityFinder finder(identities);
    const std::optional<QSet<QString>> enabledCalendars = settings.enabledCalendarIdentifiers();
    const ExclusionIndex exclusionIndex(exclusions);
    for (const MeetingOccurrence& occurrence : occurrences) {
        if (finder.standsFor(occurrence, now, enabledCalendars, settings.eligibilityMode, exclusionIndex))
            current.insert(occurrence.identity, &occurrence);
    }
    return current;
}

bool MeetingPolicy::areInIncreasingOrder(const MeetingOccurrence& a, const MeetingOccurrence& b) const
{
    if (a.startDate != b.startDate)
        return a.startDate < b.startDate;
    if (a.endDate != b.endDate)
        return a.endDate < b.endDate;
    const int calendarOrder = text::plainCompare(a.calendar.identifier, b.calendar.identifier);
    if (calendarOrder != 0)
        return calendarOrder < 0;
    return text::plainCompare(a.identity.seriesIdentifier, b.identity.seriesIdentifier) < 0;
}

bool MeetingPolicy::alertIsInIncreasingOrder(const ScheduledAlert& a, const ScheduledAlert& b) const
{
    if (a.triggerDate != b.triggerDate)
        return a.triggerDate < b.triggerDate;
    return areInIncreasingOrder(a.occurrence, b.occurrence);
}

QHash<MeetingIdentity, SnoozeRecord> MeetingPolicy::snoozesByIdentity(const QList<SnoozeRecord>& snoozes) const
{
    QHash<MeetingIdentity, SnoozeRecord> byIdentity;
    byIdentity.reserve(snoozes.size());
    for (const SnoozeRecord& snooze : snoozes)
        byIdentity.insert(snooze.identity, snooze);
    return byIdentity;
}

QList<AlertBatch> MeetingPolicy::batches(const QList<ScheduledAlert>& alerts) const
{
    QList<ScheduledAlert> ordered = alerts;
    sortStably(ordered, [&](qsizetype a, qsizetype b) { return alertIsInIncreasingOrder(alerts.at(a), alerts.at(b)); });
    // In alert order equal trigger dates stand together, so each run is one batch, and the
    // runs come earliest first.
    QList<AlertBatch> result;
    qsizetype runStart = 0;
    while (runStart < ordered.size()) {
        const Date triggerDate = ordered[runStart].triggerDate;
        qsizetype runEnd = runStart + 1;
        while (runEnd < ordered.size() && ordered[runEnd].triggerDate == triggerDate)
            ++runEnd;
        const bool wholeList = runStart == 0 && runEnd == ordered.size();
        result.append(
            AlertBatch(triggerDate, wholeList ? std::move(ordered) : ordered.mid(runStart, runEnd - runStart)));
        runStart = runEnd;
    }
    return result;
}

const MeetingPolicy::DeliveredIndex& MeetingPolicy::deliveredFrom(const QList<DeliveryRecord>& deliveries,
                                                                  Date since) const
{
    // An index of the same list from an earlier date holds more than asked for; those records
    // trigger before `since`, so no alert asked about matches them.
    if (m_delivered && m_delivered->deliveries.isSharedWith(deliveries) && !(since < m_delivered->since))
        return *m_delivered;
    // The kept list shares the store's data: a store that changes its records does so in a list
    // of its own, so a list still shared with the kept one holds the very same records.
    m_delivered =
        std::make_shared<const DeliveredIndex>(DeliveredIndex{deliveries, since, DeliveredAlerts(deliveries, since)});
    return *m_delivered;
}

MeetingSchedule MeetingPolicy::schedule(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings,
                                        const QList<ExclusionRecord>& exclusions,
                                        const QList<DeliveryRecord>& deliveries, const QList<SnoozeRecord>& snoozes,
                                        Date now, std::optional<Date> graceFrom, const SpellStart& spellStartOf,
                                        const QSet<MeetingIdentity>& followed) const
{
    return SchedulePass(*this, occurrences, settings, exclusions, deliveries, snoozes, now, graceFrom, spellStartOf,
                        followed)
        .run();
}

} // namespace quorvane
