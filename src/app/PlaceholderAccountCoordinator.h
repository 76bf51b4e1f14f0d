#pragma once

#include "accounts/RemoteCalendarAccountCoordinating.h"
#include "records/StaticRemoteCalendarBackendProvider.h"

namespace quorvane {

// Stands in for the account coordinator until connected accounts are built: no account is
// connected, none can be, and the calendar sources get no account backends.
class PlaceholderAccountCoordinator final : public RemoteCalendarAccountCoordinating {
public:
    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> backends() override;
    QCoro::Task<ChangeStream> changes() override;

    QCoro::Task<QList<RemoteCalendarAccountMetadata>> accounts() override;
    QCoro::Task<QSet<QUuid>> usableAccountIDs() override;
    QCoro::Task<std::optional<QString>> clientID(RemoteCalendarProviderKind provider) override;
    QCoro::Task<OAuthProviderConfiguration> configuration(RemoteCalendarProviderKind provider, QString clientID) override;
    QCoro::Task<void> setClientID(QString clientID, RemoteCalendarProviderKind provider) override;
    QCoro::Task<RemoteCalendarAccountMetadata> connect(RemoteCalendarProviderKind provider, QString clientID,
                                                        OAuthTokenSet tokens) override;
    QCoro::Task<void> disconnect(QUuid accountID) override;

private:
    StaticRemoteCalendarBackendProvider m_noBackends;
};

} // namespace quorvane
