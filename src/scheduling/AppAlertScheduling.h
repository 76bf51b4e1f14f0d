#pragma once

#include "records/Date.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/AlertSchedulerEvent.h"

#include <QHash>
#include <QList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The application's view of the alert scheduler: what it reads, how it listens, and the calls
// it makes. Main thread only.
class AppAlertScheduling {
public:
    using EventHandler = std::function<void(const AlertSchedulerEvent&)>;

    virtual ~AppAlertScheduling() = default;

    // The batches announced by alertsDue and not yet answered, earliest first.
    virtual QList<AlertBatch> activeBatches() const = 0;

    // The scheduler's one event channel, called synchronously; set once at start-up.
    virtual EventHandler onEvent() const = 0;
    virtual void setOnEvent(EventHandler handler) = 0;

    // Begins following calendar changes (once) and awaits a refresh.
    virtual QCoro::Task<void> start() = 0;
    // Cancels the timer and the change following, and clears the published state.
    virtual void stop() = 0;
    // One scheduling pass; never fails: failures arrive as events.
    virtual QCoro::Task<void> refresh() = 0;
    // Forgets the date before which presentation is paused.
    virtual void clearPresentationRetry() = 0;
    // The program waits for its stored data (another program holds the file, say): what falls
    // due from now on is still shown, late, by the first pass that reads it, while its meeting
    // runs.
    virtual void storedDataAwaited() = 0;
    // Writes once, at once, the changes that wait in memory for the file: the file takes writes
    // again, or the program ends.
    virtual void writeUnwrittenChangesNow() {}
    // Records whether the batch reached the screen: within the alertsDue event, or later for a
    // batch marked as on its way there.
    virtual bool markBatchPresented(AlertBatch batch, bool presented) = 0;
    // Records, within the alertsDue event, that the batch is shown but not drawn yet: its
    // deliveries stay pending, and the batch open, until markBatchPresented() confirms them once
    // the screen has it.
    virtual void markBatchOnItsWayToTheScreen(const AlertBatch& batch) { Q_UNUSED(batch); }

    // The user's answers to an alert; each refreshes the schedule itself after a change and
    // fails with AlertSchedulerActionError or a store's error.
    virtual QCoro::Task<bool> acknowledge(MeetingIdentity identity) = 0;
    virtual QCoro::Task<int> dismiss(QList<MeetingIdentity> identities) = 0;
    virtual QCoro::Task<int> snooze(QHash<MeetingIdentity, Date> snoozedUntil) = 0;
    virtual QCoro::Task<bool> exclude(MeetingOccurrence occurrence, ExclusionScope scope) = 0;
};

} // namespace quorvane
