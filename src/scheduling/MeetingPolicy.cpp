#include "scheduling/MeetingPolicy.h"

#include "records/Text.h"

#include <QSet>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace quorvane {

namespace {

// The exclusions by the canonical form of their series identifier: an exclusion covers only
// occurrences of an equivalent series, so each occurrence is held against those alone.
class ExclusionIndex {
public:
    explicit ExclusionIndex(const QList<ExclusionRecord>& exclusions)
    {
        for (const ExclusionRecord& exclusion : exclusions)
            m_bySeries[canonicalSeries(exclusion.identity.seriesIdentifier)].append(&exclusion);
    }

    bool covers(const MeetingIdentity& identity) const
    {
        if (m_bySeries.isEmpty())
            return false;
        const auto candidates = m_bySeries.constFind(canonicalSeries(identity.seriesIdentifier));
        if (candidates == m_bySeries.cend())
            return false;
        return std::any_of(candidates->cbegin(), candidates->cend(),
                           [&](const ExclusionRecord* exclusion) { return exclusion->covers(identity); });
    }

private:
    static QString canonicalSeries(const QString& series)
    {
        return text::isCanonicalAsIs(series) ? series : text::canonical(series);
    }

    QHash<QString, QList<const ExclusionRecord*>> m_bySeries;
};

bool passesRules(const MeetingOccurrence& occurrence, const std::optional<QSet<QString>>& enabledCalendars,
                 EligibilityMode mode, const ExclusionIndex& exclusions)
{
    if (occurrence.isAllDay)
        return false;
    if (occurrence.isCanceled)
        return false;
    if (occurrence.participationStatus == MeetingParticipationStatus::declined)
        return false;
    // Zero or negative length: nothing to be on time for. Also refuses dates that are not numbers.
    if (!(occurrence.endDate > occurrence.startDate))
        return false;
    // The calendar the event lies in now, not the one its identity was first recorded under.
    if (enabledCalendars && !enabledCalendars->contains(occurrence.calendar.identifier))
        return false;
    if (exclusions.covers(occurrence.identity))
        return false;
    if (mode == EligibilityMode::meetingLike && !occurrence.isMeetingLike())
        return false;
    return true;
}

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

// An occurrence named by its series, calendar and occurrence start alone: the same meeting
// whatever its alerts' trigger dates, and wherever it was moved.
MeetingIdentity occurrenceKey(const MeetingIdentity& identity)
{
    return MeetingIdentity(QString(), identity.calendarIdentifier, identity.seriesIdentifier, identity.occurrenceStart);
}

} // namespace

void MeetingPolicy::sortInMeetingOrder(QList<MeetingOccurrence>& occurrences) const
{
    const auto order =
        meetingOrder(*this, occurrences.size(), [&](qsizetype i) -> const MeetingOccurrence& { return occurrences.at(i); });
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
    // Only a few identities are asked for among occurrences that may be many: an occurrence whose
    // start none of them names is passed over at once.
    QSet<Date> starts;
    for (const MeetingIdentity& identity : identities)
        starts.insert(identity.occurrenceStart);
    const std::optional<QSet<QString>> enabledCalendars = settings.enabledCalendarIdentifiers();
    const ExclusionIndex exclusionIndex(exclusions);
    for (const MeetingOccurrence& occurrence : occurrences) {
        if (!starts.contains(occurrence.identity.occurrenceStart) || !identities.contains(occurrence.identity))
            continue;
        if (occurrence.endDate > now
            && passesRules(occurrence, enabledCalendars, settings.eligibilityMode, exclusionIndex))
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
        result.append(AlertBatch(triggerDate, wholeList ? std::move(ordered) : ordered.mid(runStart, runEnd - runStart)));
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
    auto index = std::make_shared<DeliveredIndex>();
    index->deliveries = deliveries;
    index->since = since;
    for (const DeliveryRecord& delivery : deliveries) {
        if (delivery.status == DeliveryStatus::confirmed && delivery.triggerDate >= since) {
            index->keys.insert(delivery.key());
            index->triggers.insert(delivery.triggerDate);
        }
    }
    m_delivered = std::move(index);
    return *m_delivered;
}

MeetingSchedule MeetingPolicy::schedule(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings,
                                        const QList<ExclusionRecord>& exclusions,
                                        const QList<DeliveryRecord>& deliveries, const QList<SnoozeRecord>& snoozes,
                                        Date now, std::optional<Date> graceFrom,
                                        const SpellStart& spellStartOf) const
{
    // The eligible occurrences are handled in place, by their addresses in the fetched list: only
    // the upcoming ones and the alerts due now are copied out of it.
    const std::optional<QSet<QString>> enabledCalendars = settings.enabledCalendarIdentifiers();
    const ExclusionIndex exclusionIndex(exclusions);
    std::vector<const MeetingOccurrence*> eligible;
    eligible.reserve(static_cast<std::size_t>(occurrences.size()));
    for (const MeetingOccurrence& occurrence : occurrences) {
        if (passesRules(occurrence, enabledCalendars, settings.eligibilityMode, exclusionIndex))
            eligible.push_back(&occurrence);
    }
    const auto eligibleAt = [&](qsizetype i) -> const MeetingOccurrence& { return *eligible[static_cast<std::size_t>(i)]; };
    if (const auto order = meetingOrder(*this, static_cast<qsizetype>(eligible.size()), eligibleAt)) {
        std::vector<const MeetingOccurrence*> sorted;
        sorted.reserve(eligible.size());
        for (const qsizetype position : *order)
            sorted.push_back(eligible[static_cast<std::size_t>(position)]);
        eligible = std::move(sorted);
    }

    // A meeting in progress is still upcoming; one that ends exactly now is not.
    QList<MeetingOccurrence> upcoming;
    for (const MeetingOccurrence* occurrence : eligible) {
        if (upcoming.size() == upcomingLimit)
            break;
        if (occurrence->endDate > now)
            upcoming.append(*occurrence);
    }

    const QHash<MeetingIdentity, SnoozeRecord> snoozeMap = snoozesByIdentity(snoozes);
    const Date ordinaryGraceStart = now.addingTimeInterval(-gracePeriod);
    // The earliest grace start of any occurrence in this pass.
    const Date graceStart = (graceFrom && *graceFrom < now ? *graceFrom : now).addingTimeInterval(-gracePeriod);
    const bool inSpell = graceStart < ordinaryGraceStart;

    // Only a confirmed delivery means the alert reached the screen; a pending one is offered again.
    // No alert below triggers before the grace start less the lead time, so older history (most
    // of it) cannot match and is not indexed.
    const Date earliestTrigger = graceStart.addingTimeInterval(-std::max(settings.alertLeadTime(), 0.0));
    const DeliveredIndex& deliveredIndex = deliveredFrom(deliveries, earliestTrigger);
    const QSet<DeliveryKey>& delivered = deliveredIndex.keys;
    // Their trigger dates alone, asked first: most alerts trigger when nothing was delivered,
    // and a date is quicker to look up than an identity.
    const QSet<Date>& deliveredTriggers = deliveredIndex.triggers;

    // Whether the occurrence (by series, calendar and occurrence start) reached the screen under
    // some trigger. Only a spell's grace asks, for a meeting that started before the ordinary
    // grace, which is rare: the whole history is gathered at the first question only.
    std::optional<QSet<MeetingIdentity>> alerted;
    const auto wasAlerted = [&](const MeetingIdentity& identity) {
        if (!alerted) {
            alerted.emplace();
            for (const DeliveryRecord& delivery : deliveries) {
                if (delivery.status == DeliveryStatus::confirmed)
                    alerted->insert(occurrenceKey(delivery.identity));
            }
        }
        return alerted->contains(occurrenceKey(identity));
    };
    // Where the grace of one occurrence's alert begins: from its spell, when it went through one.
    const auto spellGraceStart = [&](const MeetingOccurrence& occurrence) {
        if (!inSpell)
            return ordinaryGraceStart;
        if (!spellStartOf)
            return graceStart;
        const std::optional<Date> spellStart = spellStartOf(occurrence);
        if (!spellStart || !(*spellStart < now))
            return ordinaryGraceStart;
        return std::max(spellStart->addingTimeInterval(-gracePeriod), graceStart);
    };

    struct Alert {
        Date triggerDate;
        AlertReason reason;
        const MeetingOccurrence* occurrence;
    };
    std::vector<Alert> alerts;
    alerts.reserve(eligible.size());
    for (const MeetingOccurrence* occurrence : eligible) {
        if (!(occurrence->endDate > now))
            continue;
        // While a snooze exists it is the meeting's only alert; its initial alert is not considered.
        const auto snooze = snoozeMap.isEmpty() ? snoozeMap.cend() : snoozeMap.constFind(occurrence->identity);
        const Trigger trigger = triggerOf(*occurrence, settings, snooze != snoozeMap.cend() ? &*snooze : nullptr);
        const Date triggerDate = trigger.date;
        const AlertReason reason = trigger.reason;
        if (snooze != snoozeMap.cend()) {
            // The user asked for this alert: a spell keeps it whatever was shown before.
            if (!(triggerDate >= ordinaryGraceStart) && !(inSpell && triggerDate >= spellGraceStart(*occurrence)))
                continue;
        } else {
            // The meeting's start, not the trigger, bounds an initial alert: one whose trigger
            // passed long ago is still shown until the meeting is a minute under way, or, after
            // a spell, while it runs, unless the meeting was alerted already.
            if (!(occurrence->startDate >= ordinaryGraceStart)
                && !(inSpell && occurrence->startDate >= spellGraceStart(*occurrence)
                     && !wasAlerted(occurrence->identity)))
                continue;
        }
        if (deliveredTriggers.contains(triggerDate)
            && delivered.contains(DeliveryKey(occurrence->identity, triggerDate)))
            continue;
        alerts.push_back(Alert{triggerDate, reason, occurrence});
    }
    // The alert order (alertIsInIncreasingOrder's). Initial alerts come in meeting order already;
    // only snoozes can stand out of it.
    const auto alertLess = [&](const Alert& a, const Alert& b) {
        if (a.triggerDate != b.triggerDate)
            return a.triggerDate < b.triggerDate;
        return areInIncreasingOrder(*a.occurrence, *b.occurrence);
    };
    if (!std::is_sorted(alerts.cbegin(), alerts.cend(), alertLess))
        std::stable_sort(alerts.begin(), alerts.end(), alertLess);

    QList<ScheduledAlert> due;
    std::optional<Date> nextTriggerDate;
    for (const Alert& alert : alerts) {
        if (alert.triggerDate <= now) {
            due.append(ScheduledAlert(*alert.occurrence, alert.triggerDate, alert.reason));
        } else {
            nextTriggerDate = alert.triggerDate;
            break;
        }
    }
    return MeetingSchedule(std::move(upcoming), batches(due), nextTriggerDate);
}

} // namespace quorvane
