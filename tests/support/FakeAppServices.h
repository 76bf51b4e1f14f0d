/*
 * Each fake writes down what it is asked, in a call list, a counter or a list of arguments, before
 * it checks the error put into it, so a failed call still shows up. Scheduler, authorizer and
 * coordinator wait on a CallGate only for the next call, because the gate is taken out as it is
 * used. The coordinator's connect() and disconnect() change the same account list and usable set
 * that accounts() and usableAccountIDs() answer from. The lifecycle fake shares its handler map
 * with the observations it hands out, and each observation takes its handler out of the map when
 * it is destroyed.
 */
#pragma once

#include "accounts/OAuthAuthorizing.h"
#include "accounts/OAuthError.h"
#include "accounts/OAuthTokenRequesting.h"
#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarSourceHealthProviding.h"
#include "platform/SystemLifecycleObserving.h"
#include "platform/WorkspaceOpening.h"
#include "records/CancellationToken.h"
#include "scheduling/AppAlertScheduling.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeCalendarSources.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Scriptable stand-ins for the services the application model drives: the alert scheduler, a
// calendar source that reports source health, the account coordinator, the
// browser sign-in and token exchange, the system's lifecycle moments and the desktop opener.
// Each records what it was asked, answers what the test put into it, and throws the error put
// there.
namespace quorvane::testing {

// The scheduler the model drives: every call except storedDataAwaited() adds its name to `calls`,
// in order.
class FakeAppScheduler final : public AppAlertScheduling {
public:
    // What activeBatches() answers; stop() empties it.
    QList<AlertBatch> batches;
    EventHandler handler;
    QStringList calls;
    QList<std::pair<AlertBatch, bool>> presentedMarks;
    QList<MeetingIdentity> acknowledged;
    QList<QList<MeetingIdentity>> dismissed;
    QList<QHash<MeetingIdentity, Date>> snoozed;
    QList<std::pair<MeetingOccurrence, ExclusionScope>> excluded;

    // Each error, when set, makes its call throw after the call's arguments have been recorded.
    std::exception_ptr acknowledgeError;
    std::exception_ptr dismissError;
    std::exception_ptr snoozeError;
    std::exception_ptr excludeError;
    // What exclude() answers when excludeError is not set.
    bool excludeResult = true;
    // Holds the next start() until released, so a test can look at the model while it waits.
    std::optional<CallGate> startGate;
    // Runs as each pass begins (start() and refresh()): a test's look at what the pass would read.
    std::function<void()> beforePass;

    // Counts the entries equal to `call`; after start, refresh, refresh, count("refresh") is 2 and
    // count("start") is 1.
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    QList<AlertBatch> activeBatches() const override { return batches; }
    EventHandler onEvent() const override { return handler; }
    void setOnEvent(EventHandler value) override { handler = std::move(value); }

    // The call is recorded and beforePass runs before the gate, so a test sees "start" in `calls`
    // while the pass is still held.
    QCoro::Task<void> start() override
    {
        calls.append(QStringLiteral("start"));
        if (beforePass)
            beforePass();
        // std::exchange empties startGate, so only this start() waits; a later start() runs
        // straight through unless a new gate is set.
        if (auto held = std::exchange(startGate, std::nullopt))
            co_await held->wait();
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        // A stopped scheduler has no active batches until the test fills `batches` again.
        batches.clear();
    }
    QCoro::Task<void> refresh() override
    {
        calls.append(QStringLiteral("refresh"));
        if (beforePass)
            beforePass();
        co_return;
    }
    void clearPresentationRetry() override { calls.append(QStringLiteral("clearPresentationRetry")); }
    // Counted apart from the calls: the model says so each time it waits for its stored data.
    void storedDataAwaited() override { ++storedDataAwaitedCount; }
    int storedDataAwaitedCount = 0;
    bool markBatchPresented(AlertBatch batch, bool presented) override
    {
        calls.append(QStringLiteral("markBatchPresented"));
        presentedMarks.append({batch, presented});
        // Answers the flag it was given, so a batch marked as not presented reads false.
        return presented;
    }
    QCoro::Task<bool> acknowledge(MeetingIdentity identity) override
    {
        calls.append(QStringLiteral("acknowledge"));
        acknowledged.append(identity);
        // The throw happens inside the coroutine, so the error reaches whoever awaits the task,
        // not the caller who starts it.
        if (acknowledgeError)
            std::rethrow_exception(acknowledgeError);
        co_return true;
    }
    QCoro::Task<int> dismiss(QList<MeetingIdentity> identities) override
    {
        calls.append(QStringLiteral("dismiss"));
        dismissed.append(identities);
        if (dismissError)
            std::rethrow_exception(dismissError);
        // Answers how many identities it was given: three identities give 3.
        co_return static_cast<int>(identities.size());
    }
    QCoro::Task<int> snooze(QHash<MeetingIdentity, Date> snoozedUntil) override
    {
        calls.append(QStringLiteral("snooze"));
        snoozed.append(snoozedUntil);
        if (snoozeError)
            std::rethrow_exception(snoozeError);
        // Answers the size of the hash, so one identity given twice counts once.
        co_return static_cast<int>(snoozedUntil.size());
    }
    QCoro::Task<bool> exclude(MeetingOccurrence occurrence, ExclusionScope scope) override
    {
        calls.append(QStringLiteral("exclude"));
        excluded.append({occurrence, scope});
        if (excludeError)
            std::rethrow_exception(excludeError);
        // A fresh bool is returned, so the scripted field is copied rather than moved from.
        co_return bool(excludeResult);
    }
};

// A local calendar source that also reports per-source health, as the composite source does.
class FakeHealthReportingCalendarSource final : public CalendarProviding, public CalendarSourceHealthProviding {
public:
    // Every calendar call is passed on to this provider, so its scripting, gates, call log and
    // change streams apply here as well.
    std::shared_ptr<FakeLocalCalendarProvider> inner = std::make_shared<FakeLocalCalendarProvider>();
    QList<CalendarSourceHealthIssue> healthIssues;
    // Counts sourceHealthIssues() calls; the calendar calls passed on to `inner` are not counted
    // here.
    int healthRequests = 0;

    QCoro::Task<CalendarAuthorizationState> authorizationState() override { return inner->authorizationState(); }
    QCoro::Task<CalendarAuthorizationState> requestAccess() override { return inner->requestAccess(); }
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override { return inner->calendarGroups(); }
    QCoro::Task<CalendarSelectionResolution>
    resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections) override
    {
        return inner->resolveCalendarSelections(std::move(selections));
    }
    QCoro::Task<QList<CalendarReconciliationIssue>>
    resolvePersistentIdentities(QList<MeetingIdentity> identities) override
    {
        return inner->resolvePersistentIdentities(std::move(identities));
    }
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord> records) override
    {
        return inner->reconcile(std::move(records));
    }
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                      std::optional<QSet<QString>> calendarIdentifiers) override
    {
        return inner->occurrences(interval, std::move(calendarIdentifiers));
    }
    QCoro::Task<ChangeStream> changes() override { return inner->changes(); }

    QCoro::Task<QList<CalendarSourceHealthIssue>> sourceHealthIssues() override
    {
        ++healthRequests;
        // A copy, so the scripted issues are still there for the next request.
        co_return copyOf(healthIssues);
    }
};

class FakeAccountCoordinator final : public RemoteCalendarAccountCoordinating {
public:
    QStringList calls;
    // The starting accounts: connect() appends to this list and disconnect() removes from it, so a
    // later accounts() sees the change.
    QList<RemoteCalendarAccountMetadata> accountList;
    std::exception_ptr accountsError;
    // The usable account ids, kept in step with accountList by connect() and disconnect().
    QSet<QUuid> usable;
    std::exception_ptr usableError;
    std::map<RemoteCalendarProviderKind, QString> clientIDs;
    // What clientID() fails with, when set.
    std::exception_ptr clientIDError;
    QList<QString> configuredClientIDs;
    QList<QString> connectedClientIDs;
    std::exception_ptr connectError;
    std::exception_ptr disconnectError;
    QList<QUuid> disconnected;
    // What a successful connect() adds: the account, usable from then on.
    std::optional<RemoteCalendarAccountMetadata> accountToConnect;
    // Runs inside connect(), after its checks: a test's way to change the world meanwhile.
    std::function<void()> duringConnect;
    // Runs as the account list or the usable accounts are read, before anything is answered: the
    // list lives in the preferences file, so a test can make the read meet the file's lock.
    std::function<void()> beforeRead;

    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() override
    {
        co_return QList<std::shared_ptr<RemoteCalendarBackend>>();
    }
    QCoro::Task<ChangeStream> changes() override
    {
        // Only the stream is kept; the test holds no producer side, so it cannot send notices on
        // this stream.
        auto [stream, continuation] = ChangeStream::make();
        co_return std::move(stream);
    }

    QCoro::Task<QList<RemoteCalendarAccountMetadata>> accounts() override
    {
        calls.append(QStringLiteral("accounts"));
        if (beforeRead)
            beforeRead();
        if (accountsError)
            std::rethrow_exception(accountsError);
        co_return copyOf(accountList);
    }
    QCoro::Task<QSet<QUuid>> usableAccountIDs() override
    {
        calls.append(QStringLiteral("usableAccountIDs"));
        if (beforeRead)
            beforeRead();
        if (usableError)
            std::rethrow_exception(usableError);
        co_return copyOf(usable);
    }
    QCoro::Task<std::optional<QString>> clientID(RemoteCalendarProviderKind provider) override
    {
        calls.append(QStringLiteral("clientID"));
        if (clientIDError)
            std::rethrow_exception(clientIDError);
        // A provider with no entry in clientIDs gives an empty optional rather than an error.
        const auto found = clientIDs.find(provider);
        if (found == clientIDs.end())
            co_return std::optional<QString>();
        co_return std::optional<QString>(found->second);
    }
    QCoro::Task<OAuthProviderConfiguration> configuration(RemoteCalendarProviderKind provider,
                                                          QString clientID) override
    {
        calls.append(QStringLiteral("configuration"));
        configuredClientIDs.append(clientID);
        // Google gets its own configuration; every other provider kind gets the Microsoft one.
        co_return provider == RemoteCalendarProviderKind::google
            ? OAuthProviderConfiguration::google(clientID, std::nullopt)
            : OAuthProviderConfiguration::microsoft(clientID);
    }
    QCoro::Task<void> setClientID(QString, RemoteCalendarProviderKind) override { co_return; }
    QCoro::Task<RemoteCalendarAccountMetadata> connect(RemoteCalendarProviderKind, QString clientID,
                                                       OAuthTokenSet) override
    {
        calls.append(QStringLiteral("connect"));
        connectedClientIDs.append(clientID);
        // The error is checked before duringConnect runs, so a failing connect() neither runs the
        // hook nor adds an account, but its client id is still recorded.
        if (connectError)
            std::rethrow_exception(connectError);
        if (duringConnect)
            duringConnect();
        // With no accountToConnect, a default metadata is added and its id becomes usable.
        RemoteCalendarAccountMetadata account = accountToConnect.value_or(RemoteCalendarAccountMetadata());
        accountList.append(account);
        usable.insert(account.id);
        co_return account;
    }
    QCoro::Task<void> disconnect(QUuid accountID) override
    {
        calls.append(QStringLiteral("disconnect"));
        disconnected.append(accountID);
        // The id is recorded even when the disconnect fails; only a disconnect that succeeds
        // removes the account from both the list and the usable set.
        if (disconnectError)
            std::rethrow_exception(disconnectError);
        accountList.removeIf([&](const auto& account) { return account.id == accountID; });
        usable.remove(accountID);
        co_return;
    }
};

// The browser sign-in: answers a grant, or fails; can hold the sign-in until the test lets it
// go, the way a user takes their time in the browser.
class FakeOAuthAuthorizer final : public OAuthAuthorizing {
public:
    int calls = 0;
    std::exception_ptr error;
    std::optional<CallGate> gate;

    QCoro::Task<OAuthAuthorizationGrant> authorize(OAuthProviderConfiguration configuration, CancellationToken) override
    {
        ++calls;
        // The error is checked after the gate, so a held sign-in fails only once the test releases
        // it.
        if (auto held = std::exchange(gate, std::nullopt))
            co_await held->wait();
        if (error)
            std::rethrow_exception(error);
        OAuthAuthorizationGrant grant;
        grant.configuration = configuration;
        // Fixed code and verifier, so a test can tell that a grant from this fake reached the
        // token exchange.
        grant.code = QStringLiteral("code");
        grant.codeVerifier = QStringLiteral("verifier");
        co_return grant;
    }
};

class FakeOAuthTokenClient final : public OAuthTokenRequesting {
public:
    int exchanges = 0;
    std::exception_ptr error;

    QCoro::Task<OAuthTokenSet> exchange(OAuthAuthorizationGrant) override
    {
        // Counted before the error is checked, so a failed exchange still counts.
        ++exchanges;
        if (error)
            std::rethrow_exception(error);
        OAuthTokenSet tokens;
        tokens.accessToken = QStringLiteral("access");
        tokens.refreshToken = QStringLiteral("refresh");
        co_return tokens;
    }
    // Neither refresh nor revoke is counted; refresh answers an empty token set.
    QCoro::Task<OAuthTokenSet> refresh(QString, OAuthProviderConfiguration) override { co_return OAuthTokenSet(); }
    QCoro::Task<void> revoke(QString) override { co_return; }
};

class FakeSystemLifecycle final : public SystemLifecycleObserving {
public:
    std::unique_ptr<SystemLifecycleObservation> observe(SystemLifecycleEvent event,
                                                        std::function<void()> handler) override
    {
        // Ids start at 1 and only grow, so each observation has its own key, even after others
        // have been removed.
        const quint64 id = ++m_nextID;
        m_handlers->emplace(id, std::make_pair(event, std::move(handler)));
        // The observation shares the map, so destroying it removes this handler and
        // observerCount() drops by one.
        return std::make_unique<Observation>(m_handlers, id);
    }

    // Calls every handler registered for the event.
    void post(SystemLifecycleEvent event) const
    {
        // The loop runs over a copy, so a handler that ends an observation does not change the map
        // being walked; a handler removed that way still runs during this post.
        const auto handlers = *m_handlers;
        for (const auto& [id, entry] : handlers) {
            if (entry.first == event)
                entry.second();
        }
    }
    qsizetype observerCount() const { return static_cast<qsizetype>(m_handlers->size()); }
    // One entry for each live observation, in id order, so an event watched twice appears twice.
    QList<SystemLifecycleEvent> observedEvents() const
    {
        QList<SystemLifecycleEvent> events;
        for (const auto& [id, entry] : *m_handlers)
            events.append(entry.first);
        return events;
    }

private:
    using Handlers = std::map<quint64, std::pair<SystemLifecycleEvent, std::function<void()>>>;
    // Holds the map through a shared pointer, so erasing still works if the observation outlives
    // the fake.
    class Observation final : public SystemLifecycleObservation {
    public:
        Observation(std::shared_ptr<Handlers> handlers, quint64 id) : m_handlers(std::move(handlers)), m_id(id) {}
        ~Observation() override { m_handlers->erase(m_id); }

    private:
        std::shared_ptr<Handlers> m_handlers;
        quint64 m_id;
    };

    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
    quint64 m_nextID = 0;
};

class FakeWorkspace final : public WorkspaceOpening {
public:
    QList<QUrl> opened;
    bool hasOnlineAccounts = true;
    int onlineAccountsRequests = 0;
    // False: like a desktop without a browser or calendar program, nothing opens.
    bool opensAnything = true;
    int calendarApplicationRequests = 0;

    // The URL is recorded only when something opens, so `opened` holds the pages that actually
    // opened.
    QCoro::Task<bool> openWebURL(QUrl url) override
    {
        if (!opensAnything)
            co_return false;
        opened.append(url);
        co_return true;
    }
    QCoro::Task<bool> openCalendarApplication() override
    {
        // Counted even when nothing opens, so a test can see that the attempt was made.
        ++calendarApplicationRequests;
        co_return opensAnything;
    }
    QCoro::Task<bool> openOnlineAccountsSettings() override
    {
        ++onlineAccountsRequests;
        // Depends on hasOnlineAccounts alone, not on opensAnything.
        co_return hasOnlineAccounts;
    }
};

} // namespace quorvane::testing
