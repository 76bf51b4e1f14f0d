#pragma once

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolution.h"
#include "records/AsyncStream.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace quorvane::testing {

// A calendar source under the test's control. By default every call answers at once from the
// fields below. A call kind that is held waits, one call after another, until the test
// releases it; the answer is worked out only then, so the test may change the data (or queue
// an error) in between. Released calls resume from the event loop.
class FakeCalendarProvider final : public CalendarProviding {
public:
    enum class Call { resolve, reconcile, occurrences };

    // The events of every calendar; occurrences() answers those that overlap the interval and
    // lie in the asked calendars, sorted by start, end and series.
    QList<MeetingOccurrence> meetings;
    CalendarAuthorizationState authorization = CalendarAuthorizationState::fullAccess;
    // Answers the meetings without access to the desktop's calendars, as the connected accounts do.
    bool answersWithoutAccess = false;
    // Maps a saved selection; the default keeps each selection as it is.
    std::function<CalendarSelectionResolution(const std::optional<QList<CalendarSelectionRecord>>&)> resolver;
    CalendarPersistentIdentityResolution reconciliation;

    // Errors for the next calls of each kind, one per call, taken in order.
    QList<std::exception_ptr> resolveErrors;
    QList<std::exception_ptr> reconcileErrors;
    QList<std::exception_ptr> fetchErrors;

    // Runs inside every fetch before it answers: a test moves its clock here to give the fetch
    // a duration, or queues an error for this very fetch.
    std::function<void()> whileFetching;

    // What was asked.
    int resolveCount = 0;
    QList<QList<CalendarReconciliationRecord>> reconcileRequests;
    QList<DateInterval> fetchIntervals;
    QList<std::optional<QSet<QString>>> fetchCalendars;

    void hold(Call call) { m_held.insert(call); }
    void stopHolding(Call call) { m_held.remove(call); }
    qsizetype waiting(Call call) const { return m_waiting.value(call).size(); }
    // Lets the oldest waiting call of that kind go on; false when none waits.
    bool release(Call call)
    {
        auto& queue = m_waiting[call];
        if (queue.isEmpty())
            return false;
        queue.takeFirst().yield(1);
        return true;
    }

    // One change notice on every open change stream.
    void announceChange()
    {
        for (const auto& continuation : m_changeStreams)
            continuation.yield(ChangeNotice());
    }
    // Ends every open change stream.
    void finishChanges()
    {
        for (const auto& continuation : m_changeStreams)
            continuation.finish();
        m_changesFinished = true;
    }
    qsizetype openChangeStreams() const
    {
        return std::count_if(m_changeStreams.cbegin(), m_changeStreams.cend(),
                             [](const auto& continuation) { return !continuation.isTerminated(); });
    }
    int changeRequests() const { return m_changeRequests; }

    QCoro::Task<CalendarAuthorizationState> authorizationState() override
    {
        co_return CalendarAuthorizationState(authorization);
    }
    QCoro::Task<CalendarAuthorizationState> requestAccess() override
    {
        co_return CalendarAuthorizationState(authorization);
    }
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override { co_return QList<CalendarGroup>(); }

    QCoro::Task<CalendarSelectionResolution>
    resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections) override
    {
        ++resolveCount;
        co_await waitIfHeld(Call::resolve);
        throwQueued(resolveErrors);
        if (resolver)
            co_return resolver(selections);
        if (!selections)
            co_return CalendarSelectionResolution();
        QSet<QString> identifiers;
        for (const auto& selection : *selections)
            identifiers.insert(selection.calendarIdentifier);
        co_return CalendarSelectionResolution(identifiers, selections, {});
    }

    QCoro::Task<QList<CalendarReconciliationIssue>> resolvePersistentIdentities(QList<MeetingIdentity>) override
    {
        co_return QList<CalendarReconciliationIssue>();
    }

    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord> records) override
    {
        reconcileRequests.append(records);
        co_await waitIfHeld(Call::reconcile);
        throwQueued(reconcileErrors);
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        co_return CalendarPersistentIdentityResolution(reconciliation);
    }

    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                      std::optional<QSet<QString>> calendarIdentifiers) override
    {
        fetchIntervals.append(interval);
        fetchCalendars.append(calendarIdentifiers);
        co_await waitIfHeld(Call::occurrences);
        if (whileFetching)
            whileFetching();
        requireValidOccurrenceInterval(interval);
        if (authorization != CalendarAuthorizationState::fullAccess && !answersWithoutAccess)
            throw CalendarRepositoryError::accessNotGranted(authorization);
        throwQueued(fetchErrors);
        QList<MeetingOccurrence> result;
        for (const auto& meeting : meetings) {
            if (!(meeting.startDate < interval.end && meeting.endDate > interval.start))
                continue;
            if (calendarIdentifiers && !calendarIdentifiers->contains(meeting.calendar.identifier))
                continue;
            result.append(meeting);
        }
        std::stable_sort(result.begin(), result.end(), [](const MeetingOccurrence& a, const MeetingOccurrence& b) {
            if (a.startDate != b.startDate)
                return a.startDate < b.startDate;
            if (a.endDate != b.endDate)
                return a.endDate < b.endDate;
            return a.identity.seriesIdentifier < b.identity.seriesIdentifier;
        });
        co_return result;
    }

    QCoro::Task<ChangeStream> changes() override
    {
        ++m_changeRequests;
        auto made = ChangeStream::make();
        if (m_changesFinished)
            made.second.finish();
        m_changeStreams.append(made.second);
        co_return std::move(made.first);
    }

private:
    QCoro::Task<void> waitIfHeld(Call call)
    {
        if (!m_held.contains(call))
            co_return;
        auto made = AsyncStream<int>::make();
        m_waiting[call].append(made.second);
        co_await made.first.next();
    }

    static void throwQueued(QList<std::exception_ptr>& errors)
    {
        if (!errors.isEmpty())
            std::rethrow_exception(errors.takeFirst());
    }

    QSet<Call> m_held;
    QHash<Call, QList<AsyncStream<int>::Continuation>> m_waiting;
    QList<ChangeStream::Continuation> m_changeStreams;
    bool m_changesFinished = false;
    int m_changeRequests = 0;
};

} // namespace quorvane::testing
