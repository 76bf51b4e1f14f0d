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

// The rules that read only the occurrence's own dates and flags: cheap enough to ask of every
// fetched occurrence.
bool passesPlainRules(const MeetingOccurrence& occurrence)
{
    if (occurrence.isAllDay)
        return false;
    if (occurrence.isCanceled)
        return false;
    if (occurrence.participationStatus == MeetingParticipationStatus::declined)
        return false;
    // Zero or negative length: nothing to be on time for. Also refuses dates that are not numbers.
    return occurrence.endDate > occurrence.startDate;
}

// The rules that read the occurrence's calendar, series and link, in the order they are asked.
bool passesKeyedRules(const MeetingOccurrence& occurrence, const std::optional<QSet<QString>>& enabledCalendars,
                      EligibilityMode mode, const ExclusionIndex& exclusions)
{
    // The calendar the event lies in now, not the one its identity was first recorded under.
    if (enabledCalendars && !enabledCalendars->contains(occurrence.calendar.identifier))
        return false;
    if (exclusions.covers(occurrence.identity))
        return false;
    if (mode == EligibilityMode::meetingLike && !occurrence.isMeetingLike())
        return false;
    return true;
}

bool passesRules(const MeetingOccurrence& occurrence, const std::optional<QSet<QString>>& enabledCalendars,
                 EligibilityMode mode, const ExclusionIndex& exclusions)
{
    return passesPlainRules(occurrence) && passesKeyedRules(occurrence, enabledCalendars, mode, exclusions);
}

// Finds the occurrences of a few identities among occurrences that may be many: an occurrence
// whose start none of them names is passed over at once.
class IdentityFinder {
public:
    explicit IdentityFinder(const QSet<MeetingIdentity>& identities) : m_identities(identities)
    {
        m_starts.reserve(static_cast<std::size_t>(identities.size()));
        // A start that is not a number equals nothing, so it finds nothing either.
        for (const MeetingIdentity& identity : identities) {
            if (identity.occurrenceStart == identity.occurrenceStart)
                m_starts.push_back(identity.occurrenceStart);
        }
        std::sort(m_starts.begin(), m_starts.end());
    }

    bool isEmpty() const { return m_starts.empty(); }
    // Whether an identity with this occurrence start may be among them.
    bool mayName(Date occurrenceStart) const
    {
        return std::binary_search(m_starts.cbegin(), m_starts.cend(), occurrenceStart);
    }
    bool names(const MeetingOccurrence& occurrence) const
    {
        return mayName(occurrence.identity.occurrenceStart) && m_identities.contains(occurrence.identity);
    }
    // Whether the occurrence is one of them and may stand for it at `now`: it has not ended and
    // is eligible. Of two that may, the later in the list stands.
    bool standsFor(const MeetingOccurrence& occurrence, Date now, const std::optional<QSet<QString>>& enabledCalendars,
                   EligibilityMode mode, const ExclusionIndex& exclusions) const
    {
        return names(occurrence) && occurrence.endDate > now
            && passesRules(occurrence, enabledCalendars, mode, exclusions);
    }

private:
    const QSet<MeetingIdentity>& m_identities;
    std::vector<Date> m_starts;
};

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
                                        const SpellStart& spellStartOf, const QSet<MeetingIdentity>& followed) const
{
    // A pass needs only the front of the meeting order: the first upcoming meetings, the alerts
    // due now and the next trigger. The fetched occurrences are read for their dates and flags
    // alone; the rules that read their identifiers, and the meeting order itself, are worked out
    // for the front only. The candidates are the occurrences that pass the rules of their own
    // dates and flags and have not ended (one that has is neither listed nor alerted), keyed by
    // start, end and position in the list.
    struct Candidate {
        Date start;
        Date end;
        qsizetype position;
    };
    const auto earlier = [](const Candidate& a, const Candidate& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.position < b.position;
    };
    const auto candidateAt = [&](qsizetype position) -> std::optional<Candidate> {
        const MeetingOccurrence& occurrence = occurrences[position];
        if (!(occurrence.endDate > now) || !passesPlainRules(occurrence))
            return std::nullopt;
        return Candidate{occurrence.startDate, occurrence.endDate, position};
    };

    // While a snooze exists it is the meeting's only alert; its initial alert is not considered.
    const QHash<MeetingIdentity, SnoozeRecord> snoozeMap = snoozesByIdentity(snoozes);
    const auto snoozeOf = [&](const MeetingOccurrence& occurrence) -> const SnoozeRecord* {
        if (snoozeMap.isEmpty())
            return nullptr;
        const auto found = snoozeMap.constFind(occurrence.identity);
        return found != snoozeMap.cend() ? &*found : nullptr;
    };
    // The snoozed candidates, gathered in the first walk below; only an occurrence whose start a
    // snooze names is looked up.
    QSet<Date> snoozedStarts;
    for (const SnoozeRecord& snooze : snoozes)
        snoozedStarts.insert(snooze.identity.occurrenceStart);
    std::vector<Candidate> snoozed;
    const auto noteSnoozed = [&](const Candidate& candidate) {
        const MeetingOccurrence& occurrence = occurrences[candidate.position];
        if (!snoozedStarts.isEmpty() && snoozedStarts.contains(occurrence.identity.occurrenceStart)
            && snoozeOf(occurrence))
            snoozed.push_back(candidate);
    };

    const std::optional<QSet<QString>> enabledCalendars = settings.enabledCalendarIdentifiers();
    const ExclusionIndex exclusionIndex(exclusions);
    const auto isEligibleAt = [&](const Candidate& candidate) {
        return passesKeyedRules(occurrences[candidate.position], enabledCalendars, settings.eligibilityMode,
                                exclusionIndex);
    };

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
    const auto wasDelivered = [&](const MeetingIdentity& identity, Date triggerDate) {
        return deliveredTriggers.contains(triggerDate) && delivered.contains(DeliveryKey(identity, triggerDate));
    };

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
        qsizetype position;
    };
    std::vector<Alert> due;
    std::optional<Date> nextTriggerDate;
    const auto offer = [&](Date triggerDate, AlertReason reason, qsizetype position) {
        if (triggerDate <= now)
            due.push_back(Alert{triggerDate, reason, position});
        else if (!nextTriggerDate || triggerDate < *nextTriggerDate)
            nextTriggerDate = triggerDate;
    };

    // The other candidates in meeting order, as far as the pass needs them: an initial alert
    // triggers a fixed time before the start, so once one lies ahead, all later ones do too.
    // Most passes need only the first few of many, so the list is walked for the earliest few
    // alone (kept in a small heap), and walked again for the next ones only when those run out.
    // The first walk also finds the followed identities and the snoozed candidates.
    const IdentityFinder followedFinder(followed);
    QHash<MeetingIdentity, MeetingOccurrence> followedNow;
    const auto follow = [&](qsizetype position) {
        if (!followedFinder.mayName(occurrences[position].identity.occurrenceStart))
            return;
        const MeetingOccurrence& occurrence = occurrences[position];
        if (followedFinder.standsFor(occurrence, now, enabledCalendars, settings.eligibilityMode, exclusionIndex))
            followedNow.insert(occurrence.identity, occurrence);
    };
    const auto earliest = [&](std::size_t count, const std::optional<Candidate>& after) {
        std::vector<Candidate> front;
        front.reserve(count);
        for (qsizetype position = 0; position < occurrences.size(); ++position) {
            if (!after && !followedFinder.isEmpty())
                follow(position);
            const std::optional<Candidate> candidate = candidateAt(position);
            if (!candidate)
                continue;
            if (!after)
                noteSnoozed(*candidate);
            else if (!earlier(*after, *candidate))
                continue;
            if (front.size() < count) {
                front.push_back(*candidate);
                std::push_heap(front.begin(), front.end(), earlier);
            } else if (earlier(*candidate, front.front())) {
                std::pop_heap(front.begin(), front.end(), earlier);
                front.back() = *candidate;
                std::push_heap(front.begin(), front.end(), earlier);
            }
        }
        std::sort_heap(front.begin(), front.end(), earlier);
        return front;
    };
    std::size_t sliceSize = 64;
    std::vector<Candidate> candidates = earliest(sliceSize, std::nullopt);
    bool allTaken = candidates.size() < sliceSize;

    // A snoozed meeting alerts at the end of its snooze, whatever its start.
    for (const Candidate& candidate : snoozed) {
        if (!isEligibleAt(candidate))
            continue;
        const MeetingOccurrence& occurrence = occurrences[candidate.position];
        const Date triggerDate = triggerOf(occurrence, settings, snoozeOf(occurrence)).date;
        // The user asked for this alert: a spell keeps it whatever was shown before.
        if (!(triggerDate >= ordinaryGraceStart) && !(inSpell && triggerDate >= spellGraceStart(occurrence)))
            continue;
        if (!wasDelivered(occurrence.identity, triggerDate))
            offer(triggerDate, AlertReason::snoozed, candidate.position);
    }

    std::size_t next = 0;
    const auto following = [&]() -> const Candidate* {
        if (next == candidates.size()) {
            if (allTaken || candidates.empty())
                return nullptr;
            sliceSize *= 4;
            candidates = earliest(sliceSize, candidates.back());
            allTaken = candidates.size() < sliceSize;
            next = 0;
            if (candidates.empty())
                return nullptr;
        }
        return &candidates[next];
    };
    QList<MeetingOccurrence> upcoming;
    bool initialAlertAhead = false;
    std::vector<Candidate> group;
    while (following() && (upcoming.size() < upcomingLimit || !initialAlertAhead)) {
        // The candidates alike in start and end, which only their identifiers put in order.
        group.clear();
        const Candidate head = candidates[next];
        for (const Candidate* candidate = &head; candidate && candidate->start == head.start && candidate->end == head.end;
             candidate = following()) {
            if (isEligibleAt(*candidate))
                group.push_back(*candidate);
            ++next;
        }
        if (group.size() > 1) {
            std::sort(group.begin(), group.end(), [&](const Candidate& a, const Candidate& b) {
                const MeetingOccurrence& first = occurrences[a.position];
                const MeetingOccurrence& second = occurrences[b.position];
                if (areInIncreasingOrder(first, second))
                    return true;
                return !areInIncreasingOrder(second, first) && a.position < b.position;
            });
        }
        for (const Candidate& candidate : group) {
            const MeetingOccurrence& occurrence = occurrences[candidate.position];
            // A meeting in progress is still upcoming; one that ends exactly now is not.
            if (upcoming.size() < upcomingLimit)
                upcoming.append(occurrence);
            if (initialAlertAhead || snoozeOf(occurrence))
                continue;
            const Date triggerDate = triggerOf(occurrence, settings, nullptr).date;
            // The meeting's start, not the trigger, bounds an initial alert: one whose trigger
            // passed long ago is still shown until the meeting is a minute under way, or, after
            // a spell, while it runs, unless the meeting was alerted already.
            if (!(occurrence.startDate >= ordinaryGraceStart)
                && !(inSpell && occurrence.startDate >= spellGraceStart(occurrence) && !wasAlerted(occurrence.identity)))
                continue;
            if (wasDelivered(occurrence.identity, triggerDate))
                continue;
            offer(triggerDate, AlertReason::initial, candidate.position);
            initialAlertAhead = triggerDate > now;
        }
    }

    // The alert order (alertIsInIncreasingOrder's), of two alike the one given first.
    std::sort(due.begin(), due.end(), [&](const Alert& a, const Alert& b) {
        if (a.triggerDate != b.triggerDate)
            return a.triggerDate < b.triggerDate;
        const MeetingOccurrence& first = occurrences[a.position];
        const MeetingOccurrence& second = occurrences[b.position];
        if (areInIncreasingOrder(first, second))
            return true;
        return !areInIncreasingOrder(second, first) && a.position < b.position;
    });
    QList<ScheduledAlert> dueAlerts;
    dueAlerts.reserve(static_cast<qsizetype>(due.size()));
    for (const Alert& alert : due)
        dueAlerts.append(ScheduledAlert(occurrences[alert.position], alert.triggerDate, alert.reason));
    MeetingSchedule schedule(std::move(upcoming), batches(dueAlerts), nextTriggerDate);
    schedule.followed = std::move(followedNow);
    return schedule;
}

} // namespace quorvane
