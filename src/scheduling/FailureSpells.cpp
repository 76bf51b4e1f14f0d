#include "scheduling/FailureSpells.h"

#include "calendar/CalendarProviding.h"
#include "scheduling/MeetingPolicy.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// The source of each occurrence, and its calendar's own failure key, worked out once per calendar.
class OccurrenceSources {
public:
    const QString& of(const MeetingOccurrence& occurrence)
    {
        auto it = m_byCalendar.find(occurrence.calendar.identifier);
        if (it == m_byCalendar.end())
            it = m_byCalendar.insert(occurrence.calendar.identifier, occurrenceSourceIdentifier(occurrence));
        return *it;
    }

    // The key under which the failed sources (a set, or spells by key) name the occurrence's
    // failure: its whole source's, or its calendar's alone; none when they do not.
    template<class Keys>
    std::optional<QString> failureKey(const Keys& failed, const MeetingOccurrence& occurrence)
    {
        if (const QString& source = of(occurrence); failed.contains(source))
            return source;
        auto it = m_calendarKeys.find(occurrence.calendar.identifier);
        if (it == m_calendarKeys.end())
            it = m_calendarKeys.insert(occurrence.calendar.identifier,
                                       calendarFailureKey(occurrence.calendar.identifier));
        if (failed.contains(*it))
            return *it;
        return std::nullopt;
    }

private:
    QHash<QString, QString> m_byCalendar;
    QHash<QString, QString> m_calendarKeys;
};

} // namespace

Seconds FailureSpells::backOff(int consecutiveFailures)
{
    const int exponent = std::max(consecutiveFailures, 1) - 1;
    return std::min(Seconds(initialRetryDelay) * std::exp2(static_cast<double>(exponent)), Seconds(maximumRetryDelay));
}

void FailureSpells::passStarted(Date firstReading)
{
    if (!m_firstPassAt)
        m_firstPassAt = firstReading;
}

Date FailureSpells::graceFrom(Date passStart) const
{
    return m_dueSince && *m_dueSince < passStart ? *m_dueSince : passStart;
}

Date FailureSpells::keepSnoozesFrom(Date passStart) const
{
    Date from = graceFrom(passStart);
    for (const Date& spellStart : m_failingSourcesSince)
        from = std::min(from, spellStart);
    return from;
}

QList<MeetingOccurrence> FailureSpells::passFetched(const QList<MeetingOccurrence>& fetched,
                                                    const QSet<QString>& failedSources, Date fetchStart,
                                                    Date passGraceFrom)
{
    m_consecutiveFetchFailures = 0;
    if (!m_sourcesNotYetAnswered)
        m_sourcesNotYetAnswered = failedSources;
    else
        m_sourcesNotYetAnswered->intersect(failedSources);

    QList<MeetingOccurrence> occurrences = fetched;
    if (!failedSources.isEmpty() && m_lastGoodPass) {
        OccurrenceSources sources;
        bool kept = false;
        for (const MeetingOccurrence& occurrence : std::as_const(*m_lastGoodPass)) {
            // A failed source gives nothing, so its occurrences cannot stand twice in the list.
            if (occurrence.endDate > fetchStart && sources.failureKey(failedSources, occurrence)) {
                occurrences.append(occurrence);
                kept = true;
            }
        }
        if (kept)
            MeetingOccurrence::sortByStart(occurrences);
    }
    for (const QString& source : failedSources) {
        if (!m_failingSourcesSince.contains(source))
            m_failingSourcesSince.insert(source, passGraceFrom);
    }
    m_lastGoodPass = occurrences;
    return occurrences;
}

MeetingSchedule FailureSpells::schedule(const MeetingPolicy& policy, const QList<MeetingOccurrence>& occurrences,
                                        const NotifierSettings& settings, const Records& records, Date now,
                                        Date passGraceFrom, const QSet<MeetingIdentity>& followed) const
{
    if (m_failingSourcesSince.isEmpty())
        return policy.schedule(occurrences, settings, records.exclusions, records.deliveries, records.snoozes, now,
                               passGraceFrom, {}, followed);
    Date earliest = passGraceFrom;
    for (const Date& spellStart : m_failingSourcesSince)
        earliest = std::min(earliest, spellStart);
    OccurrenceSources sources;
    const auto spellStartOf = [&](const MeetingOccurrence& occurrence) -> std::optional<Date> {
        const std::optional<QString> key = sources.failureKey(m_failingSourcesSince, occurrence);
        if (!key)
            return passGraceFrom;
        return std::min(m_failingSourcesSince.value(*key), passGraceFrom);
    };
    return policy.schedule(occurrences, settings, records.exclusions, records.deliveries, records.snoozes, now,
                           earliest, spellStartOf, followed);
}

namespace {

// Takes the alerts that `taken` names out of the batches, dropping batches left empty, and
// returns them.
template<class Predicate>
QList<ScheduledAlert> takeAlerts(QList<AlertBatch>& dueBatches, Predicate taken)
{
    QList<ScheduledAlert> takenAlerts;
    QList<AlertBatch> kept;
    for (const AlertBatch& batch : std::as_const(dueBatches)) {
        QList<ScheduledAlert> alerts;
        for (const ScheduledAlert& alert : batch.alerts()) {
            if (taken(alert))
                takenAlerts.append(alert);
            else
                alerts.append(alert);
        }
        if (!alerts.isEmpty())
            kept.append(AlertBatch(batch.triggerDate(), std::move(alerts)));
    }
    dueBatches = std::move(kept);
    return takenAlerts;
}

} // namespace

QList<ScheduledAlert> FailureSpells::withhold(QList<AlertBatch>& dueBatches, const QSet<QString>& failedSources,
                                              Date now) const
{
    if (failedSources.isEmpty())
        return {};
    OccurrenceSources sources;
    return takeAlerts(dueBatches, [&](const ScheduledAlert& alert) {
        return now < alert.triggerDate + holdLimit && sources.failureKey(failedSources, alert.occurrence);
    });
}

bool FailureSpells::withholdRecalled(QList<AlertBatch>& dueBatches, const QSet<QString>& recalledSources)
{
    if (recalledSources.isEmpty())
        return false;
    OccurrenceSources sources;
    return !takeAlerts(dueBatches, [&](const ScheduledAlert& alert) {
                return recalledSources.contains(sources.of(alert.occurrence));
            }).isEmpty();
}

void FailureSpells::presentationSettled(bool paused, const QSet<QString>& failedSources, Date passGraceFrom)
{
    // The grace lasts until what fell due has been presented: a batch held back (the screen
    // could not show it, or its record could not be written) is still due when the pause ends.
    // A source that answered again leaves its spell once what it kept back has been presented.
    if (!paused) {
        m_dueSince.reset();
        m_failingSourcesSince.removeIf([&](const auto& spell) { return !failedSources.contains(spell.key()); });
    } else if (!m_dueSince) {
        m_dueSince = passGraceFrom;
    }
}

std::optional<Date> FailureSpells::sourceRetryDate(const QSet<QString>& failedSources, bool withheld, Date now)
{
    if (failedSources.isEmpty()) {
        m_consecutiveSourceFailures = 0;
        return std::nullopt;
    }
    // An alert held back for its failing source is asked for again soon, while it is due; a
    // failing source is asked again at the back-off in any case, so that meetings it could not
    // give at all are found once it answers.
    ++m_consecutiveSourceFailures;
    Seconds delay = backOff(m_consecutiveSourceFailures);
    if (withheld)
        delay = dueRetryDelay;
    else if (awaitsFirstAnswer(failedSources, now))
        delay = std::min(delay, Seconds(firstAnswerRetryDelay));
    return now + delay;
}

void FailureSpells::passFailed(Date passStart)
{
    ++m_consecutiveFetchFailures;
    if (!m_dueSince)
        m_dueSince = passStart;
}

void FailureSpells::oweFrom(Date since)
{
    if (!m_dueSince || since < *m_dueSince)
        m_dueSince = since;
}

MeetingSchedule FailureSpells::lastGoodSchedule(const MeetingPolicy& policy, const NotifierSettings& settings,
                                                const Records& records, Date now) const
{
    return schedule(policy, *m_lastGoodPass, settings, records, now, graceFrom(now));
}

FailureSpells::DueAlerts FailureSpells::dueFromLastGoodPass(const MeetingPolicy& policy,
                                                            const NotifierSettings& settings, const Records& records,
                                                            Date now) const
{
    DueAlerts due;
    if (!m_lastGoodPass)
        return due;
    const MeetingSchedule schedule = lastGoodSchedule(policy, settings, records, now);
    for (const AlertBatch& batch : schedule.dueBatches) {
        for (const ScheduledAlert& alert : batch.alerts())
            (now < alert.triggerDate + holdLimit ? due.held : due.waitedOut).append(alert);
    }
    return due;
}

Date FailureSpells::retryDate(const MeetingPolicy& policy, const NotifierSettings& settings, const Records& records,
                              Date now) const
{
    Date retry = now + backOff(m_consecutiveFetchFailures);
    if (awaitsFirstAnswer({}, now))
        retry = std::min(retry, now + firstAnswerRetryDelay);
    if (!m_lastGoodPass)
        return retry;
    // The fast retries serve an alert that can still be shown: one due now (within its spell's
    // grace, its meeting not over) or falling due before the back-off retry. Once none is left,
    // an outage that outlasts its meetings is retried at the ordinary back-off.
    const MeetingSchedule schedule = lastGoodSchedule(policy, settings, records, now);
    if (!schedule.dueBatches.isEmpty() || (schedule.nextTriggerDate && *schedule.nextTriggerDate <= retry))
        return now + dueRetryDelay;
    return retry;
}

QList<ScheduledAlert> FailureSpells::unrecorded(const QList<ScheduledAlert>& held) const
{
    QList<ScheduledAlert> result;
    for (const ScheduledAlert& alert : held) {
        if (!m_recordedHeldAlerts.contains(alert.id()))
            result.append(alert);
    }
    return result;
}

void FailureSpells::noteRecorded(const QList<DeliveryKey>& keys)
{
    for (const DeliveryKey& key : keys)
        m_recordedHeldAlerts.insert(key);
}

void FailureSpells::end()
{
    m_consecutiveFetchFailures = 0;
    m_dueSince.reset();
    m_lastGoodPass.reset();
    m_failingSourcesSince.clear();
    m_consecutiveSourceFailures = 0;
    m_recordedHeldAlerts.clear();
}

bool FailureSpells::awaitsFirstAnswer(const QSet<QString>& failedSources, Date now) const
{
    if (!m_firstPassAt || !(now < *m_firstPassAt + firstAnswerRetryWindow))
        return false;
    // Before any pass fetched, no source has answered yet.
    if (!m_sourcesNotYetAnswered)
        return true;
    return std::any_of(failedSources.cbegin(), failedSources.cend(),
                       [&](const QString& source) { return m_sourcesNotYetAnswered->contains(source); });
}

} // namespace quorvane
