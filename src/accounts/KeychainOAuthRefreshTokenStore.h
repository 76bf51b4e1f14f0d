#pragma once

#include "accounts/OAuthRefreshTokenStoring.h"
#include "platform/OAuthKeychainItemAccessing.h"
#include "records/AsyncMutex.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quorvane {

// Refresh tokens as keyring items: one generic-password item per account key under one
// service, holding the token's UTF-8 bytes. An item of the same service and key that lies in
// the older keyring is moved into the current one on its first read, and removed by a save or
// a delete. Keeps no cache. Operations run one at a time in the order asked for, so two
// operations on one key never interleave although each waits for the keyring.
class KeychainOAuthRefreshTokenStore final : public OAuthRefreshTokenStoring {
public:
    static QString defaultService() { return QStringLiteral("com.zentrel.Quorvane.calendar-oauth"); }

    KeychainOAuthRefreshTokenStore(QString service, std::shared_ptr<OAuthKeychainItemAccessing> keychain);

    const QString& service() const { return m_service; }

    QCoro::Task<std::optional<QString>> refreshToken(QString account) override;
    QCoro::Task<void> saveRefreshToken(QString token, QString account) override;
    QCoro::Task<void> deleteRefreshToken(QString account) override;

private:
    QCoro::Task<std::optional<QString>> readToken(QString account);
    QCoro::Task<void> upsertRefreshTokenData(QByteArray data, QString account);
    QCoro::Task<void> deleteLegacyItem(QString account);
    OAuthKeychainQuery query(const QString& account, bool legacy) const;

    QString m_service;
    std::shared_ptr<OAuthKeychainItemAccessing> m_keychain;
    AsyncMutex m_queue;
};

} // namespace quorvane
