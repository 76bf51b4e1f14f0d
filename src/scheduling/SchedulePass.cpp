#include "scheduling/SchedulePass.h"

#include "scheduling/ScheduledAlert.h"

#include <algorithm>

namespace quorvane {

namespace {

QSet<Date> startsOf(const QList<SnoozeRecord>& snoozes)
{
    QSet<Date> starts;
    for (const SnoozeRecord& snooze : snoozes)
        starts.insert(snooze.identity.occurrenceStart);
    return starts;
}

} // namespace

MeetingPolicy::SchedulePass::SchedulePass(const MeetingPolicy& policy, const QList<MeetingOccurrence>& occurrences,
                                          const NotifierSettings& settings, const QList<ExclusionRecord>& exclusions,
                                          const QList<DeliveryRecord>& deliveries, const QList<SnoozeRecord>& snoozes,
                                          Date now, std::optional<Date> graceFrom, const SpellStart& spellStartOf,
                                          const QSet<MeetingIdentity>& followed)
    : m_policy(policy), m_occurrences(occurrences), m_settings(settings), m_now(now), m_spellStartOf(spellStartOf),
      m_snoozeMap(policy.snoozesByIdentity(snoozes)), m_snoozedStarts(startsOf(snoozes)),
      m_enabledCalendars(settings.enabledCalendarIdentifiers()), m_exclusionIndex(exclusions),
      m_ordinaryGraceStart(now.addingTimeInterval(-gracePeriod)),
      m_graceStart((graceFrom && *graceFrom < now ? *graceFrom : now).addingTimeInterval(-gracePeriod)),
      m_inSpell(m_graceStart < m_ordinaryGraceStart),
      m_deliveredIndex(policy.deliveredFrom(deliveries, earliestTrigger())), m_followedFinder(followed)
{
}

MeetingSchedule MeetingPolicy::SchedulePass::run()
{
    m_candidates = earliest(m_sliceSize, std::nullopt);
    m_allTaken = m_candidates.size() < m_sliceSize;
    offerSnoozed();
    listFront();
    MeetingSchedule schedule(std::move(m_upcoming), dueBatches(), m_nextTriggerDate);
    schedule.followed = std::move(m_followedNow);
    return schedule;
}

std::optional<MeetingPolicy::SchedulePass::Candidate> MeetingPolicy::SchedulePass::candidateAt(qsizetype position) const
{
    const MeetingOccurrence& occurrence = m_occurrences[position];
    if (!(occurrence.endDate > m_now) || !passesPlainRules(occurrence))
        return std::nullopt;
    return Candidate{occurrence.startDate, occurrence.endDate, position};
}

// The candidates in meeting order, as far as the pass needs them: an initial alert triggers a
// fixed time before the start, so once one lies ahead, all later ones do too. Most passes need
// only the first few of many, so the list is walked for the earliest few alone (kept in a small
// heap), and walked again for the next ones, after `after`, only when those run out. The first
// walk also finds the followed identities and the snoozed candidates.
std::vector<MeetingPolicy::SchedulePass::Candidate>
MeetingPolicy::SchedulePass::earliest(std::size_t count, const std::optional<Candidate>& after)
{
    const auto earlier = [](const Candidate& a, const Candidate& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.position < b.position;
    };
    std::vector<Candidate> front;
    front.reserve(count);
    for (qsizetype position = 0; position < m_occurrences.size(); ++position) {
        if (!after && !m_followedFinder.isEmpty())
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
}

// The next candidate in meeting order, the front taken again four times as deep when it runs
// out; none when all are read.
const MeetingPolicy::SchedulePass::Candidate* MeetingPolicy::SchedulePass::following()
{
    if (m_next == m_candidates.size()) {
        if (m_allTaken || m_candidates.empty())
            return nullptr;
        m_sliceSize *= 4;
        m_candidates = earliest(m_sliceSize, m_candidates.back());
        m_allTaken = m_candidates.size() < m_sliceSize;
        m_next = 0;
        if (m_candidates.empty())
            return nullptr;
    }
    return &m_candidates[m_next];
}

void MeetingPolicy::SchedulePass::follow(qsizetype position)
{
    if (!m_followedFinder.mayName(m_occurrences[position].identity.occurrenceStart))
        return;
    const MeetingOccurrence& occurrence = m_occurrences[position];
    if (m_followedFinder.standsFor(occurrence, m_now, m_enabledCalendars, m_settings.eligibilityMode, m_exclusionIndex))
        m_followedNow.insert(occurrence.identity, occurrence);
}

const SnoozeRecord* MeetingPolicy::SchedulePass::snoozeOf(const MeetingOccurrence& occurrence) const
{
    if (m_snoozeMap.isEmpty())
        return nullptr;
    const auto found = m_snoozeMap.constFind(occurrence.identity);
    return found != m_snoozeMap.cend() ? &*found : nullptr;
}

void MeetingPolicy::SchedulePass::noteSnoozed(const Candidate& candidate)
{
    const MeetingOccurrence& occurrence = m_occurrences[candidate.position];
    if (!m_snoozedStarts.isEmpty() && m_snoozedStarts.contains(occurrence.identity.occurrenceStart)
        && snoozeOf(occurrence))
        m_snoozed.push_back(candidate);
}

// A snoozed meeting alerts at the end of its snooze, whatever its start.
void MeetingPolicy::SchedulePass::offerSnoozed()
{
    for (const Candidate& candidate : m_snoozed) {
        if (!isEligibleAt(candidate))
            continue;
        const MeetingOccurrence& occurrence = m_occurrences[candidate.position];
        const Date triggerDate = m_policy.triggerOf(occurrence, m_settings, snoozeOf(occurrence)).date;
        if (isWithinGrace(triggerDate, occurrence) && !wasDelivered(occurrence.identity, triggerDate))
            offer(triggerDate, AlertReason::snoozed, candidate.position);
    }
}

// Lists the upcoming meetings and offers their initial alerts, in meeting order, until the list
// is full and an initial alert lies ahead.
void MeetingPolicy::SchedulePass::listFront()
{
    while (following() && (m_upcoming.size() < upcomingLimit || !m_initialAlertAhead)) {
        gatherAlike();
        for (const Candidate& candidate : m_group)
            listAndOffer(candidate);
    }
}

// Takes the eligible candidates alike in start and end with the next one, in meeting order.
void MeetingPolicy::SchedulePass::gatherAlike()
{
    m_group.clear();
    const Candidate head = m_candidates[m_next];
    for (const Candidate* candidate = &head; candidate && candidate->start == head.start && candidate->end == head.end;
         candidate = following()) {
        if (isEligibleAt(*candidate))
            m_group.push_back(*candidate);
        ++m_next;
    }
    if (m_group.size() > 1) {
        std::sort(m_group.begin(), m_group.end(),
                  [&](const Candidate& a, const Candidate& b) { return isInMeetingOrder(a.position, b.position); });
    }
}

void MeetingPolicy::SchedulePass::listAndOffer(const Candidate& candidate)
{
    const MeetingOccurrence& occurrence = m_occurrences[candidate.position];
    // A meeting in progress is still upcoming; one that ends exactly now is not.
    if (m_upcoming.size() < upcomingLimit)
        m_upcoming.append(occurrence);
    if (m_initialAlertAhead || snoozeOf(occurrence))
        return;
    offerInitial(occurrence, candidate.position);
}

void MeetingPolicy::SchedulePass::offerInitial(const MeetingOccurrence& occurrence, qsizetype position)
{
    const Date triggerDate = m_policy.triggerOf(occurrence, m_settings, nullptr).date;
    // The meeting's start, not the trigger, bounds an initial alert: one whose trigger passed
    // long ago is still shown until the meeting is a minute under way, or, after a spell, while
    // it runs if it began no more than a minute before the spell.
    if (!isWithinGrace(occurrence.startDate, occurrence) || wasDelivered(occurrence.identity, triggerDate))
        return;
    offer(triggerDate, AlertReason::initial, position);
    m_initialAlertAhead = triggerDate > m_now;
}

bool MeetingPolicy::SchedulePass::isEligibleAt(const Candidate& candidate) const
{
    return passesKeyedRules(m_occurrences[candidate.position], m_enabledCalendars, m_settings.eligibilityMode,
                            m_exclusionIndex);
}

// No alert triggers before the grace start less the lead time, so older history (most of it)
// cannot match and is not indexed.
Date MeetingPolicy::SchedulePass::earliestTrigger() const
{
    return m_graceStart.addingTimeInterval(-std::max(m_settings.alertLeadTime(), 0.0));
}

// Whether an alert bounded by `bound` (its trigger, or its meeting's start) may still be shown: a
// minute after it, or from a minute before the spell that kept it from the screen, when its
// source went through one, so that nothing that fell due during the spell is lost. The grace
// bounds how far back an alert may lie, never whether it was shown: that is asked alike in every
// pass.
bool MeetingPolicy::SchedulePass::isWithinGrace(Date bound, const MeetingOccurrence& occurrence) const
{
    return bound >= m_ordinaryGraceStart || (m_inSpell && bound >= spellGraceStart(occurrence));
}

// Where the grace of one occurrence's alert begins: from its spell, when it went through one.
Date MeetingPolicy::SchedulePass::spellGraceStart(const MeetingOccurrence& occurrence) const
{
    if (!m_inSpell)
        return m_ordinaryGraceStart;
    if (!m_spellStartOf)
        return m_graceStart;
    const std::optional<Date> spellStart = m_spellStartOf(occurrence);
    if (!spellStart || !(*spellStart < m_now))
        return m_ordinaryGraceStart;
    return std::max(spellStart->addingTimeInterval(-gracePeriod), m_graceStart);
}

// DeliveredAlerts' rule, the one every path asks.
bool MeetingPolicy::SchedulePass::wasDelivered(const MeetingIdentity& identity, Date triggerDate) const
{
    return m_deliveredIndex.alerts.contains(identity, triggerDate);
}

void MeetingPolicy::SchedulePass::offer(Date triggerDate, AlertReason reason, qsizetype position)
{
    if (triggerDate <= m_now)
        m_due.push_back(Alert{triggerDate, reason, position});
    else if (!m_nextTriggerDate || triggerDate < *m_nextTriggerDate)
        m_nextTriggerDate = triggerDate;
}

// The meeting order of the occurrences at two positions, of two alike the one given first.
bool MeetingPolicy::SchedulePass::isInMeetingOrder(qsizetype a, qsizetype b) const
{
    const MeetingOccurrence& first = m_occurrences[a];
    const MeetingOccurrence& second = m_occurrences[b];
    if (m_policy.areInIncreasingOrder(first, second))
        return true;
    return !m_policy.areInIncreasingOrder(second, first) && a < b;
}

// The due alerts in alert order (alertIsInIncreasingOrder's), of two alike the one given first.
QList<AlertBatch> MeetingPolicy::SchedulePass::dueBatches()
{
    std::sort(m_due.begin(), m_due.end(), [&](const Alert& a, const Alert& b) {
        if (a.triggerDate != b.triggerDate)
            return a.triggerDate < b.triggerDate;
        return isInMeetingOrder(a.position, b.position);
    });
    QList<ScheduledAlert> dueAlerts;
    dueAlerts.reserve(static_cast<qsizetype>(m_due.size()));
    for (const Alert& alert : m_due)
        dueAlerts.append(ScheduledAlert(m_occurrences[alert.position], alert.triggerDate, alert.reason));
    return m_policy.batches(dueAlerts);
}

} // namespace quorvane
