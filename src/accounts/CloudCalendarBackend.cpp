/*
 * Reads one connected Google or Outlook account through its provider client and keeps the access
 * token, the calendar list and the request back-off for it. Every call first checks whether a
 * paused provider must not be asked yet, then gets a token from validAccessToken, which reuses the
 * held one or joins the single TokenRefreshOperation, whose result the first resumed waiter
 * installs. A 401 answer earns one forced refresh and one more attempt, and every outcome goes
 * through noteRequestOutcome, which starts, lengthens or ends the pause. invalidate raises a flag
 * that each step checks after its waits, so nothing fetched or refreshed afterwards is kept.
 */
#include "accounts/CloudCalendarBackend.h"

#include "accounts/OAuthError.h"
#include "accounts/OAuthService.h"
#include "accounts/ProviderEventMapping.h"
#include "calendar/CalendarRepositoryError.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/MicrosoftGraphCalendarClientError.h"
#include "records/CancellationToken.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/Text.h"

#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace quorvane {

using namespace Qt::StringLiterals;

// One refresh in flight, shared by everyone who waits for it. It holds no reference to the
// backend, so a retired or dropped backend never keeps it from finishing.
struct CloudCalendarBackend::TokenRefreshOperation {
    QUuid id = QUuid::createUuid();
    CancellationToken cancellation;
    bool finished = false;
    std::optional<OAuthTokenSet> result;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        finished = true;
        // Waiters are resumed from the event loop, not from inside finish, so the refresh
        // coroutine completes first; the list is emptied before that, so nothing is resumed twice.
        for (const std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    struct Completion {
        std::shared_ptr<TokenRefreshOperation> operation;
        // An operation that has already finished does not suspend, so a caller who joins late
        // reads the result straight away.
        bool await_ready() const noexcept { return operation->finished; }
        void await_suspend(std::coroutine_handle<> handle) { operation->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Completion completion(std::shared_ptr<TokenRefreshOperation> self) { return Completion{std::move(self)}; }
};

namespace {

const QStringList reauthenticationCodes{u"invalid_grant"_s, u"invalid_client"_s, u"interaction_required"_s,
                                        u"consent_required"_s, u"login_required"_s};

// Date arithmetic takes seconds as double; this converts the duration constants for it.
double seconds(std::chrono::seconds duration)
{
    return static_cast<double>(duration.count());
}

// The refresh itself: keyring, token endpoint, checks, keyring again. A cancellation noticed
// before the save means nothing is written.
QCoro::Task<void> performTokenRefresh(std::shared_ptr<OAuthRefreshTokenStoring> tokenStore,
                                      OAuthProviderConfiguration configuration,
                                      std::shared_ptr<OAuthTokenRequesting> tokenClient, QString accountKey,
                                      std::shared_ptr<CloudCalendarBackend::TokenRefreshOperation> operation)
{
    try {
        // The refresh token is read from the keyring on every refresh; only access tokens are kept
        // in memory.
        const std::optional<QString> refreshToken = co_await tokenStore->refreshToken(accountKey);
        if (!refreshToken)
            throw RemoteCalendarCoordinatorError::reauthenticationRequired(
                remoteCalendarProviderKind(configuration.service));
        // Any failure from the token endpoint, the scope check or the keyring is caught below and
        // stored, so waiters see it as the operation's error rather than receiving a thrown
        // exception.
        OAuthTokenSet tokens = co_await tokenClient->refresh(*refreshToken, configuration);
        const QStringList missing = configuration.missingRequiredScopes(tokens.grantedScopes);
        if (!missing.isEmpty())
            throw OAuthError::missingRequiredScopes(missing);
        if (!tokens.refreshToken)
            throw OAuthError::missingRefreshToken();
        // Checked after the network round trip and before the keyring write, because invalidate
        // can cancel while the request is out. A cancelled refresh ends as an error and leaves the
        // stored refresh token as it was.
        operation->cancellation.throwIfCancelled();
        co_await tokenStore->saveRefreshToken(*tokens.refreshToken, accountKey);
        // The result is set only on this path, so an operation without an error always holds a
        // token set.
        operation->result = std::move(tokens);
    } catch (...) {
        operation->error = std::current_exception();
    }
    operation->finish();
}

// Rethrowing is the way to test the exception's type; a failure of any other type is not a 401.
bool matchesUnauthorized(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GoogleCalendarClientError& e) {
        return e.kind() == GoogleCalendarClientError::Kind::httpFailure && e.statusCode() == 401;
    } catch (const MicrosoftGraphCalendarClientError& e) {
        return e.kind() == MicrosoftGraphCalendarClientError::Kind::service && e.serviceError()
               && e.serviceError()->statusCode == 401;
    } catch (...) {
        return false;
    }
}

} // namespace

bool isUnauthorizedResponse(const std::exception_ptr& error)
{
    // A null exception_ptr must not be rethrown; it means there was no failure.
    return error && matchesUnauthorized(error);
}

bool isReauthenticationFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    if (isUnauthorizedResponse(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const RemoteCalendarCoordinatorError&) {
        return true;
    } catch (const OAuthError& e) {
        switch (e.kind()) {
        case OAuthError::Kind::missingRequiredScopes:
        case OAuthError::Kind::missingRefreshToken:
            return true;
        case OAuthError::Kind::tokenExchangeFailed:
            // A failed exchange means a new sign-in only when the endpoint answered 401 or gave
            // one of the codes above. Any other status or code, such as a 500, can be retried
            // later.
            return e.status() == 401 || (e.code() && reauthenticationCodes.contains(*e.code()));
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

CloudCalendarBackend::CloudCalendarBackend(RemoteCalendarAccountMetadata account,
                                           OAuthProviderConfiguration configuration,
                                           std::shared_ptr<OAuthRefreshTokenStoring> tokenStore,
                                           std::shared_ptr<OAuthTokenRequesting> tokenClient,
                                           std::shared_ptr<RemoteHTTPTransport> transport,
                                           std::optional<OAuthTokenSet> tokens, WallClock now,
                                           const CloudCalendarEndpoints& endpoints)
    : m_account(std::move(account)), m_configuration(std::move(configuration)), m_tokenStore(std::move(tokenStore)),
      m_tokenClient(std::move(tokenClient)), m_googleClient(endpoints.googleClient(transport)),
      m_microsoftClient(endpoints.microsoftClient(transport)), m_now(std::move(now)), m_tokens(std::move(tokens))
{
}

CloudCalendarBackend::~CloudCalendarBackend() = default;

QCoro::Task<ChangeStream> CloudCalendarBackend::changes()
{
    co_return ChangeStream::finished();
}

QCoro::Task<bool> CloudCalendarBackend::hasUsableCredentials()
{
    if (m_isInvalidated || m_requiresReauthentication)
        co_return false;
    if (m_tokens && text::trimmedNonEmpty(m_tokens->refreshToken))
        co_return true;
    try {
        // The keyring holds the refresh token under the key made from the account; a read that
        // throws is treated as having no token.
        const std::optional<QString> stored = co_await m_tokenStore->refreshToken(refreshTokenAccountKey(m_account));
        co_return stored.has_value();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> CloudCalendarBackend::invalidate()
{
    // The flag is set before the first wait, so any call that resumes during that wait sees the
    // backend as retired and keeps nothing.
    m_isInvalidated = true;
    m_cachedGroups.clear();
    m_cachedGroupsFetchedAt.reset();
    if (const std::shared_ptr<TokenRefreshOperation> operation = m_tokenRefreshOperation) {
        operation->cancellation.cancel();
        // Waits for the cancelled refresh to finish so that it cannot write the keyring after
        // invalidate returns. Only the operation's own reference is cleared, and only if no newer
        // operation has replaced it.
        co_await operation->completion(operation);
        if (m_tokenRefreshOperation == operation)
            m_tokenRefreshOperation.reset();
    }
    // Cleared last, which also drops tokens installed by a refresh that finished before the
    // cancellation took effect.
    m_tokens.reset();
}

QCoro::Task<QString> CloudCalendarBackend::validAccessToken(bool forceRefresh)
{
    if (m_isInvalidated || m_requiresReauthentication)
        throw RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider);
    // The token is reused only while it is valid for more than tokenReuseMargin. With 90 s left it
    // is reused; with 45 s left a refresh starts.
    if (!forceRefresh && m_tokens && m_tokens->expirationDate.timeIntervalSince(m_now()) > seconds(tokenReuseMargin)) {
        // A copy: co_return moves from an lvalue it is given, which would empty the held token.
        QString accessToken = m_tokens->accessToken;
        co_return accessToken;
    }
    // A forced request joins the refresh in flight too: two never run at once.
    if (m_tokenRefreshOperation)
        co_return co_await awaitTokenRefresh(m_tokenRefreshOperation);

    // Registered before the refresh starts, so a call that arrives during the refresh's first wait
    // joins this operation instead of starting a second one.
    auto operation = std::make_shared<TokenRefreshOperation>();
    m_tokenRefreshOperation = operation;
    // Not awaited here: the refresh reports its outcome only through the operation, which the line
    // below waits for.
    performTokenRefresh(m_tokenStore, m_configuration, m_tokenClient, refreshTokenAccountKey(m_account), operation);
    co_return co_await awaitTokenRefresh(operation);
}

QCoro::Task<QString> CloudCalendarBackend::awaitTokenRefresh(std::shared_ptr<TokenRefreshOperation> operation)
{
    co_await operation->completion(operation);
    std::exception_ptr error = operation->error;
    // A refresh that succeeded after invalidate is still reported as reauthenticationRequired, and
    // its token is not installed.
    if (!error && m_isInvalidated)
        error = std::make_exception_ptr(RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider));
    // Only the operation that is still registered may change the backend's state; a waiter of a
    // replaced or cleared operation only returns the result or the error.
    const bool isCurrent = m_tokenRefreshOperation && m_tokenRefreshOperation->id == operation->id;
    if (!error) {
        // Everyone who joined gets the same token; the first to resume installs it.
        if (isCurrent) {
            m_tokens = operation->result;
            m_tokenRefreshOperation.reset();
            m_requiresReauthentication = false;
        }
        QString accessToken = operation->result->accessToken;
        co_return accessToken;
    }
    // Refresh failures that need a new sign-in mark the account, so later calls fail before
    // reaching the network; other failures are rethrown unchanged and the next call tries again.
    const bool needsSignIn = isReauthenticationFailure(error);
    if (isCurrent) {
        m_tokenRefreshOperation.reset();
        if (needsSignIn)
            m_requiresReauthentication = true;
    }
    if (needsSignIn)
        throw RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider);
    std::rethrow_exception(error);
}

std::exception_ptr CloudCalendarBackend::mapRequestFailure(std::exception_ptr error)
{
    // After invalidate, every failure reports reauthenticationRequired, whatever it was.
    if (m_isInvalidated)
        return std::make_exception_ptr(RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider));
    if (isUnauthorizedResponse(error)) {
        // A 401 that is still present after the retry marks the account until a later refresh
        // succeeds, since awaitTokenRefresh clears the mark.
        m_requiresReauthentication = true;
        return std::make_exception_ptr(RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider));
    }
    return error;
}

namespace {

// The wait a provider asked for with its failure, in seconds.
std::optional<double> providerRetryAfter(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GoogleCalendarClientError& e) {
        return e.retryAfter();
    } catch (const MicrosoftGraphCalendarClientError& e) {
        // Graph carries its retry wait inside the service error; without that error there is no
        // wait.
        return e.serviceError() ? e.serviceError()->retryAfter : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Whether the failure asks for a pause: the provider named a wait, or said it is overloaded
// or unavailable for now (429, 503), be it the calendar service or the token endpoint.
bool asksForPause(const std::exception_ptr& error)
{
    if (providerRetryAfter(error))
        return true;
    const auto isBusyStatus = [](qint64 status) { return status == 429 || status == 503; };
    try {
        std::rethrow_exception(error);
    } catch (const GoogleCalendarClientError& e) {
        return e.kind() == GoogleCalendarClientError::Kind::httpFailure && isBusyStatus(e.statusCode());
    } catch (const MicrosoftGraphCalendarClientError& e) {
        return e.kind() == MicrosoftGraphCalendarClientError::Kind::service && e.serviceError()
               && isBusyStatus(e.serviceError()->statusCode);
    } catch (const OAuthError& e) {
        return e.kind() == OAuthError::Kind::tokenExchangeFailed && isBusyStatus(e.status());
    } catch (...) {
        return false;
    }
}

} // namespace

std::exception_ptr CloudCalendarBackend::heldBackFailure() const
{
    if (m_lastRequestFailure && m_requestsNotBefore && m_now() < *m_requestsNotBefore)
        return m_lastRequestFailure;
    return nullptr;
}

void CloudCalendarBackend::noteRequestOutcome(const std::exception_ptr& failure)
{
    if (!failure) {
        m_consecutiveRequestFailures = 0;
        m_requestsNotBefore.reset();
        m_lastRequestFailure = nullptr;
        return;
    }
    // A failure that asks for a new sign-in is final until then; it needs no pause.
    if (m_isInvalidated || isReauthenticationFailure(failure))
        return;
    // A failure the provider did not ask to wait out is no reason to wait: the next call (a
    // refresh of the token included) asks again.
    if (!asksForPause(failure)) {
        m_requestsNotBefore.reset();
        m_lastRequestFailure = nullptr;
        return;
    }
    ++m_consecutiveRequestFailures;
    // Doublings are capped at 10 so the shift stays small. Failures in a row give 10, 20, 40, 80
    // and 160 s, and the sixth gives 320 s, cut to 300.
    const int doublings = std::min(m_consecutiveRequestFailures - 1, 10);
    double pause = std::min(seconds(requestBackOffStart) * double(1 << doublings), seconds(requestBackOffMaximum));
    // A provider's wait can only lengthen the pause. Asking for 30 s on the first failure gives 30
    // s; asking for 7200 s is cut to 3600 s, which then wins over the back-off.
    if (const std::optional<double> asked = providerRetryAfter(failure))
        pause = std::max(pause, std::min(*asked, seconds(retryAfterMaximum)));
    m_requestsNotBefore = m_now().addingTimeInterval(pause);
    m_lastRequestFailure = failure;
}

bool CloudCalendarBackend::cacheIsFresh(std::chrono::seconds maximumAge) const
{
    // An empty list never counts as fresh, so an account with no calendars is always fetched
    // again.
    return !m_cachedGroups.isEmpty() && m_cachedGroupsFetchedAt
           && m_now().timeIntervalSince(*m_cachedGroupsFetchedAt) <= seconds(maximumAge);
}

QList<RemoteCalendarGroup> CloudCalendarBackend::groupsFallback(std::exception_ptr error)
{
    const std::exception_ptr mapped = mapRequestFailure(error);
    // A changed failure means a 401 or an invalidated backend. These are rethrown as
    // reauthenticationRequired and are never hidden behind the cache.
    if (mapped != error)
        std::rethrow_exception(mapped);
    // A cache up to fallbackAge old (900 s) stands in for other failures, but not for one that
    // needs a new sign-in, which the caller has to see.
    if (cacheIsFresh(fallbackAge) && !isReauthenticationFailure(error))
        return m_cachedGroups;
    std::rethrow_exception(error);
}

QCoro::Task<QList<RemoteCalendarGroup>> CloudCalendarBackend::calendarGroups()
{
    // While a pause runs the provider is not asked: the held failure falls back to the cache or is
    // rethrown.
    if (const std::exception_ptr held = heldBackFailure())
        co_return groupsFallback(held);
    QString accessToken;
    try {
        accessToken = co_await validAccessToken(false);
    } catch (...) {
        noteRequestOutcome(std::current_exception());
        // A failure to get a token counts toward the back-off too, so a busy token endpoint also
        // pauses the account.
        co_return groupsFallback(std::current_exception());
    }
    std::exception_ptr failure;
    try {
        // A successful fetch returns here; refreshCalendarGroupCache has already recorded the
        // success and ended any pause.
        co_return co_await refreshCalendarGroupCache(accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    // The language does not allow co_await inside a catch handler, so the failure is carried out
    // of the handler and handled here.
    co_return co_await calendarGroupsAfterFailure(failure);
}

QCoro::Task<QList<RemoteCalendarGroup>> CloudCalendarBackend::calendarGroupsAfterFailure(std::exception_ptr error)
{
    if (!isUnauthorizedResponse(error)) {
        noteRequestOutcome(error);
        co_return groupsFallback(error);
    }
    // One forced refresh and one more attempt; there is no third.
    std::exception_ptr retryFailure;
    try {
        const QString accessToken = co_await validAccessToken(true);
        co_return co_await refreshCalendarGroupCache(accessToken);
    } catch (...) {
        retryFailure = std::current_exception();
    }
    noteRequestOutcome(retryFailure);
    co_return groupsFallback(retryFailure);
}

QCoro::Task<QList<RemoteCalendarGroup>> CloudCalendarBackend::refreshCalendarGroupCache(QString accessToken)
{
    QList<RemoteCalendarGroup> groups = co_await fetchCalendarGroups(accessToken);
    // A list that arrives after invalidate is not cached, so the cache invalidate cleared stays
    // empty.
    if (m_isInvalidated)
        throw RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider);
    m_cachedGroups = groups;
    m_cachedGroupsFetchedAt = m_now();
    noteRequestOutcome(nullptr);
    co_return groups;
}

QCoro::Task<QList<RemoteCalendarGroup>> CloudCalendarBackend::fetchCalendarGroups(QString accessToken)
{
    QList<RemoteCalendarDescriptor> descriptors;
    if (m_account.provider == RemoteCalendarProviderKind::google) {
        const QList<GoogleCalendar> calendars = co_await m_googleClient.fetchCalendars(accessToken);
        for (const GoogleCalendar& calendar : calendars) {
            // Only calendars whose deleted flag equals true are left out; all Graph calendars are
            // kept.
            if (calendar.deleted != true)
                descriptors.append(googleCalendarDescriptor(calendar));
        }
    } else {
        const QList<MicrosoftGraphCalendar> calendars = co_await m_microsoftClient.fetchCalendars(accessToken);
        for (const MicrosoftGraphCalendar& calendar : calendars)
            descriptors.append(graphCalendarDescriptor(calendar));
    }
    // The account's calendars always form one group, named after the account and its provider.
    co_return QList<RemoteCalendarGroup>{
        RemoteCalendarGroup(m_account.providerAccountIdentifier,
                            sourceTitle(sourceTitlePrefix(m_account.provider), m_account), std::move(descriptors))};
}

QCoro::Task<QList<RemoteMeetingOccurrence>>
CloudCalendarBackend::meetings(DateInterval interval, std::optional<QSet<QString>> calendarIdentifiers)
{
    // An interval of zero or negative length is rejected before any token is asked for.
    if (!(interval.duration() > 0))
        throw CalendarRepositoryError::invalidInterval();
    // An empty set selects no calendars and returns at once; a missing set means all calendars.
    if (calendarIdentifiers && calendarIdentifiers->isEmpty())
        co_return QList<RemoteMeetingOccurrence>{};
    // The provider is asked for 900 s more on each side. For 10:00–11:00 the query covers
    // 09:45–11:15, and the filter below trims the results to the interval asked for.
    const DateInterval query{interval.start.addingTimeInterval(-seconds(queryWidening)),
                             interval.end.addingTimeInterval(seconds(queryWidening))};
    // Callers that retry quickly (while an alert waits for this account) reach the provider no
    // more often than it and the back-off allow.
    if (const std::exception_ptr held = heldBackFailure())
        std::rethrow_exception(held);

    std::exception_ptr failure;
    QList<RemoteMeetingOccurrence> fetched;
    try {
        const QString accessToken = co_await validAccessToken(false);
        fetched = co_await fetchMeetings(query, calendarIdentifiers, accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a 401 earns the retry. Other failures, including a failed forced refresh, go straight
    // to the back-off and the caller.
    if (failure && isUnauthorizedResponse(failure)) {
        // After a 401: one forced refresh, then the whole query once more, with the same
        // calendars, from the first of them.
        failure = nullptr;
        try {
            const QString accessToken = co_await validAccessToken(true);
            fetched = co_await fetchMeetings(query, calendarIdentifiers, accessToken);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Success passes null here, which clears the failure count and any pause.
    noteRequestOutcome(failure);
    if (failure)
        std::rethrow_exception(mapRequestFailure(failure));

    QList<RemoteMeetingOccurrence> overlapping;
    // Overlap is strict at both ends: a meeting from 09:00 to 10:00 is dropped for an interval
    // that starts at 10:00.
    std::copy_if(
        fetched.begin(), fetched.end(), std::back_inserter(overlapping),
        [&](const RemoteMeetingOccurrence& o) { return o.startDate < interval.end && o.endDate > interval.start; });
    co_return overlapping;
}

QCoro::Task<QList<RemoteMeetingOccurrence>>
CloudCalendarBackend::fetchMeetings(DateInterval query, std::optional<QSet<QString>> calendarIdentifiers,
                                    QString accessToken)
{
    QList<RemoteCalendarGroup> groups = m_cachedGroups;
    // A calendar list younger than calendarReuseAge (300 s) is reused. Otherwise it is fetched
    // again with the same token, and that fetch also records a success.
    if (!cacheIsFresh(calendarReuseAge))
        groups = co_await refreshCalendarGroupCache(accessToken);
    QList<RemoteCalendarDescriptor> calendars;
    for (const RemoteCalendarGroup& group : groups) {
        for (const RemoteCalendarDescriptor& calendar : group.calendars) {
            // Identifiers that match no known calendar are ignored without an error.
            if (!calendarIdentifiers || calendarIdentifiers->contains(calendar.identifier))
                calendars.append(calendar);
        }
    }

    const RemoteOccurrenceSource source{m_account.providerAccountIdentifier,
                                        sourceTitle(sourceTitlePrefix(m_account.provider), m_account)};
    QList<RemoteMeetingOccurrence> occurrences;
    // One calendar after another: the first failure ends the whole query.
    for (const RemoteCalendarDescriptor& calendar : calendars) {
        if (m_account.provider == RemoteCalendarProviderKind::google) {
            const QList<GoogleCalendarEvent> events =
                co_await m_googleClient.fetchEvents(calendar.identifier, query.start, query.end, accessToken);
            // Checked after each calendar's wait, so events fetched after invalidate are never
            // returned.
            if (m_isInvalidated)
                throw RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider);
            for (const GoogleCalendarEvent& event : events) {
                if (std::optional<RemoteMeetingOccurrence> occurrence = googleOccurrence(event, calendar, source))
                    occurrences.append(std::move(*occurrence));
            }
        } else {
            const QList<MicrosoftGraphEvent> events =
                co_await m_microsoftClient.fetchEvents(calendar.identifier, query, accessToken);
            if (m_isInvalidated)
                throw RemoteCalendarCoordinatorError::reauthenticationRequired(m_account.provider);
            for (const MicrosoftGraphEvent& event : events)
                occurrences.append(graphOccurrence(event, calendar, source));
        }
    }
    // Ordered by start, then end, then series identifier. The sort is stable, so entries equal on
    // all three keep their fetch order.
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const RemoteMeetingOccurrence& a, const RemoteMeetingOccurrence& b) {
                         if (a.startDate != b.startDate)
                             return a.startDate < b.startDate;
                         if (a.endDate != b.endDate)
                             return a.endDate < b.endDate;
                         return text::plainLess(a.seriesIdentifier, b.seriesIdentifier);
                     });
    co_return occurrences;
}

} // namespace quorvane
