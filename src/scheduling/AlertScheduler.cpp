#include "scheduling/AlertScheduler.h"

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolution.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "records/DeliveryStoring.h"
#include "records/ExclusionStoring.h"
#include "records/SettingsStoring.h"

#include <utility>

namespace quorvane {

namespace {

// Wraps a failed store write of the reconciliation steps, so that the error handling can tell
// it from a failure of the calendar source; the event carries the store's own error.
struct CalendarReconciliationPersistenceError {
    std::exception_ptr underlyingError;
};

} // namespace

// The change loop's handle. The loop's coroutine runs detached; the scheduler keeps this to
// cancel it and to know that a loop exists, even one whose stream has ended.
struct AlertScheduler::ChangeLoop {
    bool cancelled = false;
    ChangeStream stream;

    void cancel()
    {
        cancelled = true;
        stream.cancel();
    }
};

AlertScheduler::AlertScheduler(std::shared_ptr<CalendarProviding> calendarProvider,
                               std::shared_ptr<SettingsStoring> settingsStore,
                               std::shared_ptr<ExclusionStoring> exclusionStore,
                               std::shared_ptr<DeliveryStoring> deliveryStore,
                               std::shared_ptr<AlertTimerScheduling> timerScheduler, MeetingPolicy policy,
                               QObject* parent)
    : QObject(parent), m_calendarProvider(std::move(calendarProvider)), m_settingsStore(std::move(settingsStore)),
      m_exclusionStore(std::move(exclusionStore)), m_deliveryStore(std::move(deliveryStore)),
      m_timerScheduler(std::move(timerScheduler)), m_policy(policy),
      m_writeBehind(std::make_unique<WriteBehindPacer>(
          QList<std::shared_ptr<WritesBehind>>{m_settingsStore, m_exclusionStore, m_deliveryStore}, m_timerScheduler))
{
}

AlertScheduler::~AlertScheduler()
{
    cancelTimer();
    cancelChangeLoop();
}

AlertSchedulerSnapshot AlertScheduler::snapshot() const
{
    return AlertSchedulerSnapshot(m_upcoming, m_activeBatches, m_nextTriggerDate, m_isRefreshing);
}

void AlertScheduler::emitEvent(const AlertSchedulerEvent& event)
{
    // A copy: the listener may replace the handler while it runs.
    const EventHandler handler = m_onEvent;
    if (handler)
        handler(event);
}

void AlertScheduler::setUpcoming(QList<MeetingOccurrence> upcoming)
{
    m_upcoming = std::move(upcoming);
    Q_EMIT upcomingChanged();
}

void AlertScheduler::setActiveBatches(QList<AlertBatch> batches)
{
    m_activeBatches = std::move(batches);
    Q_EMIT activeBatchesChanged();
}

void AlertScheduler::setNextTriggerDate(std::optional<Date> date)
{
    m_nextTriggerDate = date;
    Q_EMIT nextTriggerDateChanged();
}

void AlertScheduler::setIsRefreshing(bool refreshing)
{
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void AlertScheduler::cancelTimer()
{
    if (std::unique_ptr<AlertTimerToken> token = std::move(m_timerToken))
        token->cancel();
}

void AlertScheduler::armTimer(Date date)
{
    // The token of a fired timer may still be held here; replacing it is harmless.
    cancelTimer();
    m_timerToken = m_timerScheduler->schedule(date, [scheduler = QPointer<AlertScheduler>(this)] {
        if (scheduler)
            scheduler->timerPass();
    });
}

void AlertScheduler::cancelChangeLoop()
{
    if (std::shared_ptr<ChangeLoop> loop = std::move(m_changeTask))
        loop->cancel();
}

void AlertScheduler::clearPresentationRetry()
{
    m_presentationRetryNotBefore.reset();
}

void AlertScheduler::storedDataAwaited()
{
    m_spells.oweFrom(m_timerScheduler->now());
}

QList<PersistenceIssue> AlertScheduler::unreadablePersistenceIssues() const
{
    QList<PersistenceIssue> issues;
    const auto add = [&issues](PersistenceComponent component, const PersistenceReadState& state) {
        if (state.isUnreadable() && state.failure())
            issues.append(PersistenceIssue(component, *state.failure()));
    };
    add(PersistenceComponent::settings, m_settingsStore->readState());
    add(PersistenceComponent::exclusions, m_exclusionStore->readState());
    add(PersistenceComponent::delivery, m_deliveryStore->readState());
    return issues;
}

QList<MeetingIdentity> AlertScheduler::uniqueIdentities(const QList<MeetingIdentity>& identities)
{
    QList<MeetingIdentity> unique;
    QSet<MeetingIdentity> seen;
    for (const MeetingIdentity& identity : identities) {
        if (!seen.contains(identity)) {
            seen.insert(identity);
            unique.append(identity);
        }
    }
    return unique;
}

Seconds AlertScheduler::retryDelay(int consecutiveFailures)
{
    return FailureSpells::backOff(consecutiveFailures);
}

AlertScheduler::StoredRecords AlertScheduler::storedRecords() const
{
    return StoredRecords{m_exclusionStore->records(), m_deliveryStore->records(), m_deliveryStore->snoozes()};
}

// --- Start, stop and the change loop ---------------------------------------------------------

QCoro::Task<void> AlertScheduler::start()
{
    if (!m_changeTask) {
        auto loop = std::make_shared<ChangeLoop>();
        m_changeTask = loop;
        followChanges(m_calendarProvider, QPointer<AlertScheduler>(this), loop);
    }
    co_await refresh();
}

QCoro::Task<void> AlertScheduler::followChanges(std::shared_ptr<CalendarProviding> calendarProvider,
                                                QPointer<AlertScheduler> scheduler, std::shared_ptr<ChangeLoop> loop)
{
    loop->stream = co_await calendarProvider->changes();
    if (loop->cancelled) {
        loop->stream.cancel();
        co_return;
    }
    while (true) {
        const std::optional<ChangeNotice> notice = co_await loop->stream.next();
        if (!notice || loop->cancelled)
            break;
        if (!scheduler)
            continue;
        // One awaited pass per notice: notices that arrive meanwhile are taken one by one later.
        co_await scheduler->refresh();
        if (loop->cancelled)
            break;
    }
}

void AlertScheduler::stop()
{
    ++m_refreshGeneration;
    m_spells.end();
    m_presentationRetryNotBefore.reset();
    cancelTimer();
    cancelChangeLoop();
    setUpcoming({});
    setActiveBatches({});
    setNextTriggerDate(std::nullopt);
    setIsRefreshing(false);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
}

// --- The refresh pass ------------------------------------------------------------------------

namespace {

// A write that follows the source's reconciliation; its failure is reported as one of
// reconciliation.
template<class Write>
void writeReconciled(const Write& write)
{
    try {
        write();
    } catch (...) {
        throw CalendarReconciliationPersistenceError{std::current_exception()};
    }
}

} // namespace

bool AlertScheduler::isStale(const QPointer<AlertScheduler>& self, quint64 generation)
{
    return !self || !self->isCurrent(generation);
}

QCoro::Task<void> AlertScheduler::refresh()
{
    // Asked for from outside or by a change notice: the calendars may have changed.
    m_reconciliationDue = true;
    m_quickRetryArmed = false;
    co_await timerPass();
}

void AlertScheduler::writeUnwrittenChangesNow()
{
    m_writeBehind->writeNow();
}

QCoro::Task<void> AlertScheduler::timerPass()
{
    const QPointer<AlertScheduler> self(this);
    co_await passSteps();
    // Whatever the pass changed and the file could not take is written once it can.
    if (self)
        m_writeBehind->follow();
}

QCoro::Task<void> AlertScheduler::passSteps()
{
    // The pass may outlive the scheduler while it awaits the calendar source; it checks this
    // before it touches anything after an await.
    const QPointer<AlertScheduler> self(this);
    const std::shared_ptr<CalendarProviding> calendarProvider = m_calendarProvider;

    const quint64 generation = ++m_refreshGeneration;
    cancelTimer();
    setNextTriggerDate(std::nullopt);
    const OccurrenceFreshness freshness = std::exchange(m_quickRetryArmed, false)
                                              ? OccurrenceFreshness::mayRecallRecentAnswers
                                              : OccurrenceFreshness::askEverySource;

    const bool storesBusy = readStoresAgainWhileBusy();
    const QList<PersistenceIssue> issues = unreadablePersistenceIssues();
    if (!issues.isEmpty()) {
        pauseForUnreadableData(issues, self, generation);
        co_return;
    }
    if (storesBusy) {
        waitForStoredData();
        co_return;
    }

    setIsRefreshing(true);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    if (isStale(self, generation))
        co_return;

    const Date firstReading = m_timerScheduler->now();
    m_spells.passStarted(firstReading);
    if (!pruneHistory(firstReading, self, generation))
        co_return;

    std::optional<PassInputs> inputs;
    std::exception_ptr failure;
    try {
        inputs = co_await fetchPassInputs(calendarProvider, firstReading, freshness, self, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isStale(self, generation))
        co_return;
    if (failure) {
        handleRefreshFailure(generation, firstReading, failure);
        co_return;
    }
    if (inputs)
        schedulePass(*inputs, firstReading, self, generation);
}

bool AlertScheduler::readStoresAgainWhileBusy()
{
    m_settingsStore->readAgainIfBusy();
    m_exclusionStore->readAgainIfBusy();
    m_deliveryStore->readAgainIfBusy();
    return m_settingsStore->readState().isBusy() || m_exclusionStore->readState().isBusy()
           || m_deliveryStore->readState().isBusy();
}

void AlertScheduler::waitForStoredData()
{
    // A store not read yet answers from defaults: deciding from them would show confirmed or
    // excluded alerts again, at the wrong lead time, and lose what the last run left pending. So
    // nothing is pruned, fetched or written; the open alerts and the listed meetings stay as they
    // are, the change loop runs on, and a pass of the timer tries again soon. A pass asked for
    // meanwhile still reconciles when it gets through, and shows what fell due meanwhile.
    storedDataAwaited();
    const Date retry = m_timerScheduler->now() + storedDataRetryDelay;
    setNextTriggerDate(retry);
    armTimer(retry);
}

void AlertScheduler::pauseForUnreadableData(const QList<PersistenceIssue>& issues, const QPointer<AlertScheduler>& self,
                                            quint64 generation)
{
    // Stored data that cannot be read pauses everything until the user recovers it: nothing is
    // fetched, pruned or written, and no timer or change notice starts another pass.
    m_spells.end();
    m_presentationRetryNotBefore.reset();
    cancelChangeLoop();
    setUpcoming({});
    setActiveBatches({});
    setIsRefreshing(false);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    for (const PersistenceIssue& issue : issues) {
        if (isStale(self, generation))
            return;
        emitEvent(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::readingPersistence, issue)));
    }
}

bool AlertScheduler::pruneHistory(Date firstReading, const QPointer<AlertScheduler>& self, quint64 generation)
{
    try {
        // A snooze that ended during a failure spell stays until the spell's alerts are shown.
        m_deliveryStore->prune(firstReading - deliveryRetention,
                               m_spells.keepSnoozesFrom(firstReading) - snoozeRetention);
    } catch (...) {
        emitEvent(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::pruningHistory, std::current_exception())));
        if (isStale(self, generation))
            return false;
    }
    return true;
}

QCoro::Task<std::optional<AlertScheduler::PassInputs>>
AlertScheduler::fetchPassInputs(std::shared_ptr<CalendarProviding> calendarProvider, Date firstReading,
                                OccurrenceFreshness freshness, QPointer<AlertScheduler> self, quint64 generation)
{
    const DateInterval fetchInterval{firstReading - fetchLookBehind, firstReading + fetchLookAhead};

    const std::optional<StoredCalendarSelection::Resolved> resolved = co_await StoredCalendarSelection::resolve(
        calendarProvider, m_settingsStore, [self, generation] { return isStale(self, generation); });
    if (!resolved)
        co_return std::nullopt;
    const CalendarSelectionResolution& resolution = resolved->resolution;
    if (!resolution.issues.isEmpty())
        throw CalendarSelectionResolutionError(resolution.issues);
    NotifierSettings passSettings = followResolvedSelection(*resolved);

    // The stored records follow the calendars' identities when the calendars may have changed
    // (a change notice, an explicit refresh) and at least hourly; a pass of the scheduler's own
    // timer in between finds them as the last reconciliation left them.
    if (m_reconciliationDue || !m_lastReconciliation || firstReading < *m_lastReconciliation
        || !(firstReading < *m_lastReconciliation + reconciliationInterval)) {
        if (!co_await reconcileStoredIdentities(calendarProvider, self, generation))
            co_return std::nullopt;
        m_reconciliationDue = false;
        m_lastReconciliation = firstReading;
    }

    OccurrenceFetch fetch =
        co_await calendarProvider->fetchOccurrences(fetchInterval, resolution.selectedCalendarIdentifiers, freshness);
    if (isStale(self, generation))
        co_return std::nullopt;
    co_return PassInputs{std::move(passSettings), std::move(fetch.occurrences), std::move(fetch.failedSources),
                         std::move(fetch.recalledSources)};
}

NotifierSettings AlertScheduler::followResolvedSelection(const StoredCalendarSelection::Resolved& resolved)
{
    // Written over the selection it was resolved from only; a newer one stands, for the next pass.
    writeReconciled([&] { StoredCalendarSelection::writeBack(*m_settingsStore, resolved); });
    return m_settingsStore->settings();
}

struct AlertScheduler::ReconciliationRecords {
    QList<ExclusionRecord> exclusions;
    QList<DeliveryRecord> deliveries;
    QList<SnoozeRecord> snoozes;
    QList<CalendarReconciliationRecord> records;
};

QList<CalendarReconciliationRecord> AlertScheduler::reconciliationRecords()
{
    // Held as constants so that walking them does not copy the stores' lists.
    const StoredRecords stored = storedRecords();
    const auto& [exclusions, deliveries, snoozes] = stored;
    // The kept lists share the stores' data, so a store that changes its records does so in a
    // list of its own: a list still shared with a kept one holds the very same records.
    if (const std::shared_ptr<const ReconciliationRecords> last = m_reconciliationRecords;
        last && last->exclusions.isSharedWith(exclusions) && last->deliveries.isSharedWith(deliveries)
        && last->snoozes.isSharedWith(snoozes))
        return last->records;

    QList<CalendarReconciliationRecord> records;
    records.reserve(exclusions.size() + deliveries.size() + snoozes.size());
    for (const ExclusionRecord& exclusion : exclusions)
        records.append(CalendarReconciliationRecord::exclusion(exclusion.id, exclusion.identity));
    for (const DeliveryRecord& delivery : deliveries)
        records.append(CalendarReconciliationRecord::delivery(delivery.identity));
    for (const SnoozeRecord& snooze : snoozes)
        records.append(CalendarReconciliationRecord::snooze(snooze.identity));
    m_reconciliationRecords =
        std::make_shared<const ReconciliationRecords>(ReconciliationRecords{exclusions, deliveries, snoozes, records});
    return records;
}

QCoro::Task<bool> AlertScheduler::reconcileStoredIdentities(std::shared_ptr<CalendarProviding> calendarProvider,
                                                            QPointer<AlertScheduler> self, quint64 generation)
{
    const QList<CalendarReconciliationRecord> records = reconciliationRecords();
    const CalendarPersistentIdentityResolution reconciliation = co_await calendarProvider->reconcile(records);
    if (isStale(self, generation))
        co_return false;
    if (!reconciliation.issues.isEmpty())
        throw CalendarSelectionResolutionError(reconciliation.issues);
    if (reconciliation.migrations.isEmpty())
        co_return true;
    // The stored records and whatever is kept of the calendars move in one step, nothing in
    // between: a kept meeting that no longer matches its records would be alerted again by a
    // later pass that stands in from what it kept, or an excluded one alerted.
    writeReconciled([&] { m_exclusionStore->migrateIdentities(reconciliation.migrations); });
    writeReconciled([&] { m_deliveryStore->migrateIdentities(reconciliation.migrations); });
    followIdentityChanges(reconciliation.migrations);
    co_return isCurrent(generation);
}

void AlertScheduler::schedulePass(const PassInputs& inputs, Date firstReading, const QPointer<AlertScheduler>& self,
                                  quint64 generation)
{
    // What is due is decided against the time the pass began (or its failure spell began), not
    // the time its fetch came back: a slow fetch or a failed pass at the trigger loses nothing.
    const Date passGraceFrom = m_spells.graceFrom(firstReading);
    // A source that failed while others answered is in a spell of its own: its meetings stay
    // listed and its open alerts stay open from what it last gave, and what falls due from it
    // waits a little for its answer, with the spell's grace.
    const QList<MeetingOccurrence> occurrences =
        m_spells.passFetched(inputs.occurrences, inputs.failedSources, firstReading - fetchLookBehind, passGraceFrom);

    const Date now = m_timerScheduler->now();
    // The open alerts' meetings are looked up in the same walk over the occurrences.
    const QSet<MeetingIdentity> open = openIdentities();
    const MeetingSchedule schedule = scheduleWithSpells(occurrences, inputs.settings, now, passGraceFrom, open);
    setUpcoming(schedule.upcoming);
    refreshActiveBatches(occurrences, inputs.settings, now, open, schedule.followed);
    // Offered again from what is listed now, a failed source's kept meetings included: an offer
    // of a source that failed waits, like its other alerts, for the source to answer.
    QList<AlertBatch> dueBatches = joinReoffers(schedule.dueBatches, occurrences, inputs, now);
    const QList<ScheduledAlert> withheld = m_spells.withhold(dueBatches, inputs.failedSources, now);
    recordHeldAlerts(withheld, now);
    // Nothing is handed over from what a calendar said minutes ago: an alert that falls due from
    // such an answer is looked at again at once, every calendar asked.
    const bool askAgainNow = FailureSpells::withholdRecalled(dueBatches, inputs.recalledSources);

    if (dueBatches.isEmpty())
        m_presentationRetryNotBefore.reset();
    if (!m_presentationRetryNotBefore || now >= *m_presentationRetryNotBefore) {
        m_presentationRetryNotBefore.reset();
        if (!presentDueBatches(dueBatches, now, generation) || !self)
            return;
    }
    // What waits for its calendar to be asked keeps the grace of this pass, like what the screen
    // could not show.
    m_spells.presentationSettled(m_presentationRetryNotBefore.has_value() || askAgainNow, inputs.failedSources,
                                 passGraceFrom);

    armNextPass(schedule.nextTriggerDate, m_spells.sourceRetryDate(inputs.failedSources, !withheld.isEmpty(), now),
                askAgainNow, now);

    setIsRefreshing(false);
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
    if (isStale(self, generation))
        return;
    emitEvent(AlertSchedulerEvent::refreshSucceeded());
}

void AlertScheduler::armNextPass(std::optional<Date> nextTrigger, std::optional<Date> sourceRetry, bool askAgainNow,
                                 Date now)
{
    if (m_presentationRetryNotBefore && (!nextTrigger || *m_presentationRetryNotBefore < *nextTrigger))
        nextTrigger = m_presentationRetryNotBefore;
    bool quickRetry = false;
    if (sourceRetry && (!nextTrigger || *sourceRetry < *nextTrigger)) {
        nextTrigger = sourceRetry;
        quickRetry = true;
    }
    if (askAgainNow) {
        nextTrigger = now;
        quickRetry = false;
    }
    setNextTriggerDate(nextTrigger);
    const Date dayAhead = now + maximumTimerDelay;
    armTimer(nextTrigger && *nextTrigger < dayAhead ? *nextTrigger : dayAhead);
    m_quickRetryArmed = quickRetry;
}

MeetingSchedule AlertScheduler::scheduleWithSpells(const QList<MeetingOccurrence>& occurrences,
                                                   const NotifierSettings& settings, Date now, Date passGraceFrom,
                                                   const QSet<MeetingIdentity>& followed) const
{
    const StoredRecords stored = storedRecords();
    return m_spells.schedule(m_policy, occurrences, settings, stored.spellRecords(), now, passGraceFrom, followed);
}

void AlertScheduler::handleRefreshFailure(quint64 generation, Date passStart, const std::exception_ptr& error)
{
    const QPointer<AlertScheduler> self(this);
    setIsRefreshing(false);

    using Operation = AlertSchedulerFailure::Operation;
    enum class Outcome { accessLost, unresolvable, persistence, retryable };
    Outcome outcome = Outcome::retryable;
    std::exception_ptr reported = error;
    try {
        std::rethrow_exception(error);
    } catch (const CalendarRepositoryError& repositoryError) {
        if (repositoryError.kind() == CalendarRepositoryError::Kind::accessNotGranted)
            outcome = Outcome::accessLost;
    } catch (const CalendarSelectionResolutionError&) {
        outcome = Outcome::unresolvable;
    } catch (const CalendarReconciliationPersistenceError& persistenceError) {
        outcome = Outcome::persistence;
        reported = persistenceError.underlyingError;
    } catch (...) {
    }

    Operation operation = Operation::fetchingMeetings;
    switch (outcome) {
    case Outcome::accessLost:
    case Outcome::unresolvable:
        // Nothing to retry until the user acts (grants access, fixes the selection); the
        // application model refreshes then.
        m_spells.end();
        m_presentationRetryNotBefore.reset();
        setUpcoming({});
        setActiveBatches({});
        setNextTriggerDate(std::nullopt);
        cancelTimer();
        break;
    case Outcome::persistence:
        // The open alerts stay: their deliveries are confirmed, so they would never come back.
        operation = Operation::reconcilingPersistence;
        m_presentationRetryNotBefore.reset();
        [[fallthrough]];
    case Outcome::retryable: {
        m_spells.passFailed(passStart);
        if (outcome == Outcome::retryable && !presentFromLastGoodPass(generation))
            return;
        const StoredRecords stored = storedRecords();
        const Date retry =
            m_spells.retryDate(m_policy, m_settingsStore->settings(), stored.spellRecords(), m_timerScheduler->now());
        setNextTriggerDate(retry);
        armTimer(retry);
        break;
    }
    }

    emitEvent(AlertSchedulerEvent::failed(AlertSchedulerFailure(operation, reported)));
    if (!self || !isCurrent(generation))
        return;
    emitEvent(AlertSchedulerEvent::stateChanged(snapshot()));
}

void AlertScheduler::recordHeldAlerts(const QList<ScheduledAlert>& held, Date now)
{
    // Held in memory alone, they would be lost to a program that ends before the calendar
    // answers: the next start offers what it finds pending, once the meeting is fetched.
    QList<DeliveryRecord> pending;
    QList<DeliveryKey> keys;
    for (const ScheduledAlert& alert : m_spells.unrecorded(held)) {
        pending.append(DeliveryRecord(alert.occurrence.identity, alert.triggerDate, DeliveryStatus::pending, now));
        keys.append(alert.id());
    }
    if (pending.isEmpty())
        return;
    try {
        m_deliveryStore->recordPendingDeliveries(pending);
    } catch (...) {
        // Tried again in the next pass that holds them; showing them does not depend on it.
        return;
    }
    m_spells.noteRecorded(keys);
}

bool AlertScheduler::presentFromLastGoodPass(quint64 generation)
{
    const Date now = m_timerScheduler->now();
    if (m_presentationRetryNotBefore && now < *m_presentationRetryNotBefore)
        return true;
    // The alerts that have waited out the hold are shown from what the calendar last gave;
    // the others wait on for its answer.
    const StoredRecords stored = storedRecords();
    // The settings as they are now: a lead time or a calendar selection changed during the
    // outage is followed.
    const FailureSpells::DueAlerts due =
        m_spells.dueFromLastGoodPass(m_policy, m_settingsStore->settings(), stored.spellRecords(), now);
    recordHeldAlerts(due.held, now);
    if (due.waitedOut.isEmpty())
        return true;
    m_presentationRetryNotBefore.reset();
    return presentDueBatches(m_policy.batches(due.waitedOut), now, generation);
}

} // namespace quorvane
