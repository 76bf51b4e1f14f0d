#pragma once

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarPersistentIdentityValidator.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarSelectionResolution.h"
#include "calendar/CalendarSelectionResolver.h"
#include "records/AsyncStream.h"
#include "records/RemoteCalendarBackend.h"
#include "records/RemoteCalendarBackendProviding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

// Scriptable calendar sources for tests of the code that combines them: a local calendar source,
// connected-account backends and their provider. Each answers what the test put into it or
// throws the error put there, logs its calls into a log that several fakes can share (which
// also tells whether two calls ever ran at once), can hold its next call at a gate until the
// test releases it, and hands out change streams whose producer side the test keeps.
namespace quorvane::testing {

// g++ 12 moves from the operand of `co_return member;` as if it were a local, which would empty
// the scripted answer after its first use; answers are returned as explicit copies.
template<class T>
T copyOf(const T& value)
{
    return value;
}

// The calls made on a set of fake sources, in the order they started.
struct SourceCallLog {
    QStringList calls;
    int running = 0;
    int mostRunningAtOnce = 0;

    // Counts a call as running while the returned guard lives (a coroutine local ends with the call).
    class Scope {
    public:
        explicit Scope(std::shared_ptr<SourceCallLog> log) : m_log(std::move(log)) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope()
        {
            if (m_log)
                --m_log->running;
        }

    private:
        std::shared_ptr<SourceCallLog> m_log;
    };

    static Scope begin(const std::shared_ptr<SourceCallLog>& log, const QString& call)
    {
        log->calls.append(call);
        ++log->running;
        log->mostRunningAtOnce = std::max(log->mostRunningAtOnce, log->running);
        return Scope(log);
    }

    // The calls whose text starts with `prefix`, e.g. every call of one source.
    QStringList callsOf(const QString& prefix) const
    {
        QStringList found;
        for (const QString& call : calls) {
            if (call.startsWith(prefix))
                found.append(call);
        }
        return found;
    }
};

// Holds a call until released. A test waits until `isWaiting()` and then lets other calls run
// before `release()`.
class CallGate {
public:
    CallGate()
    {
        auto [stream, continuation] = ChangeStream::make();
        m_state->stream = std::move(stream);
        m_state->continuation = continuation;
    }

    bool isWaiting() const { return m_state->waiting; }
    void release() const { m_state->continuation.yield({}); }

    QCoro::Task<void> wait() const { return waitOn(m_state); }

private:
    struct State {
        ChangeStream stream;
        ChangeStream::Continuation continuation;
        bool waiting = false;
    };

    static QCoro::Task<void> waitOn(std::shared_ptr<State> state)
    {
        state->waiting = true;
        co_await state->stream.next();
        state->waiting = false;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The producer sides of the change streams that one fake handed out, one per changes() call.
struct FakeChangeStreams {
    std::vector<ChangeStream::Continuation> handedOut;
    // Streams handed out from now on end at once.
    bool finishAtOnce = false;

    ChangeStream make()
    {
        auto [stream, continuation] = ChangeStream::make();
        if (finishAtOnce)
            continuation.finish();
        handedOut.push_back(continuation);
        return std::move(stream);
    }

    // Sends one notice on every stream still open.
    void notify(int count = 1) const
    {
        for (int i = 0; i < count; ++i) {
            for (const auto& continuation : handedOut)
                continuation.yield({});
        }
    }

    void finishAll() const
    {
        for (const auto& continuation : handedOut)
            continuation.finish();
    }

    // Whether the consumer side of every handed-out stream has stopped (or it was finished).
    bool allTerminated() const
    {
        return std::all_of(handedOut.begin(), handedOut.end(), [](const auto& c) { return c.isTerminated(); });
    }
};

// A local calendar source. Selections and records that are not scripted are resolved against the
// calendars of `groups`, as the desktop calendar source does.
class FakeLocalCalendarProvider final : public CalendarProviding {
public:
    explicit FakeLocalCalendarProvider(std::shared_ptr<SourceCallLog> log = std::make_shared<SourceCallLog>())
        : log(std::move(log))
    {
    }

    std::shared_ptr<SourceCallLog> log;
    QString name = QStringLiteral("local");

    CalendarAuthorizationState state = CalendarAuthorizationState::fullAccess;
    std::optional<CalendarAuthorizationState> stateAfterRequest;
    std::exception_ptr requestError;

    QList<CalendarGroup> groups;
    std::exception_ptr groupsError;

    std::optional<CalendarSelectionResolution> selectionResolution;
    std::exception_ptr selectionError;
    QList<std::optional<QList<CalendarSelectionRecord>>> resolvedSelections;

    std::optional<CalendarPersistentIdentityResolution> reconciliation;
    std::exception_ptr reconcileError;
    QList<QList<CalendarReconciliationRecord>> reconciledRecords;

    QList<MeetingOccurrence> occurrenceList;
    std::exception_ptr occurrencesError;
    QList<std::pair<DateInterval, std::optional<QSet<QString>>>> occurrenceQueries;

    FakeChangeStreams changeStreams;

    // Holds the next data call (calendar list, selections, reconciliation, occurrences).
    std::optional<CallGate> gate;
    // Holds the next resolution of a selection alone, as a slow source answers it.
    std::optional<CallGate> selectionGate;

    QList<CalendarDescriptor> calendars() const
    {
        QList<CalendarDescriptor> all;
        for (const auto& group : groups)
            all.append(group.calendars);
        return all;
    }

    QCoro::Task<CalendarAuthorizationState> authorizationState() override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".authorizationState"));
        co_return state;
    }

    QCoro::Task<CalendarAuthorizationState> requestAccess() override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".requestAccess"));
        if (requestError)
            std::rethrow_exception(requestError);
        if (stateAfterRequest)
            state = *stateAfterRequest;
        co_return state;
    }

    QCoro::Task<QList<CalendarGroup>> calendarGroups() override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".calendarGroups"));
        co_await passGate();
        if (groupsError)
            std::rethrow_exception(groupsError);
        co_return copyOf(groups);
    }

    QCoro::Task<CalendarSelectionResolution>
    resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections) override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".resolveCalendarSelections"));
        resolvedSelections.append(selections);
        if (auto held = std::exchange(selectionGate, std::nullopt))
            co_await held->wait();
        co_await passGate();
        if (selectionError)
            std::rethrow_exception(selectionError);
        if (selectionResolution)
            co_return copyOf(*selectionResolution);
        co_return CalendarSelectionResolver::resolve(selections, calendars());
    }

    QCoro::Task<QList<CalendarReconciliationIssue>>
    resolvePersistentIdentities(QList<MeetingIdentity> identities) override
    {
        QList<CalendarReconciliationRecord> records;
        for (const auto& identity : identities)
            records.append(CalendarReconciliationRecord::persistentIdentity(identity));
        const auto resolution = co_await reconcile(records);
        co_return resolution.issues;
    }

    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord> records) override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".reconcile"));
        reconciledRecords.append(records);
        co_await passGate();
        if (reconcileError)
            std::rethrow_exception(reconcileError);
        if (reconciliation)
            co_return copyOf(*reconciliation);
        co_return CalendarPersistentIdentityValidator::validate(records, calendars());
    }

    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                      std::optional<QSet<QString>> calendarIdentifiers) override
    {
        auto scope = SourceCallLog::begin(log, name + QStringLiteral(".occurrences"));
        occurrenceQueries.append({interval, calendarIdentifiers});
        co_await passGate();
        if (occurrencesError)
            std::rethrow_exception(occurrencesError);
        co_return copyOf(occurrenceList);
    }

    QCoro::Task<ChangeStream> changes() override
    {
        log->calls.append(name + QStringLiteral(".changes"));
        if (auto held = std::exchange(changesGate, std::nullopt))
            co_await held->wait();
        co_return changeStreams.make();
    }

    // Holds the next changes() call.
    std::optional<CallGate> changesGate;

private:
    QCoro::Task<void> passGate()
    {
        if (auto held = std::exchange(gate, std::nullopt))
            co_await held->wait();
    }
};

// The backend of one connected account. Meetings come back as scripted, unfiltered, the way a
// backend that widens its query window answers.
class FakeRemoteCalendarBackend final : public RemoteCalendarBackend {
public:
    FakeRemoteCalendarBackend(RemoteCalendarAccountMetadata account,
                              std::shared_ptr<SourceCallLog> log = std::make_shared<SourceCallLog>())
        : metadata(std::move(account)), log(std::move(log))
    {
    }

    RemoteCalendarAccountMetadata metadata;
    std::shared_ptr<SourceCallLog> log;

    QList<RemoteCalendarGroup> groups;
    std::exception_ptr groupsError;

    QList<RemoteMeetingOccurrence> meetingList;
    std::exception_ptr meetingsError;
    QList<std::pair<DateInterval, std::optional<QSet<QString>>>> meetingQueries;

    FakeChangeStreams changeStreams;
    std::optional<CallGate> gate;

    // The name under which the calls are logged: the account's provider account identifier.
    QString name() const { return metadata.providerAccountIdentifier; }

    RemoteCalendarAccountMetadata account() const override { return metadata; }

    QCoro::Task<QList<RemoteCalendarGroup>> calendarGroups() override
    {
        auto scope = SourceCallLog::begin(log, name() + QStringLiteral(".calendarGroups"));
        co_await passGate();
        if (groupsError)
            std::rethrow_exception(groupsError);
        co_return copyOf(groups);
    }

    QCoro::Task<QList<RemoteMeetingOccurrence>> meetings(DateInterval interval,
                                                         std::optional<QSet<QString>> calendarIdentifiers) override
    {
        auto scope = SourceCallLog::begin(log, name() + QStringLiteral(".meetings"));
        meetingQueries.append({interval, calendarIdentifiers});
        co_await passGate();
        if (meetingsError)
            std::rethrow_exception(meetingsError);
        if (calendarIdentifiers && calendarIdentifiers->isEmpty())
            co_return QList<RemoteMeetingOccurrence>();
        co_return copyOf(meetingList);
    }

    QCoro::Task<ChangeStream> changes() override
    {
        log->calls.append(name() + QStringLiteral(".changes"));
        co_return changeStreams.make();
    }

private:
    QCoro::Task<void> passGate()
    {
        if (auto held = std::exchange(gate, std::nullopt))
            co_await held->wait();
    }
};

// Hands out the backends put into `backendList`, in order, as the account coordinator does.
class FakeRemoteCalendarBackendProvider final : public RemoteCalendarBackendProviding {
public:
    explicit FakeRemoteCalendarBackendProvider(std::shared_ptr<SourceCallLog> log = std::make_shared<SourceCallLog>())
        : log(std::move(log))
    {
    }

    std::shared_ptr<SourceCallLog> log;
    QList<std::shared_ptr<RemoteCalendarBackend>> backendList;
    FakeChangeStreams changeStreams;

    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() override
    {
        auto scope = SourceCallLog::begin(log, QStringLiteral("accounts.backends"));
        co_return copyOf(backendList);
    }

    QCoro::Task<ChangeStream> changes() override
    {
        log->calls.append(QStringLiteral("accounts.changes"));
        co_return changeStreams.make();
    }
};

} // namespace quorvane::testing
