#pragma once

#include "accounts/CloudCalendarBackend.h"
#include "accounts/CloudCalendarEndpoints.h"
#include "accounts/OAuthRefreshTokenStoring.h"
#include "accounts/OAuthTokenRequesting.h"
#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "accounts/RemoteCalendarAccountMetadataStoring.h"
#include "accounts/RemoteOAuthClientIDStore.h"
#include "platform/ContinuousClocking.h"
#include "providers/RemoteHTTPTransport.h"
#include "records/AsyncMutex.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// Owns the connected Google and Outlook accounts while the program runs: the account list (read
// once), one calendar backend per account (made when first asked for) and the open change
// streams. Connect and disconnect take a first-in-first-out lock and hold it from their first
// step to their last, so changes to the accounts never interleave and run in the order they
// were asked for; reads run meanwhile and see the list of before the change until it is
// published. A change whose keyring or list write fails is undone (list, refresh token,
// backend) before it reports the failure.
//
// Runs on the main thread; every wait (keyring, preferences, network) lets other calls run.
class CloudCalendarAccountCoordinator final : public RemoteCalendarAccountCoordinating {
public:
    using WallClock = std::function<Date()>;

    // Every open change stream also carries a notice this long after it was opened and again
    // after each further such time, measured on a clock that counts sleep.
    static constexpr std::chrono::seconds periodicChangeInterval{300};

    CloudCalendarAccountCoordinator(std::shared_ptr<RemoteCalendarAccountMetadataStoring> metadataStore,
                                    std::shared_ptr<OAuthRefreshTokenStoring> tokenStore,
                                    std::shared_ptr<RemoteOAuthClientIDStore> clientIDStore,
                                    std::shared_ptr<OAuthTokenRequesting> tokenClient,
                                    std::shared_ptr<RemoteHTTPTransport> transport, WallClock now,
                                    std::shared_ptr<ContinuousClocking> continuousClock,
                                    CloudCalendarEndpoints endpoints = {});

    QCoro::Task<QList<RemoteCalendarAccountMetadata>> accounts() override;
    QCoro::Task<QSet<QUuid>> usableAccountIDs() override;
    // Preferences that cannot be read give no identifier; one that another program's lock keeps
    // from being read fails with RemoteCalendarAccountStoreError::preferencesBusy, as it is not
    // known yet.
    QCoro::Task<std::optional<QString>> clientID(RemoteCalendarProviderKind provider) override;
    QCoro::Task<OAuthProviderConfiguration> configuration(RemoteCalendarProviderKind provider,
                                                          QString clientID) override;
    QCoro::Task<void> setClientID(QString clientID, RemoteCalendarProviderKind provider) override;
    QCoro::Task<RemoteCalendarAccountMetadata> connect(RemoteCalendarProviderKind provider, QString clientID,
                                                       OAuthTokenSet tokens) override;
    QCoro::Task<void> disconnect(QUuid accountID) override;
    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() override;
    QCoro::Task<ChangeStream> changes() override;

    // A new backend for the account, signing in with the configuration of `clientID` (a fixed
    // identifier wins) and starting from `tokens` when given.
    QCoro::Task<std::shared_ptr<CloudCalendarBackend>>
    makeBackend(RemoteCalendarAccountMetadata account, QString clientID, std::optional<OAuthTokenSet> tokens);

    // The client identifier the account's tokens are refreshed under: the fixed one, unless the
    // account was connected under another (then none); without a fixed one the account's own,
    // else the user's. Throws PreferenceReadError when the user's cannot be read.
    QCoro::Task<std::optional<QString>> effectiveClientID(RemoteCalendarAccountMetadata account);

    // Sends one notice to every open change stream.
    void notifyChange();

    // Waits for the account-change lock, oldest waiter first; the lock is released when the
    // guard goes, and passes straight to the next waiter so that no newcomer overtakes it.
    [[nodiscard]] AsyncMutex::LockAwaiter acquireAccountMutation() { return m_accountMutation.lock(); }
    // Whether a connect or disconnect holds the lock.
    bool accountMutationIsActive() const { return m_accountMutation.isLocked(); }

    // The cached backend of an account, for tests and diagnostics.
    std::shared_ptr<CloudCalendarBackend> cachedBackend(const QUuid& accountID) const
    {
        return m_backends.value(accountID);
    }
    qsizetype openChangeStreamCount() const { return m_changeContinuations->size(); }

private:
    struct PreviousState {
        QList<RemoteCalendarAccountMetadata> accounts;
        std::optional<RemoteCalendarAccountMetadata> record;
        std::optional<QString> clientID;
        std::optional<QString> refreshToken;
    };

    QCoro::Task<QList<RemoteCalendarAccountMetadata>> loadAccountList();
    QCoro::Task<RemoteCalendarAccountMetadata> connectHoldingMutation(RemoteCalendarProviderKind provider,
                                                                      QString clientID, OAuthTokenSet tokens);
    QCoro::Task<void> disconnectHoldingMutation(QUuid accountID);
    QCoro::Task<void> checkConnectRequest(RemoteCalendarProviderKind provider, const QString& clientID,
                                          const OAuthTokenSet& tokens);
    QCoro::Task<RemoteCalendarAccountMetadata> fetchAccountRecord(RemoteCalendarProviderKind provider, QString clientID,
                                                                  QString accessToken,
                                                                  QList<RemoteCalendarAccountMetadata> accounts);
    // The account's effective client identifier, or none when the preferences cannot be read:
    // only a rollback uses it, and without it the rollback leaves the account without a backend.
    QCoro::Task<std::optional<QString>> previousClientID(RemoteCalendarAccountMetadata account);
    // Writes the change's keyring and list steps; on a failure rolls back and throws the write's
    // error, or the rollback's when that fails too.
    QCoro::Task<void> writeChange(RemoteCalendarAccountMetadata account, std::optional<QString> refreshToken,
                                  QList<RemoteCalendarAccountMetadata> updatedAccounts, PreviousState previous);
    QCoro::Task<void> restoreAccounts(RemoteCalendarAccountMetadata account, PreviousState previous);
    QCoro::Task<void> invalidateBackend(const QUuid& accountID);
    ChangeStream openChangeStream();

    using ChangeContinuations = QHash<QUuid, ChangeStream::Continuation>;

    std::shared_ptr<RemoteCalendarAccountMetadataStoring> m_metadataStore;
    std::shared_ptr<OAuthRefreshTokenStoring> m_tokenStore;
    std::shared_ptr<RemoteOAuthClientIDStore> m_clientIDStore;
    std::shared_ptr<OAuthTokenRequesting> m_tokenClient;
    std::shared_ptr<RemoteHTTPTransport> m_transport;
    WallClock m_now;
    std::shared_ptr<ContinuousClocking> m_continuousClock;
    CloudCalendarEndpoints m_endpoints;
    std::optional<QList<RemoteCalendarAccountMetadata>> m_loadedAccounts;
    QHash<QUuid, std::shared_ptr<CloudCalendarBackend>> m_backends;
    // Shared with the streams' termination handlers, which may outlive a change of it.
    std::shared_ptr<ChangeContinuations> m_changeContinuations = std::make_shared<ChangeContinuations>();
    AsyncMutex m_accountMutation;
};

} // namespace quorvane
