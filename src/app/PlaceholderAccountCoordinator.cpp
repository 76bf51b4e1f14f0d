/*
 * Answers every account query with nothing: no backends, accounts, usable IDs or client ID, and
 * setting a client ID has no effect. Change notifications come from an empty static backend
 * provider held as a member. Connecting and disconnecting always throw coordinator errors, so
 * callers must treat both as failing.
 */
#include "app/PlaceholderAccountCoordinator.h"

#include "records/RemoteCalendarCoordinatorError.h"

namespace quorvane {

QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> PlaceholderAccountCoordinator::backends()
{
    co_return QList<std::shared_ptr<RemoteCalendarBackend>> {};
}

QCoro::Task<ChangeStream> PlaceholderAccountCoordinator::changes()
{
    // The stream comes from the empty provider, so subscribers still get one, with no backends
    // behind it.
    co_return co_await m_noBackends.changes();
}

QCoro::Task<QList<RemoteCalendarAccountMetadata>> PlaceholderAccountCoordinator::accounts()
{
    co_return QList<RemoteCalendarAccountMetadata> {};
}

QCoro::Task<QSet<QUuid>> PlaceholderAccountCoordinator::usableAccountIDs()
{
    co_return QSet<QUuid> {};
}

QCoro::Task<std::optional<QString>> PlaceholderAccountCoordinator::clientID(RemoteCalendarProviderKind)
{
    co_return std::nullopt;
}

QCoro::Task<OAuthProviderConfiguration> PlaceholderAccountCoordinator::configuration(RemoteCalendarProviderKind provider,
                                                                                     QString clientID)
{
    // Any provider other than google gets the Microsoft configuration.
    if (provider == RemoteCalendarProviderKind::google)
        co_return OAuthProviderConfiguration::google(std::move(clientID), std::nullopt);
    co_return OAuthProviderConfiguration::microsoft(std::move(clientID));
}

QCoro::Task<void> PlaceholderAccountCoordinator::setClientID(QString, RemoteCalendarProviderKind)
{
    co_return;
}

QCoro::Task<RemoteCalendarAccountMetadata> PlaceholderAccountCoordinator::connect(RemoteCalendarProviderKind provider,
                                                                                   QString, OAuthTokenSet)
{
    // Thrown before the co_return, so awaiting the task always raises this error for the given
    // provider.
    throw RemoteCalendarCoordinatorError::missingClientID(provider);
    co_return RemoteCalendarAccountMetadata {};
}

QCoro::Task<void> PlaceholderAccountCoordinator::disconnect(QUuid)
{
    throw RemoteCalendarCoordinatorError::accountNotFound();
    co_return;
}

} // namespace quorvane
