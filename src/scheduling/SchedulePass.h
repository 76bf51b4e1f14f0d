#pragma once

#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/SnoozeRecord.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/AlertReason.h"
#include "scheduling/EligibilityRules.h"
#include "scheduling/IdentityFinder.h"
#include "scheduling/MeetingPolicy.h"
#include "scheduling/MeetingSchedule.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace quorvane {

// One pass of MeetingPolicy::schedule over the fetched occurrences. A pass needs only the front
// of the meeting order: the first upcoming meetings, the alerts due now and the next trigger.
// The fetched occurrences are read for their dates and flags alone; the rules that read their
// identifiers, and the meeting order itself, are worked out for the front only.
class MeetingPolicy::SchedulePass {
public:
    SchedulePass(const MeetingPolicy& policy, const QList<MeetingOccurrence>& occurrences,
                 const NotifierSettings& settings, const QList<ExclusionRecord>& exclusions,
                 const QList<DeliveryRecord>& deliveries, const QList<SnoozeRecord>& snoozes, Date now,
                 std::optional<Date> graceFrom, const SpellStart& spellStartOf, const QSet<MeetingIdentity>& followed);

    // Runs the pass once.
    MeetingSchedule run();

private:
    // An occurrence that passes the rules of its own dates and flags and has not ended (one that
    // has is neither listed nor alerted), keyed by start, end and position in the list.
    struct Candidate {
        Date start;
        Date end;
        qsizetype position;
    };
    struct Alert {
        Date triggerDate;
        AlertReason reason;
        qsizetype position;
    };

    // The walk over the front of the meeting order, and its refill.
    std::optional<Candidate> candidateAt(qsizetype position) const;
    std::vector<Candidate> earliest(std::size_t count, const std::optional<Candidate>& after);
    const Candidate* following();
    // The followed identities, looked up in the first walk.
    void follow(qsizetype position);

    // The snoozes and the snoozed offers.
    const SnoozeRecord* snoozeOf(const MeetingOccurrence& occurrence) const;
    void noteSnoozed(const Candidate& candidate);
    void offerSnoozed();

    // The upcoming list and the initial offers.
    void listFront();
    void gatherAlike();
    void listAndOffer(const Candidate& candidate);
    void offerInitial(const MeetingOccurrence& occurrence, qsizetype position);

    // The rules, the grace and the delivered look-up.
    bool isEligibleAt(const Candidate& candidate) const;
    Date earliestTrigger() const;
    bool isWithinGrace(Date bound, const MeetingOccurrence& occurrence) const;
    Date spellGraceStart(const MeetingOccurrence& occurrence) const;
    bool wasDelivered(const MeetingIdentity& identity, Date triggerDate) const;

    // The offers and the due batches.
    void offer(Date triggerDate, AlertReason reason, qsizetype position);
    bool isInMeetingOrder(qsizetype a, qsizetype b) const;
    QList<AlertBatch> dueBatches();

    const MeetingPolicy& m_policy;
    const QList<MeetingOccurrence>& m_occurrences;
    const NotifierSettings& m_settings;
    const Date m_now;
    const SpellStart& m_spellStartOf;

    // While a snooze exists it is the meeting's only alert; its initial alert is not considered.
    const QHash<MeetingIdentity, SnoozeRecord> m_snoozeMap;
    // The snoozed candidates, gathered in the first walk; only an occurrence whose start a
    // snooze names is looked up.
    QSet<Date> m_snoozedStarts;
    std::vector<Candidate> m_snoozed;

    const std::optional<QSet<QString>> m_enabledCalendars;
    const ExclusionIndex m_exclusionIndex;

    const Date m_ordinaryGraceStart;
    // The earliest grace start of any occurrence in this pass.
    const Date m_graceStart;
    const bool m_inSpell;

    const DeliveredIndex& m_deliveredIndex;

    std::vector<Alert> m_due;
    std::optional<Date> m_nextTriggerDate;

    const IdentityFinder m_followedFinder;
    QHash<MeetingIdentity, MeetingOccurrence> m_followedNow;

    // The front of the meeting order taken so far, and the next of it to read.
    std::size_t m_sliceSize = 64;
    std::vector<Candidate> m_candidates;
    bool m_allTaken = false;
    std::size_t m_next = 0;
    QList<MeetingOccurrence> m_upcoming;
    bool m_initialAlertAhead = false;
    // The candidates alike in start and end, which only their identifiers put in order.
    std::vector<Candidate> m_group;
};

} // namespace quorvane
