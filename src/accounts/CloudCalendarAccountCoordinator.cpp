/*
 * Keeps the list of connected cloud calendar accounts and one backend for each. The list is read
 * once from the metadata store and cached in m_loadedAccounts. m_backends holds backends that
 * backends() builds lazily or that a connect builds from sign-in tokens. connect and disconnect
 * hold an async mutex and run one at a time: they invalidate the account's backend, then
 * writeChange saves the refresh token and the metadata, rolling both back through restoreAccounts
 * if either save fails. Only after that do the cached list and the backend map change together,
 * and notifyChange signals every open change stream. Each stream also receives a notice on its own
 * periodic timer.
 */
#include "accounts/CloudCalendarAccountCoordinator.h"

#include "accounts/OAuthError.h"
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "records/Error.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/Text.h"

#include <algorithm>
#include <exception>

namespace quorvane {

namespace {

// Sends a notice on the stream every interval of the continuous clock, the first one interval
// after it starts, until the stream ends.
QCoro::Task<void> sendPeriodicNotices(std::shared_ptr<ContinuousClocking> clock,
                                      ChangeStream::Continuation continuation, CancellationToken cancellation)
{
    // Cancellation is checked both before and after the sleep, so a stream that ends during the
    // wait gets no further notice.
    while (true) {
        if (cancellation.isCancelled())
            co_return;
        // The wake time is the continuous clock's now plus the interval, so notices are one
        // interval apart on that clock, as long as the yield does not block.
        co_await clock->sleep(clock->now() + CloudCalendarAccountCoordinator::periodicChangeInterval, cancellation);
        if (cancellation.isCancelled())
            co_return;
        continuation.yield(ChangeNotice{});
    }
}

// Returns a copy of the first account with this id, or nothing.
std::optional<RemoteCalendarAccountMetadata> findAccount(const QList<RemoteCalendarAccountMetadata>& accounts,
                                                         const QUuid& id)
{
    for (const auto& account : accounts) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

} // namespace

CloudCalendarAccountCoordinator::CloudCalendarAccountCoordinator(
    std::shared_ptr<RemoteCalendarAccountMetadataStoring> metadataStore,
    std::shared_ptr<OAuthRefreshTokenStoring> tokenStore, std::shared_ptr<RemoteOAuthClientIDStore> clientIDStore,
    std::shared_ptr<OAuthTokenRequesting> tokenClient, std::shared_ptr<RemoteHTTPTransport> transport, WallClock now,
    std::shared_ptr<ContinuousClocking> continuousClock, CloudCalendarEndpoints endpoints)
    : m_metadataStore(std::move(metadataStore)), m_tokenStore(std::move(tokenStore)),
      m_clientIDStore(std::move(clientIDStore)), m_tokenClient(std::move(tokenClient)),
      m_transport(std::move(transport)), m_now(std::move(now)), m_continuousClock(std::move(continuousClock)),
      m_endpoints(std::move(endpoints))
{
}

// --- Reading -----------------------------------------------------------------------------------

QCoro::Task<QList<RemoteCalendarAccountMetadata>> CloudCalendarAccountCoordinator::loadAccountList()
{
    if (m_loadedAccounts) {
        // A copy: co_return of a member would move the list out of the coordinator.
        QList<RemoteCalendarAccountMetadata> loaded = *m_loadedAccounts;
        co_return loaded;
    }
    // A failed read is not kept: the next request reads the store again.
    QList<RemoteCalendarAccountMetadata> loaded = co_await m_metadataStore->loadAccounts();
    // Cached only after the read succeeds. A throwing read propagates to the caller and leaves
    // m_loadedAccounts empty.
    m_loadedAccounts = loaded;
    co_return loaded;
}

QCoro::Task<QList<RemoteCalendarAccountMetadata>> CloudCalendarAccountCoordinator::accounts()
{
    co_return co_await loadAccountList();
}

QCoro::Task<std::optional<QString>>
CloudCalendarAccountCoordinator::effectiveClientID(RemoteCalendarAccountMetadata account)
{
    // A bundled identifier for the provider wins; otherwise the account's own trimmed identifier
    // is used; otherwise the store's identifier for the provider. For example, bundled "A" with
    // recorded "A" or none gives "A", while bundled "A" with recorded "B" gives nothing.
    const std::optional<QString> fixed = co_await m_clientIDStore->bundledClientID(account.provider);
    const std::optional<QString> recorded = text::trimmedNonEmpty(account.oauthClientID);
    if (fixed) {
        // An account connected under another client identifier cannot refresh under this one.
        if (!recorded || *recorded == *fixed)
            co_return fixed;
        co_return std::nullopt;
    }
    if (recorded)
        co_return recorded;
    co_return co_await m_clientIDStore->clientID(account.provider);
}

// An account counts as usable when it has an effective client identifier and a stored refresh
// token. If a backend is cached, that backend must also report usable credentials; an account
// without a backend passes on the first two checks alone. Errors from the store reads propagate,
// unlike in backends().
QCoro::Task<QSet<QUuid>> CloudCalendarAccountCoordinator::usableAccountIDs()
{
    const QList<RemoteCalendarAccountMetadata> accounts = co_await loadAccountList();
    QSet<QUuid> usable;
    for (const auto& account : accounts) {
        if (!co_await effectiveClientID(account))
            continue;
        if (!co_await m_tokenStore->refreshToken(refreshTokenAccountKey(account)))
            continue;
        if (const auto backend = m_backends.value(account.id)) {
            if (co_await backend->hasUsableCredentials())
                usable.insert(account.id);
        } else {
            usable.insert(account.id);
        }
    }
    co_return usable;
}

QCoro::Task<std::optional<QString>> CloudCalendarAccountCoordinator::clientID(RemoteCalendarProviderKind provider)
{
    // Errors of the account store reach the caller; any other Error reads as "no identifier".
    try {
        co_return co_await m_clientIDStore->clientID(provider);
    } catch (const RemoteCalendarAccountStoreError&) {
        throw;
    } catch (const Error&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> CloudCalendarAccountCoordinator::setClientID(QString clientID, RemoteCalendarProviderKind provider)
{
    co_await m_clientIDStore->setClientID(clientID, provider);
}

QCoro::Task<OAuthProviderConfiguration>
CloudCalendarAccountCoordinator::configuration(RemoteCalendarProviderKind provider, QString clientID)
{
    // A bundled identifier takes precedence over the one passed in. Each endpoint in m_endpoints,
    // when set, replaces the provider's default. Only Google is given a client secret from the
    // store.
    const QString used = (co_await m_clientIDStore->bundledClientID(provider)).value_or(clientID);
    OAuthProviderConfiguration configuration;
    if (provider == RemoteCalendarProviderKind::microsoft) {
        configuration = OAuthProviderConfiguration::microsoft(used);
        configuration.authorizationEndpoint =
            m_endpoints.microsoftAuthorizationEndpoint.value_or(configuration.authorizationEndpoint);
        configuration.tokenEndpoint = m_endpoints.microsoftTokenEndpoint.value_or(configuration.tokenEndpoint);
    } else {
        configuration = OAuthProviderConfiguration::google(used, co_await m_clientIDStore->clientSecret(provider));
        configuration.authorizationEndpoint =
            m_endpoints.googleAuthorizationEndpoint.value_or(configuration.authorizationEndpoint);
        configuration.tokenEndpoint = m_endpoints.googleTokenEndpoint.value_or(configuration.tokenEndpoint);
    }
    co_return configuration;
}

// --- Backends and changes ----------------------------------------------------------------------

QCoro::Task<std::shared_ptr<CloudCalendarBackend>>
CloudCalendarAccountCoordinator::makeBackend(RemoteCalendarAccountMetadata account, QString clientID,
                                             std::optional<OAuthTokenSet> tokens)
{
    // this-> is needed because the local variable shadows the configuration method.
    OAuthProviderConfiguration configuration = co_await this->configuration(account.provider, clientID);
    co_return std::make_shared<CloudCalendarBackend>(std::move(account), std::move(configuration), m_tokenStore,
                                                     m_tokenClient, m_transport, std::move(tokens), m_now, m_endpoints);
}

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> CloudCalendarAccountCoordinator::backends()
{
    // A list that cannot be read yields no backends instead of an error.
    QList<RemoteCalendarAccountMetadata> accounts;
    try {
        accounts = co_await loadAccountList();
    } catch (...) {
        co_return {};
    }
    QList<std::shared_ptr<RemoteCalendarBackend>> result;
    for (const auto& account : accounts) {
        // A cached backend is reused as it is. One is built only for accounts that do not have one
        // yet.
        std::shared_ptr<CloudCalendarBackend> backend = m_backends.value(account.id);
        if (!backend) {
            std::optional<QString> clientID;
            try {
                clientID = co_await effectiveClientID(account);
            } catch (...) {
                // Preferences that cannot be read leave the account out, like a missing identifier.
            }
            if (!clientID)
                continue;
            // Built without tokens, so the backend reads the stored refresh token when it first
            // needs one.
            backend = co_await makeBackend(account, *clientID, std::nullopt);
            // Another request may have made the account's backend, or a change removed the
            // account, while this one waited; the account keeps a single backend either way.
            if (const auto existing = m_backends.value(account.id))
                backend = existing;
            else if (m_loadedAccounts && findAccount(*m_loadedAccounts, account.id))
                m_backends.insert(account.id, backend);
            else
                continue;
        }
        // An unusable backend stays cached and is asked again next time.
        if (co_await backend->hasUsableCredentials())
            result.append(backend);
    }
    co_return result;
}

QCoro::Task<ChangeStream> CloudCalendarAccountCoordinator::changes()
{
    co_return openChangeStream();
}

ChangeStream CloudCalendarAccountCoordinator::openChangeStream()
{
    // Each stream gets its own ID, registry entry and periodic task. When the stream ends, its
    // termination handler cancels that task and removes the entry.
    auto [stream, continuation] = ChangeStream::make();
    const QUuid streamID = QUuid::createUuid();
    const CancellationToken cancellation;
    m_changeContinuations->insert(streamID, continuation);
    sendPeriodicNotices(m_continuousClock, continuation, cancellation);
    // A weak pointer, so a stream that ends after the coordinator is gone finds the registry
    // expired and does nothing.
    const std::weak_ptr<ChangeContinuations> registry = m_changeContinuations;
    continuation.setOnTermination([registry, streamID, cancellation] {
        cancellation.cancel();
        if (const auto continuations = registry.lock())
            continuations->remove(streamID);
    });
    return std::move(stream);
}

void CloudCalendarAccountCoordinator::notifyChange()
{
    // Iterates over a copy, because a continuation whose stream ends during yield removes itself
    // from the shared registry.
    const ChangeContinuations continuations = *m_changeContinuations;
    for (const auto& continuation : continuations)
        continuation.yield(ChangeNotice{});
}

// --- Changes to the accounts -------------------------------------------------------------------

QCoro::Task<RemoteCalendarAccountMetadata>
CloudCalendarAccountCoordinator::connect(RemoteCalendarProviderKind provider, QString clientID, OAuthTokenSet tokens)
{
    // The guard lives until this coroutine finishes, so connects and disconnects never interleave
    // their reads, writes and publication.
    const AsyncMutex::Guard mutation = co_await acquireAccountMutation();
    co_return co_await connectHoldingMutation(provider, std::move(clientID), std::move(tokens));
}

QCoro::Task<void> CloudCalendarAccountCoordinator::disconnect(QUuid accountID)
{
    const AsyncMutex::Guard mutation = co_await acquireAccountMutation();
    co_await disconnectHoldingMutation(accountID);
}

QCoro::Task<void> CloudCalendarAccountCoordinator::checkConnectRequest(RemoteCalendarProviderKind provider,
                                                                       const QString& clientID,
                                                                       const OAuthTokenSet& tokens)
{
    // Checked in order: a bundled identifier must equal the one given, the refresh token must not
    // be blank, and every required scope must have been granted. The first check that fails
    // throws.
    const std::optional<QString> fixed = co_await m_clientIDStore->bundledClientID(provider);
    if (fixed && *fixed != clientID)
        throw OAuthError::invalidClientID();
    if (!text::trimmedNonEmpty(tokens.refreshToken))
        throw RemoteCalendarCoordinatorError::missingRefreshToken();
    const OAuthProviderConfiguration configuration = co_await this->configuration(provider, clientID);
    const QStringList missing = configuration.missingRequiredScopes(tokens.grantedScopes);
    if (!missing.isEmpty())
        throw OAuthError::missingRequiredScopes(missing);
}

QCoro::Task<RemoteCalendarAccountMetadata>
CloudCalendarAccountCoordinator::fetchAccountRecord(RemoteCalendarProviderKind provider, QString clientID,
                                                    QString accessToken, QList<RemoteCalendarAccountMetadata> accounts)
{
    // Identity comes from the provider's profile call made with the new access token. Google uses
    // the userinfo subject, Microsoft the Graph profile identifier.
    RemoteCalendarAccountMetadata record;
    record.provider = provider;
    record.oauthClientID = clientID;
    if (provider == RemoteCalendarProviderKind::google) {
        const GoogleUserInfo info = co_await m_endpoints.googleClient(m_transport).fetchUserInfo(accessToken);
        record.providerAccountIdentifier = info.subject;
        record.displayName = info.name;
        record.emailAddress = info.email;
    } else {
        const MicrosoftGraphProfile profile =
            co_await m_endpoints.microsoftClient(m_transport).fetchProfile(accessToken);
        record.providerAccountIdentifier = profile.identifier;
        record.displayName = profile.displayName;
        record.emailAddress = profile.emailAddress;
    }
    // The same provider account connected again keeps its identity and first connection date;
    // an account recorded for a tenant is never taken for it.
    for (const auto& existing : accounts) {
        if (existing.provider == provider && existing.providerAccountIdentifier == record.providerAccountIdentifier
            && !existing.tenantIdentifier) {
            record.id = existing.id;
            record.connectedAt = existing.connectedAt;
            co_return record;
        }
    }
    // A provider account seen for the first time gets a fresh ID and the current wall-clock time
    // as its connection date.
    record.id = QUuid::createUuid();
    record.connectedAt = m_now();
    co_return record;
}

QCoro::Task<std::optional<QString>>
CloudCalendarAccountCoordinator::previousClientID(RemoteCalendarAccountMetadata account)
{
    // Any Error gives nothing, which later makes restoreAccounts leave the account without a
    // backend instead of failing the rollback.
    try {
        co_return co_await effectiveClientID(account);
    } catch (const Error&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> CloudCalendarAccountCoordinator::invalidateBackend(const QUuid& accountID)
{
    // The backend stays cached, refusing all work, until the change publishes or is rolled back.
    if (const auto backend = m_backends.value(accountID))
        co_await backend->invalidate();
}

QCoro::Task<RemoteCalendarAccountMetadata>
CloudCalendarAccountCoordinator::connectHoldingMutation(RemoteCalendarProviderKind provider, QString clientID,
                                                        OAuthTokenSet tokens)
{
    // Surrounding whitespace is dropped and a blank identifier is refused; for example "  abc "
    // becomes "abc".
    const std::optional<QString> trimmedClientID = text::trimmedNonEmpty(clientID);
    if (!trimmedClientID)
        throw RemoteCalendarCoordinatorError::missingClientID(provider);
    co_await checkConnectRequest(provider, *trimmedClientID, tokens);
    // checkConnectRequest has already thrown for a blank refresh token, so this optional has a
    // value here.
    const QString refreshToken = *text::trimmedNonEmpty(tokens.refreshToken);

    const QList<RemoteCalendarAccountMetadata> accounts = co_await loadAccountList();
    const RemoteCalendarAccountMetadata account =
        co_await fetchAccountRecord(provider, *trimmedClientID, tokens.accessToken, accounts);

    PreviousState previous;
    // loadAccountList has just filled the cache; value_or falls back to the list that was read.
    previous.accounts = m_loadedAccounts.value_or(accounts);
    previous.record = findAccount(previous.accounts, account.id);
    QList<RemoteCalendarAccountMetadata> updated = previous.accounts;
    // A reconnected account replaces its entry in place; a new one is appended at the end.
    const auto slot = std::find_if(updated.begin(), updated.end(),
                                   [&](const RemoteCalendarAccountMetadata& entry) { return entry.id == account.id; });
    if (slot != updated.end())
        *slot = account;
    else
        updated.append(account);

    // Only an existing account has a token and client identifier to restore. For a new account the
    // rollback deletes the token key instead.
    if (previous.record) {
        previous.refreshToken = co_await m_tokenStore->refreshToken(refreshTokenAccountKey(account));
        previous.clientID = co_await previousClientID(*previous.record);
    }
    // Invalidated before the write, so the old backend refuses work while the token and metadata
    // change underneath it.
    co_await invalidateBackend(account.id);
    // When this throws, the rollback has already run, and the backend built below is never made.
    co_await writeChange(account, refreshToken, updated, previous);

    // The backend starts from the tokens of the sign-in, so its first request needs no refresh.
    const std::shared_ptr<CloudCalendarBackend> backend = co_await makeBackend(account, *trimmedClientID, tokens);
    try {
        // Stores the identifier as the provider's default for the next connection.
        co_await m_clientIDStore->setClientID(*trimmedClientID, provider);
    } catch (const Error&) {
        // The account is connected and records its own client identifier; only the sign-in
        // sheet's suggestion for the next connection is lost.
    }
    // Published in one step, so no read sees the new list without the new backend.
    m_loadedAccounts = updated;
    m_backends.insert(account.id, backend);
    notifyChange();
    co_return account;
}

QCoro::Task<void> CloudCalendarAccountCoordinator::disconnectHoldingMutation(QUuid accountID)
{
    PreviousState previous;
    previous.accounts = co_await loadAccountList();
    previous.record = findAccount(previous.accounts, accountID);
    // An unknown ID throws before anything is read from or written to the token store.
    if (!previous.record)
        throw RemoteCalendarCoordinatorError::accountNotFound();
    const RemoteCalendarAccountMetadata account = *previous.record;
    QList<RemoteCalendarAccountMetadata> updated = previous.accounts;
    updated.removeIf([&](const RemoteCalendarAccountMetadata& entry) { return entry.id == accountID; });

    previous.refreshToken = co_await m_tokenStore->refreshToken(refreshTokenAccountKey(account));
    previous.clientID = co_await previousClientID(account);
    co_await invalidateBackend(accountID);
    // A missing refresh token tells writeChange to delete the key.
    co_await writeChange(account, std::nullopt, updated, previous);

    m_loadedAccounts = updated;
    // The backend is dropped together with the list entry, in one step with no await between them.
    m_backends.remove(accountID);
    notifyChange();

    // Google can be told to forget the token; Microsoft's identity platform has no such call.
    // The account is gone either way, so a failed revocation changes nothing.
    if (account.provider == RemoteCalendarProviderKind::google && previous.refreshToken) {
        try {
            co_await m_tokenClient->revoke(*previous.refreshToken);
        } catch (...) {
        }
    }
}

// Saves or deletes the refresh token first, then the whole account list. If either step fails, the
// previous state is restored and the original error is rethrown.
QCoro::Task<void> CloudCalendarAccountCoordinator::writeChange(RemoteCalendarAccountMetadata account,
                                                               std::optional<QString> refreshToken,
                                                               QList<RemoteCalendarAccountMetadata> updatedAccounts,
                                                               PreviousState previous)
{
    const QString key = refreshTokenAccountKey(account);
    // The error is kept outside the handler because co_await is not allowed inside a catch block.
    std::exception_ptr failure;
    try {
        if (refreshToken)
            co_await m_tokenStore->saveRefreshToken(*refreshToken, key);
        else
            co_await m_tokenStore->deleteRefreshToken(key);
        co_await m_metadataStore->saveAccounts(updatedAccounts);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A failed rollback throws its own error in place of the write's.
    co_await restoreAccounts(account, std::move(previous));
    std::rethrow_exception(failure);
}

// Writes the old account list back first, then the old token, or deletes the token when there was
// none before. If the restore succeeds, the cached list and backend return to their previous
// state; if it fails, the key is deleted, the account is published without a backend, and the
// restore's error is rethrown.
QCoro::Task<void> CloudCalendarAccountCoordinator::restoreAccounts(RemoteCalendarAccountMetadata account,
                                                                   PreviousState previous)
{
    const QString key = refreshTokenAccountKey(account);
    std::exception_ptr failure;
    try {
        co_await m_metadataStore->saveAccounts(previous.accounts);
        if (previous.refreshToken)
            co_await m_tokenStore->saveRefreshToken(*previous.refreshToken, key);
        else
            co_await m_tokenStore->deleteRefreshToken(key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing is known about the keyring item any more: removing it leaves the account
        // asking to be connected again rather than refreshing with a token of the failed change.
        try {
            co_await m_tokenStore->deleteRefreshToken(key);
        } catch (...) {
        }
        // Published without a backend for the account, so nothing uses credentials left by a
        // half-finished restore.
        m_loadedAccounts = previous.accounts;
        m_backends.remove(account.id);
        notifyChange();
        std::rethrow_exception(failure);
    }
    std::shared_ptr<CloudCalendarBackend> backend;
    // A backend comes back only when the account existed before and had both a client identifier
    // and a refresh token. After a failed first connect, previous.record is empty and the entry is
    // removed.
    if (previous.record && previous.clientID && previous.refreshToken) {
        // Without tokens: it reads the restored refresh token when it first needs one.
        backend = co_await makeBackend(*previous.record, *previous.clientID, std::nullopt);
    }
    m_loadedAccounts = previous.accounts;
    if (backend)
        m_backends.insert(account.id, backend);
    else
        m_backends.remove(account.id);
    // Streams are told even though the list may match the one they saw before, because the backend
    // for the account has changed.
    notifyChange();
}

} // namespace quorvane
