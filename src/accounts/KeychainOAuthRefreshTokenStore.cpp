/*
 * Stores and fetches OAuth refresh tokens through an injected keychain accessor, turning every
 * status other than success or item-not-found into OAuthError::keychain. Each public method first
 * takes m_queue's lock and only then calls the private helpers, which take no lock of their own. A
 * read looks in the current keyring first and falls back to the legacy one; a legacy hit is copied
 * forward with upsertRefreshTokenData and then removed. A save writes the current item before
 * removing any legacy one.
 */
#include "accounts/KeychainOAuthRefreshTokenStore.h"

#include "accounts/OAuthError.h"

#include <QStringDecoder>

namespace quorvane {

namespace Status = OAuthKeychainStatus;

namespace {

// For a removal, a missing item counts the same as a deleted one, so deleting an absent token is
// not an error.
bool isSuccessOrNotFound(int status)
{
    return status == Status::success || status == Status::itemNotFound;
}

// The token text of an item's bytes; bytes that are not UTF-8 are a decode failure.
QString decodeToken(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        throw OAuthError::keychain(Status::decodeFailure);
    return text;
}

// The data of a successful read; a success without data counts as undecodable.
QByteArray foundData(const OAuthKeychainReadResult& result)
{
    if (!result.data)
        throw OAuthError::keychain(Status::decodeFailure);
    return *result.data;
}

} // namespace

QString refreshTokenAccountKey(RemoteCalendarProviderKind provider, const QUuid& id)
{
    // The key is the provider's raw value, a colon, then the braceless UUID in lower case, so the
    // same account always maps to the same item text.
    return rawValue(provider) + QLatin1Char(':') + id.toString(QUuid::WithoutBraces).toLower();
}

QString refreshTokenAccountKey(const RemoteCalendarAccountMetadata& account)
{
    return refreshTokenAccountKey(account.provider, account.id);
}

KeychainOAuthRefreshTokenStore::KeychainOAuthRefreshTokenStore(QString service,
                                                               std::shared_ptr<OAuthKeychainItemAccessing> keychain)
    : m_service(std::move(service)), m_keychain(std::move(keychain))
{
}

OAuthKeychainQuery KeychainOAuthRefreshTokenStore::query(const QString& account, bool legacy) const
{
    return OAuthKeychainQuery{m_service, account, legacy};
}

QCoro::Task<std::optional<QString>> KeychainOAuthRefreshTokenStore::refreshToken(QString account)
{
    // The guard stays held until co_return, so a legacy migration inside readToken cannot
    // interleave with a concurrent save or delete.
    const AsyncMutex::Guard turn = co_await m_queue.lock();
    co_return co_await readToken(account);
}

QCoro::Task<void> KeychainOAuthRefreshTokenStore::saveRefreshToken(QString token, QString account)
{
    const AsyncMutex::Guard turn = co_await m_queue.lock();
    // The upsert runs first: if it throws, the legacy item is kept and no copy of the token is
    // lost.
    co_await upsertRefreshTokenData(token.toUtf8(), account);
    co_await deleteLegacyItem(account);
}

QCoro::Task<void> KeychainOAuthRefreshTokenStore::deleteRefreshToken(QString account)
{
    const AsyncMutex::Guard turn = co_await m_queue.lock();
    // Both deletes always run; the first failure is the one reported.
    const int current = co_await m_keychain->remove(query(account, false));
    const int legacy = co_await m_keychain->remove(query(account, true));
    // The current item's failure is checked first, so it is the one reported when both removals
    // fail.
    if (!isSuccessOrNotFound(current))
        throw OAuthError::keychain(current);
    if (!isSuccessOrNotFound(legacy))
        throw OAuthError::keychain(legacy);
}

QCoro::Task<std::optional<QString>> KeychainOAuthRefreshTokenStore::readToken(QString account)
{
    const OAuthKeychainReadResult current = co_await m_keychain->copyMatching(query(account, false));
    // The legacy item is removed before decoding, so undecodable current data still throws after
    // the legacy copy is gone.
    if (current.status == Status::success) {
        const QByteArray data = foundData(current);
        co_await deleteLegacyItem(account);
        co_return decodeToken(data);
    }
    if (current.status != Status::itemNotFound)
        throw OAuthError::keychain(current.status);

    const OAuthKeychainReadResult legacy = co_await m_keychain->copyMatching(query(account, true));
    if (legacy.status == Status::itemNotFound)
        co_return std::nullopt;
    if (legacy.status != Status::success)
        throw OAuthError::keychain(legacy.status);
    // An undecodable legacy item is left where it is.
    const QByteArray data = foundData(legacy);
    QString token = decodeToken(data);
    // The original bytes are written rather than the re-encoded token, so the current item holds
    // exactly what the legacy item held.
    co_await upsertRefreshTokenData(data, account);
    co_await deleteLegacyItem(account);
    co_return token;
}

QCoro::Task<void> KeychainOAuthRefreshTokenStore::upsertRefreshTokenData(QByteArray data, QString account)
{
    // Update comes first and add only on itemNotFound, so saving twice replaces the item instead
    // of failing on a duplicate.
    const int updated = co_await m_keychain->update(query(account, false), data);
    if (updated == Status::success)
        co_return;
    if (updated != Status::itemNotFound)
        throw OAuthError::keychain(updated);
    const int added = co_await m_keychain->add(query(account, false), data);
    if (added != Status::success)
        throw OAuthError::keychain(added);
}

QCoro::Task<void> KeychainOAuthRefreshTokenStore::deleteLegacyItem(QString account)
{
    const int status = co_await m_keychain->remove(query(account, true));
    if (!isSuccessOrNotFound(status))
        throw OAuthError::keychain(status);
}

} // namespace quorvane
