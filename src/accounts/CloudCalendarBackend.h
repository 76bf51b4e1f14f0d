#pragma once

#include "accounts/CloudCalendarEndpoints.h"
#include "accounts/OAuthProviderConfiguration.h"
#include "accounts/OAuthRefreshTokenStoring.h"
#include "accounts/OAuthTokenRequesting.h"
#include "accounts/OAuthTokenSet.h"
#include "providers/GoogleCalendarClient.h"
#include "providers/MicrosoftGraphCalendarClient.h"
#include "providers/RemoteHTTPTransport.h"
#include "records/RemoteCalendarBackend.h"

#include <QList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Whether a failure is a provider's HTTP 401 answer (Google's httpFailure or Graph's service
// error with that status).
bool isUnauthorizedResponse(const std::exception_ptr& error);
// Whether a failure means the account must be signed in again: a 401, any account error, a
// refresh that lacks scopes or a refresh token, and a token endpoint that answers 401 or one of
// the codes that say the grant or client is no longer good.
bool isReauthenticationFailure(const std::exception_ptr& error);

// One connected Google or Outlook account as a calendar source: its calendars as one group and
// its events in an interval, read with an access token that it keeps fresh. Access tokens live
// only in memory; a refresh reads the account's refresh token from the keyring and saves the
// one the provider hands back. At most one refresh runs at a time; everything that needs a
// token while it runs waits for it. Every authorisation failure reaches the caller as
// RemoteCalendarCoordinatorError::reauthenticationRequired.
//
// Runs on the main thread; each wait (keyring, network) lets other calls of the same backend
// run, so every result is installed only if it is still current and the backend still serves.
class CloudCalendarBackend final : public RemoteCalendarBackend {
public:
    using WallClock = std::function<Date()>;

    static constexpr std::chrono::seconds tokenReuseMargin{60};
    static constexpr std::chrono::seconds calendarReuseAge{300};
    static constexpr std::chrono::seconds fallbackAge{900};
    static constexpr std::chrono::seconds queryWidening{900};
    // A provider that asks to be left alone (a "retry-after" with its failure, or an answer of
    // 429 or 503) is asked again only after a pause: the wait it asked for, and at least the
    // backend's own back-off, 10 s doubling with each such failure in a row up to 300 s.
    // Meanwhile calls fail at once with that failure (the calendar list falls back to its cache,
    // as after any failure). A longer wait than an hour asked for is cut to an hour, so that a
    // wrong header cannot silence an account for days. Any other failure (the network, a token
    // endpoint or provider that failed without asking for a wait) pauses nothing: the next call
    // asks again.
    static constexpr std::chrono::seconds requestBackOffStart{10};
    static constexpr std::chrono::seconds requestBackOffMaximum{300};
    static constexpr std::chrono::seconds retryAfterMaximum{3600};

    CloudCalendarBackend(RemoteCalendarAccountMetadata account, OAuthProviderConfiguration configuration,
                         std::shared_ptr<OAuthRefreshTokenStoring> tokenStore,
                         std::shared_ptr<OAuthTokenRequesting> tokenClient,
                         std::shared_ptr<RemoteHTTPTransport> transport, std::optional<OAuthTokenSet> tokens,
                         WallClock now, const CloudCalendarEndpoints& endpoints = {});
    ~CloudCalendarBackend() override;

    RemoteCalendarAccountMetadata account() const override { return m_account; }
    QCoro::Task<QList<RemoteCalendarGroup>> calendarGroups() override;
    QCoro::Task<QList<RemoteMeetingOccurrence>> meetings(DateInterval interval,
                                                         std::optional<QSet<QString>> calendarIdentifiers) override;
    // A stream that has ended: account changes reach the calendar sources through the
    // coordinator's own stream.
    QCoro::Task<ChangeStream> changes() override;

    // Whether the account can be read without signing in again: never once it needs
    // reauthentication or is retired; at once when a refresh token is held in memory; else
    // whether the keyring holds one (a keyring that cannot be read counts as no).
    QCoro::Task<bool> hasUsableCredentials();
    // Retires the backend for good: drops the tokens and the calendar cache and cancels a
    // refresh in flight before it can write the keyring. Every later call fails with
    // reauthenticationRequired.
    QCoro::Task<void> invalidate();

    // An access token to send: the current one while it is good for more than the margin,
    // else the result of the one shared refresh.
    QCoro::Task<QString> validAccessToken(bool forceRefresh);

    bool requiresReauthentication() const { return m_requiresReauthentication; }
    bool isInvalidated() const { return m_isInvalidated; }

    struct TokenRefreshOperation;

private:
    QCoro::Task<QString> awaitTokenRefresh(std::shared_ptr<TokenRefreshOperation> operation);
    QCoro::Task<QList<RemoteCalendarGroup>> refreshCalendarGroupCache(QString accessToken);
    QCoro::Task<QList<RemoteCalendarGroup>> fetchCalendarGroups(QString accessToken);
    QCoro::Task<QList<RemoteMeetingOccurrence>>
    fetchMeetings(DateInterval query, std::optional<QSet<QString>> calendarIdentifiers, QString accessToken);
    QList<RemoteCalendarGroup> groupsFallback(std::exception_ptr error);
    std::exception_ptr mapRequestFailure(std::exception_ptr error);
    QCoro::Task<QList<RemoteCalendarGroup>> calendarGroupsAfterFailure(std::exception_ptr error);
    bool cacheIsFresh(std::chrono::seconds maximumAge) const;
    // The failure to repeat while requests are held back; none when a request may go out.
    std::exception_ptr heldBackFailure() const;
    // Starts or lengthens the pause after a failure that asked for one (one that needs a new
    // sign-in has its own rule), and ends it after an answer or any other failure.
    void noteRequestOutcome(const std::exception_ptr& failure);

    RemoteCalendarAccountMetadata m_account;
    OAuthProviderConfiguration m_configuration;
    std::shared_ptr<OAuthRefreshTokenStoring> m_tokenStore;
    std::shared_ptr<OAuthTokenRequesting> m_tokenClient;
    GoogleCalendarClient m_googleClient;
    MicrosoftGraphCalendarClient m_microsoftClient;
    WallClock m_now;
    std::optional<OAuthTokenSet> m_tokens;
    std::shared_ptr<TokenRefreshOperation> m_tokenRefreshOperation;
    bool m_requiresReauthentication = false;
    bool m_isInvalidated = false;
    QList<RemoteCalendarGroup> m_cachedGroups;
    std::optional<Date> m_cachedGroupsFetchedAt;
    std::optional<Date> m_requestsNotBefore;
    std::exception_ptr m_lastRequestFailure;
    int m_consecutiveRequestFailures = 0;
};

} // namespace quorvane
