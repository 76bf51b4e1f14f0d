#pragma once

#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/SnoozeRecord.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/MeetingSchedule.h"
#include "scheduling/ScheduledAlert.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvane {

class MeetingPolicy;

// What the alert scheduler keeps while calendars fail, and the waits it draws from that. A spell
// is either a run of passes that fetched nothing, or a run of passes in which one source failed
// while the others answered. Through both, the last good answer stands in for what could not be
// fetched: its meetings stay listed and its open alerts stay open, and an alert that falls due
// waits a short while for its source to answer (a meeting cancelled just now is then not shown)
// before it is shown from that answer. The grace of what fell due reaches back to the start of
// the spell, so nothing that fell due during it is lost.
class FailureSpells {
public:
    // Failed passes retry after 60 s, doubling with each failure in a row, at most 900 s.
    static constexpr std::chrono::minutes initialRetryDelay{1};
    static constexpr std::chrono::minutes maximumRetryDelay{15};
    // While an alert that can still be shown is due, or falls due before the next back-off
    // retry, the retry comes this soon instead, so that a short outage at the trigger loses no
    // alert; so does the next pass while an alert waits for a failing source.
    static constexpr std::chrono::seconds dueRetryDelay{5};
    // How long past its trigger an alert waits for its failing source to answer: long enough
    // that a meeting cancelled just now is not shown, short against the meeting. After that it
    // is shown from what the source last gave; should the source answer without the meeting,
    // the open alert goes away with the next pass.
    static constexpr std::chrono::seconds holdLimit{60};
    // A calendar that has not answered once since the program started (down at login, say) is
    // asked again this soon, for this long after the first pass, instead of at the back-off:
    // nothing of it is known, so nothing tells whether an alert of it is due.
    static constexpr std::chrono::seconds firstAnswerRetryDelay{10};
    static constexpr std::chrono::minutes firstAnswerRetryWindow{15};

    // The stored lists a schedule is computed from.
    struct Records {
        const QList<ExclusionRecord>& exclusions;
        const QList<DeliveryRecord>& deliveries;
        const QList<SnoozeRecord>& snoozes;
    };

    // The wait before the retry after the n-th failed pass in a row.
    static Seconds backOff(int consecutiveFailures);

    // Every pass tells when it began; the first one starts the window of quick first answers.
    void passStarted(Date firstReading);
    // Where the grace of a pass that began at `passStart` reaches back from: the start of the
    // spell of failed passes, or of the pass whose batch is held back, when earlier.
    Date graceFrom(Date passStart) const;
    // Snoozes that ended since this date stay: their alerts may still be due in a spell.
    Date keepSnoozesFrom(Date passStart) const;

    // --- Passes that fetched ---------------------------------------------------------------
    // Ends a spell of failed passes and opens the spells of the sources that failed in this
    // pass. Returns what to schedule from: the fetched occurrences, with the last good ones
    // of the failed sources that end after `fetchStart` in place of what they could not give.
    // Whatever is scheduled from them follows the settings of the pass that schedules.
    QList<MeetingOccurrence> passFetched(const QList<MeetingOccurrence>& fetched, const QSet<QString>& failedSources,
                                         Date fetchStart, Date passGraceFrom);
    // The policy's schedule, each occurrence with the grace of the spell its source is in, with
    // the `followed` identities looked up.
    MeetingSchedule schedule(const MeetingPolicy& policy, const QList<MeetingOccurrence>& occurrences,
                             const NotifierSettings& settings, const Records& records, Date now, Date passGraceFrom,
                             const QSet<MeetingIdentity>& followed = {}) const;
    // Takes out of the due batches the alerts of the failed sources that are still within the
    // hold, and returns them; the others are shown from what their sources last gave.
    QList<ScheduledAlert> withhold(QList<AlertBatch>& dueBatches, const QSet<QString>& failedSources, Date now) const;
    // Takes out of the due batches the alerts of the sources that answered from what they said
    // lately rather than being asked; true when there were any. They are shown only once their
    // sources have been asked.
    static bool withholdRecalled(QList<AlertBatch>& dueBatches, const QSet<QString>& recalledSources);
    // After the pass presented: while presentation is paused the grace stays; otherwise it ends,
    // and the sources that answered leave their spells.
    void presentationSettled(bool paused, const QSet<QString>& failedSources, Date passGraceFrom);
    // When a pass in which sources failed comes again: soon while an alert waits for them or
    // one of them has not answered since the start, else at the back-off. None when none failed.
    std::optional<Date> sourceRetryDate(const QSet<QString>& failedSources, bool withheld, Date now);

    // --- Passes that failed ----------------------------------------------------------------
    void passFailed(Date passStart);
    // What falls due from `since` on is owed, as in a spell of failed passes: the program waits
    // for something it cannot schedule without (its stored data). The grace of the passes reaches
    // back to it until a pass has presented.
    void oweFrom(Date since);
    // The alerts of the last good answer that are due now under the current settings: those
    // that waited out the hold, and those still within it. What was delivered already is asked
    // as in a pass that fetched: a meeting shown under another trigger (the lead time changed,
    // the meeting moved) is alerted again at its new one.
    struct DueAlerts {
        QList<ScheduledAlert> waitedOut;
        QList<ScheduledAlert> held;
    };
    DueAlerts dueFromLastGoodPass(const MeetingPolicy& policy, const NotifierSettings& settings, const Records& records,
                                  Date now) const;
    // The retry after a failed pass: soon while an alert of the last good answer can still be
    // shown, or while no source has answered since the start; else at the back-off.
    Date retryDate(const MeetingPolicy& policy, const NotifierSettings& settings, const Records& records,
                   Date now) const;

    // --- Held alerts written pending -------------------------------------------------------
    // The held alerts whose pending records are not written yet in this spell.
    QList<ScheduledAlert> unrecorded(const QList<ScheduledAlert>& held) const;
    void noteRecorded(const QList<DeliveryKey>& keys);
    // A presentation wrote the alert's record afresh; a later hold writes it again.
    void forgetRecorded(const DeliveryKey& key) { m_recordedHeldAlerts.remove(key); }

    // --- Identity changes --------------------------------------------------------------------
    // The last good answer and the held alerts written pending under the identities the
    // calendars report now, by the map the stored records were moved with.
    void followIdentities(const QHash<MeetingIdentity, MeetingIdentity>& map);

    // Ends every spell: stop(), the unreadable-data pause, lost access, calendars that cannot be
    // followed. The back-off starts again afterwards.
    void end();

private:
    bool awaitsFirstAnswer(const QSet<QString>& failedSources, Date now) const;
    // The schedule of the last good answer under the given settings, with the grace of the spell.
    MeetingSchedule lastGoodSchedule(const MeetingPolicy& policy, const NotifierSettings& settings,
                                     const Records& records, Date now) const;

    int m_consecutiveFetchFailures = 0;
    // Where the grace of the alerts still waiting is measured from: the start of the first
    // failed pass of the current spell, or of the pass whose due batch was held back; none when
    // nothing waits.
    std::optional<Date> m_dueSince;
    // What the last pass that fetched scheduled from, kept through failures: while passes fail
    // it tells which alerts can still be shown (the fast retries are for those only), and a
    // source that fails while others answer keeps its occurrences from it. Its settings are not
    // kept: what is shown from it follows the settings as they are now.
    std::optional<QList<MeetingOccurrence>> m_lastGoodPass;
    // The sources failing while others answer, each with the start of its spell. A source
    // leaves after the first pass it answers in that presents what fell due, whose grace still
    // reaches back to the spell.
    QHash<QString, Date> m_failingSourcesSince;
    // Passes in a row in which some source failed while others answered.
    int m_consecutiveSourceFailures = 0;
    // When the first pass began, and the sources that have failed in every pass that fetched
    // since (none before such a pass).
    std::optional<Date> m_firstPassAt;
    std::optional<QSet<QString>> m_sourcesNotYetAnswered;
    // The held alerts whose pending records this spell wrote.
    QSet<DeliveryKey> m_recordedHeldAlerts;
};

} // namespace quorvane
