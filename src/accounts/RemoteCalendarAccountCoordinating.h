#pragma once

#include "accounts/OAuthProviderConfiguration.h"
#include "accounts/OAuthTokenSet.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarBackendProviding.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The connected calendar accounts as the application model and the settings windows reach them.
// It also hands the usable accounts' backends to the calendar sources. Changes to the accounts
// (connect, disconnect) run one at a time; reads may run while a change waits.
class RemoteCalendarAccountCoordinating : public RemoteCalendarBackendProviding {
public:
    // The connected accounts. Fails when the stored account list cannot be read.
    virtual QCoro::Task<QList<RemoteCalendarAccountMetadata>> accounts() = 0;

    // The accounts that can be used now: an effective client identifier, a stored refresh token
    // and credentials not known to be invalid. Fails when the account list or the keyring cannot
    // be read.
    virtual QCoro::Task<QSet<QUuid>> usableAccountIDs() = 0;

    // The provider's OAuth client identifier: the one fixed in the information file, else the
    // one the user entered, else nothing. Fails only while another program holds the
    // preferences locked and the user's has not been read (RemoteCalendarAccountStoreError).
    virtual QCoro::Task<std::optional<QString>> clientID(RemoteCalendarProviderKind provider) = 0;

    // The provider's sign-in configuration; a fixed client identifier takes the place of the
    // given one, and Google's carries the configured client secret. Never fails.
    virtual QCoro::Task<OAuthProviderConfiguration> configuration(RemoteCalendarProviderKind provider,
                                                                  QString clientID) = 0;

    // Records the user's client identifier for the provider (an empty text removes it). Fails
    // only when the preference cannot be written.
    virtual QCoro::Task<void> setClientID(QString clientID, RemoteCalendarProviderKind provider) = 0;

    // Adds the signed-in account, or replaces the one for the same provider account, stores its
    // refresh token and the account list and announces the change; undoes its own partial
    // changes before it fails.
    virtual QCoro::Task<RemoteCalendarAccountMetadata> connect(RemoteCalendarProviderKind provider, QString clientID,
                                                               OAuthTokenSet tokens) = 0;

    // Removes the account, its backend and its refresh token and announces the change. Fails
    // with RemoteCalendarCoordinatorError::accountNotFound or with an error of the stores.
    virtual QCoro::Task<void> disconnect(QUuid accountID) = 0;

protected:
    RemoteCalendarAccountCoordinating() = default;
    RemoteCalendarAccountCoordinating(const RemoteCalendarAccountCoordinating&) = default;
    RemoteCalendarAccountCoordinating& operator=(const RemoteCalendarAccountCoordinating&) = default;
};

} // namespace quorvane
