#pragma once

#include "calendar/CalendarProviding.h"
#include "calendar/StoredCalendarSelection.h"
#include "records/CalendarIdentityMigration.h"
#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/PersistenceIssue.h"
#include "records/SnoozeRecord.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/AlertReoffers.h"
#include "scheduling/AlertSchedulerEvent.h"
#include "scheduling/AlertSchedulerSnapshot.h"
#include "scheduling/AlertTimerScheduling.h"
#include "scheduling/AppAlertScheduling.h"
#include "scheduling/FailureSpells.h"
#include "scheduling/MeetingPolicy.h"
#include "scheduling/WriteBehindPacer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace quorvane {

class CalendarProviding;
class CalendarReconciliationRecord;
struct CalendarSelectionResolution;
class SettingsStoring;
class ExclusionStoring;
class DeliveryStoring;

// Turns the calendars into alerts: keeps the upcoming meetings and the open alerts, records
// which alerts reached the screen, keeps at most one timer armed for the next thing to do, and
// carries out the user's answers to alerts. An alert is never lost (only a confirmed delivery
// counts as delivered) and never shown twice (a confirmed delivery is never offered again).
//
// Main thread only. Passes suspend only where they await the calendar source; every pass is
// numbered, and a pass overtaken by a newer pass or by stop() ends silently at its next check.
// Events go out synchronously through onEvent; the listener may call back into the scheduler.
class AlertScheduler final : public QObject, public AppAlertScheduling {
    Q_OBJECT

public:
    // How long presentation pauses after an announced batch was not confirmed.
    static constexpr std::chrono::seconds presentationRetryDelay{10};
    // How often a pass is tried again while stored data waits to be read (another program holds
    // the preferences locked).
    static constexpr std::chrono::seconds storedDataRetryDelay{5};
    // The fetch window reaches this far back, so that alerts within the policy's grace still show.
    static constexpr std::chrono::minutes fetchLookBehind{1};
    // ... and this far ahead.
    static constexpr std::chrono::days fetchLookAhead{7};
    // Delivery records are kept for 30 days; snoozes until a minute after they ended.
    static constexpr std::chrono::days deliveryRetention{30};
    static constexpr std::chrono::minutes snoozeRetention{1};
    // A successful pass always wakes again within a day, so that a day boundary or a missed
    // change notice cannot leave the schedule stale for longer.
    static constexpr std::chrono::days maximumTimerDelay{1};
    // A pass of the scheduler's own timer reconciles the stored records with the calendars only
    // when the last reconciliation is this old; change notices and explicit refreshes always do.
    static constexpr std::chrono::hours reconciliationInterval{1};
    // The waits of failing calendars; FailureSpells says what each is for.
    static constexpr std::chrono::minutes initialRetryDelay = FailureSpells::initialRetryDelay;
    static constexpr std::chrono::minutes maximumRetryDelay = FailureSpells::maximumRetryDelay;
    static constexpr std::chrono::seconds dueRetryDelay = FailureSpells::dueRetryDelay;
    static constexpr std::chrono::seconds failingSourceHoldLimit = FailureSpells::holdLimit;
    static constexpr std::chrono::seconds firstAnswerRetryDelay = FailureSpells::firstAnswerRetryDelay;
    static constexpr std::chrono::minutes firstAnswerRetryWindow = FailureSpells::firstAnswerRetryWindow;

    AlertScheduler(std::shared_ptr<CalendarProviding> calendarProvider, std::shared_ptr<SettingsStoring> settingsStore,
                   std::shared_ptr<ExclusionStoring> exclusionStore, std::shared_ptr<DeliveryStoring> deliveryStore,
                   std::shared_ptr<AlertTimerScheduling> timerScheduler, MeetingPolicy policy = MeetingPolicy(),
                   QObject* parent = nullptr);
    ~AlertScheduler() override;

    // Published state; each change is signalled after the assignment, also for equal values.
    QList<MeetingOccurrence> upcoming() const { return m_upcoming; }
    QList<AlertBatch> activeBatches() const override { return m_activeBatches; }
    std::optional<Date> nextTriggerDate() const { return m_nextTriggerDate; }
    bool isRefreshing() const { return m_isRefreshing; }
    AlertSchedulerSnapshot snapshot() const;

    const MeetingPolicy& policy() const { return m_policy; }

    EventHandler onEvent() const override { return m_onEvent; }
    void setOnEvent(EventHandler handler) override { m_onEvent = std::move(handler); }

    QCoro::Task<void> start() override;
    void stop() override;
    void writeUnwrittenChangesNow() override;
    QCoro::Task<void> refresh() override;
    void clearPresentationRetry() override;
    void storedDataAwaited() override;
    bool markBatchPresented(AlertBatch batch, bool presented) override;
    void markBatchOnItsWayToTheScreen(const AlertBatch& batch) override;

    QCoro::Task<bool> acknowledge(MeetingIdentity identity) override;
    QCoro::Task<int> dismiss(QList<MeetingIdentity> identities) override;
    QCoro::Task<int> snooze(QHash<MeetingIdentity, Date> snoozedUntil) override;
    QCoro::Task<bool> exclude(MeetingOccurrence occurrence, ExclusionScope scope) override;

    // The stores whose stored data cannot be read, in the order settings, exclusions, delivery.
    QList<PersistenceIssue> unreadablePersistenceIssues() const;
    // The first of each identity, in order of first appearance.
    static QList<MeetingIdentity> uniqueIdentities(const QList<MeetingIdentity>& identities);
    // The wait before the retry after the n-th failed pass in a row.
    static Seconds retryDelay(int consecutiveFailures);

Q_SIGNALS:
    void upcomingChanged();
    void activeBatchesChanged();
    void nextTriggerDateChanged();
    void isRefreshingChanged();

private:
    struct ChangeLoop;

    static QCoro::Task<void> followChanges(std::shared_ptr<CalendarProviding> calendarProvider,
                                           QPointer<AlertScheduler> scheduler, std::shared_ptr<ChangeLoop> loop);

    // The stored exclusions, deliveries and snoozes, read together for one step of a pass.
    struct StoredRecords {
        QList<ExclusionRecord> exclusions;
        QList<DeliveryRecord> deliveries;
        QList<SnoozeRecord> snoozes;

        FailureSpells::Records spellRecords() const { return {exclusions, deliveries, snoozes}; }
    };
    StoredRecords storedRecords() const;

    void emitEvent(const AlertSchedulerEvent& event);
    // A pass of the timer: refresh() without the reconciliation, unless it is due.
    QCoro::Task<void> timerPass();
    QCoro::Task<void> passSteps();
    bool isCurrent(quint64 generation) const { return m_refreshGeneration == generation; }

    void setUpcoming(QList<MeetingOccurrence> upcoming);
    void setActiveBatches(QList<AlertBatch> batches);
    void setNextTriggerDate(std::optional<Date> date);
    void setIsRefreshing(bool refreshing);

    void cancelTimer();
    void armTimer(Date date);
    void cancelChangeLoop();

    // The phases of a refresh pass. Each ends as soon as the pass is stale: overtaken by a newer
    // pass or by stop(), or its scheduler gone.
    struct PassInputs {
        NotifierSettings settings;
        QList<MeetingOccurrence> occurrences;
        // The sources that failed in this pass while others answered.
        QSet<QString> failedSources;
        // The sources that answered from what they said lately instead of being asked.
        QSet<QString> recalledSources;
    };
    static bool isStale(const QPointer<AlertScheduler>& self, quint64 generation);
    // Reads again each store that found the preferences busy; true when one still waits.
    bool readStoresAgainWhileBusy();
    // Tries the pass again shortly and decides nothing meanwhile.
    void waitForStoredData();
    void pauseForUnreadableData(const QList<PersistenceIssue>& issues, const QPointer<AlertScheduler>& self,
                                quint64 generation);
    // Returns false when the pass went stale while a pruning failure was reported.
    bool pruneHistory(Date firstReading, const QPointer<AlertScheduler>& self, quint64 generation);
    // The settings and occurrences the pass schedules from; nothing when the pass went stale.
    // Throws what the calendar source or a store throws.
    QCoro::Task<std::optional<PassInputs>> fetchPassInputs(std::shared_ptr<CalendarProviding> calendarProvider,
                                                           Date firstReading, OccurrenceFreshness freshness,
                                                           QPointer<AlertScheduler> self, quint64 generation);
    // The stored settings, their calendar selection brought up to the source's resolution.
    NotifierSettings followResolvedSelection(const StoredCalendarSelection::Resolved& resolved);
    // Moves the stored exclusions, deliveries and snoozes, and what is kept of the calendars
    // across passes, to the identities the source reports now; false when the pass went stale.
    QCoro::Task<bool> reconcileStoredIdentities(std::shared_ptr<CalendarProviding> calendarProvider,
                                                QPointer<AlertScheduler> self, quint64 generation);
    // One reconciliation record per stored exclusion, delivery and snooze, in that order and
    // each list in store order.
    QList<CalendarReconciliationRecord> reconciliationRecords();
    void schedulePass(const PassInputs& inputs, Date firstReading, const QPointer<AlertScheduler>& self,
                      quint64 generation);

    // Arms the timer for the next pass: at the schedule's next trigger, the end of the
    // presentation pause or the retry of a failing source, whichever comes first (at once when a
    // due alert waits for its calendar to be asked, and within a day in any case).
    void armNextPass(std::optional<Date> nextTrigger, std::optional<Date> sourceRetry, bool askAgainNow, Date now);
    // The policy's schedule, with the grace of the failure spells.
    MeetingSchedule scheduleWithSpells(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings,
                                       Date now, Date passGraceFrom, const QSet<MeetingIdentity>& followed) const;

    void handleRefreshFailure(quint64 generation, Date passStart, const std::exception_ptr& error);
    // While every pass fails: presents the due alerts of the last good pass that have waited
    // out the hold. Returns false when the pass was overtaken meanwhile.
    bool presentFromLastGoodPass(quint64 generation);
    // Writes the pending records of the alerts held back for their failing sources, once each.
    void recordHeldAlerts(const QList<ScheduledAlert>& held, Date now);

    // Due batches and deliveries.
    // The schedule's due batches with the alerts left pending by the previous run joined in; the
    // pending records of those dropped for good go from the store.
    QList<AlertBatch> joinReoffers(const QList<AlertBatch>& dueBatches, const QList<MeetingOccurrence>& occurrences,
                                   const PassInputs& inputs, Date now);
    // Moves whatever the scheduler keeps of the calendars across passes (open alerts, the
    // published listing, the failure spells, the offers of the previous run) as the stores moved
    // their records; in memory, so it cannot fail.
    void followIdentityChanges(const QList<CalendarIdentityMigration>& migrations);
    // The identities of the open alerts.
    QSet<MeetingIdentity> openIdentities() const;
    // Brings the open alerts up to date from `current`, the occurrences found for `followed`;
    // alerts opened since that lookup are looked up in `occurrences`.
    void refreshActiveBatches(const QList<MeetingOccurrence>& occurrences, const NotifierSettings& settings, Date now,
                              const QSet<MeetingIdentity>& followed,
                              const QHash<MeetingIdentity, MeetingOccurrence>& current);
    // Returns false when the pass was overtaken while a batch was being announced.
    bool presentDueBatches(const QList<AlertBatch>& dueBatches, Date now, quint64 generation);
    // Marks the batch's pending records as handed to the screen, just before it is announced.
    void markHanded(const AlertBatch& batch, Date now);
    void mergeIntoActiveBatches(const AlertBatch& batch);
    void rollbackPresentation(const AlertBatch& batch);
    // Holds presentation back for presentationRetryDelay; the pass arms its timer no later.
    void pausePresentation();
    int removeAlerts(const QSet<MeetingIdentity>& identities);
    bool isActive(const MeetingIdentity& identity) const;

    std::shared_ptr<CalendarProviding> m_calendarProvider;
    std::shared_ptr<SettingsStoring> m_settingsStore;
    std::shared_ptr<ExclusionStoring> m_exclusionStore;
    std::shared_ptr<DeliveryStoring> m_deliveryStore;
    std::shared_ptr<AlertTimerScheduling> m_timerScheduler;
    MeetingPolicy m_policy;

    QList<MeetingOccurrence> m_upcoming;
    QList<AlertBatch> m_activeBatches;
    std::optional<Date> m_nextTriggerDate;
    bool m_isRefreshing = false;
    EventHandler m_onEvent;

    std::unique_ptr<AlertTimerToken> m_timerToken;
    std::shared_ptr<ChangeLoop> m_changeTask;
    quint64 m_refreshGeneration = 0;
    // Whether the next pass reconciles whatever the time, and when one last did.
    bool m_reconciliationDue = true;
    std::optional<Date> m_lastReconciliation;
    // The records the last reconciliation sent, with the stores' lists they were built from:
    // while the stores hold those very lists, the next reconciliation sends them again as they
    // are instead of building one record per stored record anew.
    struct ReconciliationRecords;
    std::shared_ptr<const ReconciliationRecords> m_reconciliationRecords;
    // What is kept while calendars fail.
    FailureSpells m_spells;
    // The armed timer is a quick retry for a failing calendar's sake, with no alert due by then:
    // its pass may take the other calendars' recent answers. Every other pass asks them all.
    bool m_quickRetryArmed = false;
    std::optional<Date> m_presentationRetryNotBefore;
    // The listener said, within the alertsDue event, that the batch is on its way to the screen.
    bool m_batchOnItsWayToTheScreen = false;
    // The alerts the previous run of the program left pending, offered again.
    AlertReoffers m_reoffers;
    // What the stores took into memory and the file could not take yet.
    std::unique_ptr<WriteBehindPacer> m_writeBehind;
};

} // namespace quorvane
