#pragma once

#include "records/RemoteCalendarAccountMetadata.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The keyring key of an account's refresh token: the provider's raw value, ":" and the
// account's UUID in lower case ("google:0f0f0f0f-...").
QString refreshTokenAccountKey(const RemoteCalendarAccountMetadata& account);
QString refreshTokenAccountKey(RemoteCalendarProviderKind provider, const QUuid& id);

// Where refresh tokens are kept: the keyring, never the preferences or a file of the program's
// own. Keys are opaque to the store. Every failure is OAuthError::keychain with a status.
class OAuthRefreshTokenStoring {
public:
    virtual ~OAuthRefreshTokenStoring() = default;

    // The token, or nothing when the account has none (it needs signing in again). A failure
    // means the keyring could not be read, which says nothing about the token.
    virtual QCoro::Task<std::optional<QString>> refreshToken(QString account) = 0;
    // Afterwards the keyring holds exactly this token for the key.
    virtual QCoro::Task<void> saveRefreshToken(QString token, QString account) = 0;
    // Afterwards the keyring holds no token for the key; an absent one is no error.
    virtual QCoro::Task<void> deleteRefreshToken(QString account) = 0;
};

} // namespace quorvane
