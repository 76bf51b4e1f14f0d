#pragma once

#include "records/DeliveryRecord.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/SnoozeRecord.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/DeliveredAlerts.h"
#include "scheduling/MeetingSchedule.h"
#include "scheduling/ScheduledAlert.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// The pure rules of alert scheduling: which meetings may alert, in which order meetings are
// listed, when each alert falls due and which alerts are shown together. It reads no clock and
// keeps no state but a memo of the delivered alerts: the same arguments always give the same
// schedule.
class MeetingPolicy {
public:
    // How far into the past an alert may lie and still be shown: a refresh that comes a little
    // late (after sleep, a clock change or a slow fetch) still shows what just fell due.
    static constexpr std::chrono::minutes gracePeriod{1};
    // How many meetings the upcoming list holds at most.
    static constexpr qsizetype upcomingLimit = 10;

    MeetingPolicy() = default;

    // The start of the failure spell that an occurrence's source went through, when it did; the
    // spell's grace reaches back from it.
    using SpellStart = std::function<std::optional<Date>(const MeetingOccurrence&)>;

    // One pass over the fetched occurrences (any order) with the stored state at `now`. What
    // counts as delivered is DeliveredAlerts' rule. The grace window reaches back from
    // `graceFrom` when that is earlier than `now` (the scheduler's pass began earlier, or failed
    // passes came before it), so an alert that fell due meanwhile is still shown while its
    // meeting runs. With `spellStartOf`, only the occurrences it names a date for get that grace,
    // from that date (never earlier than `graceFrom`). The grace decides only how far back an
    // alert may lie: whether it was delivered is asked as in any other pass. The identities in
    // `followed` are looked up in the same walk over the occurrences (see MeetingSchedule).
    MeetingSchedule schedule(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings,
                             const QList<ExclusionRecord>& exclusions, const QList<DeliveryRecord>& deliveries,
                             const QList<SnoozeRecord>& snoozes, Date now, std::optional<Date> graceFrom = std::nullopt,
                             const SpellStart& spellStartOf = {}, const QSet<MeetingIdentity>& followed = {}) const;

    // When a meeting's alert falls due: at the end of its snooze while one exists (the only alert
    // it has then), else at its start less the lead time.
    struct Trigger {
        Date date;
        AlertReason reason = AlertReason::initial;
    };
    Trigger triggerOf(const MeetingOccurrence& occurrence, const NotifierSettings& settings,
                      const SnoozeRecord* snooze) const;

    // For each of the given identities that the occurrences hold, the occurrence that stands for
    // it at `now`: one that has not ended and is eligible, and of two such with one identity the
    // later in the list. The pointers are into `occurrences`.
    QHash<MeetingIdentity, const MeetingOccurrence*>
    currentOccurrences(const QSet<MeetingIdentity>& identities, const QList<MeetingOccurrence>& occurrences,
                       const NotifierSettings& settings, const QList<ExclusionRecord>& exclusions, Date now) const;

    // Whether the occurrence may alert at all; the first rule that fails decides.
    bool isEligible(const MeetingOccurrence& occurrence, const NotifierSettings& settings,
                    const QList<ExclusionRecord>& exclusions) const;

    // The meeting order: start, end, calendar identifier, series identifier, each ascending.
    bool areInIncreasingOrder(const MeetingOccurrence& a, const MeetingOccurrence& b) const;
    // Sorts stably into that order.
    void sortInMeetingOrder(QList<MeetingOccurrence>& occurrences) const;

    // The snoozes keyed by full identity equality; of two records for one identity the later wins.
    QHash<MeetingIdentity, SnoozeRecord> snoozesByIdentity(const QList<SnoozeRecord>& snoozes) const;

    // Due alerts grouped by exactly equal trigger date, each group in alert order, earliest first.
    QList<AlertBatch> batches(const QList<ScheduledAlert>& alerts) const;

    // The alert order: trigger date, then the meeting order of the occurrences.
    bool alertIsInIncreasingOrder(const ScheduledAlert& a, const ScheduledAlert& b) const;

    // The occurrences that isEligible admits, in their given order, with the settings' calendar
    // selection worked out once for the whole list.
    QList<MeetingOccurrence> eligibleOccurrences(const QList<MeetingOccurrence>& occurrences,
                                                 const NotifierSettings& settings,
                                                 const QList<ExclusionRecord>& exclusions) const;

private:
    // One call of schedule(), in named steps.
    class SchedulePass;

    // The delivered alerts of one delivery list, for the triggers from `since` on; kept while
    // schedule() is given that very list again, so that passes over an unchanged history do not
    // walk it. A pure memo: the schedule is the same without it.
    struct DeliveredIndex {
        QList<DeliveryRecord> deliveries;
        Date since;
        DeliveredAlerts alerts;
    };
    const DeliveredIndex& deliveredFrom(const QList<DeliveryRecord>& deliveries, Date since) const;
    mutable std::shared_ptr<const DeliveredIndex> m_delivered;
};

} // namespace quorvane
