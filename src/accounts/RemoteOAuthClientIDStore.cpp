/*
 * Resolves each provider's OAuth client identifier and Google's client secret from two sources:
 * the information file's text entries, fixed for the store's life, and a preference the user sets.
 * clientID() takes the fixed value first and only then reads the preference through
 * userClientID(), which caches each readable answer in m_lastKnownUserClientID. setClientID()
 * writes or removes the preference and caches the same value, so a later read made while the
 * preferences are locked can fall back on it.
 */
#include "accounts/RemoteOAuthClientIDStore.h"

#include "accounts/RemoteCalendarAccountStoreError.h"

#include "records/Text.h"

namespace quorvane {

QString RemoteOAuthClientIDStore::clientIDInfoKey(RemoteCalendarProviderKind provider)
{
    // Any provider other than Google is treated as Microsoft.
    return provider == RemoteCalendarProviderKind::google ? googleClientIDInfoKey() : microsoftClientIDInfoKey();
}

QString RemoteOAuthClientIDStore::overrideKey(RemoteCalendarProviderKind provider)
{
    return QStringLiteral("Vigilet.oauthClientID.") + rawValue(provider);
}

QHash<QString, QString> RemoteOAuthClientIDStore::textEntries(const QVariantMap& information)
{
    QHash<QString, QString> entries;
    for (auto entry = information.constBegin(); entry != information.constEnd(); ++entry) {
        // Only entries whose variant holds a string are kept. A number under a client-identifier
        // key is not converted; it counts as absent.
        if (entry->typeId() == QMetaType::QString)
            entries.insert(entry.key(), entry->toString());
    }
    return entries;
}

RemoteOAuthClientIDStore::RemoteOAuthClientIDStore(PreferenceStoring& defaults, QHash<QString, QString> bundleInfo)
    : m_defaults(defaults), m_bundleInfo(std::move(bundleInfo))
{
}

std::optional<QString> RemoteOAuthClientIDStore::fixedClientID(RemoteCalendarProviderKind provider) const
{
    const auto found = m_bundleInfo.constFind(clientIDInfoKey(provider));
    if (found == m_bundleInfo.constEnd())
        return std::nullopt;
    // An entry that is present but blank counts as no fixed identifier, so the user's preference
    // is consulted instead.
    return text::trimmedNonEmpty(*found);
}

QCoro::Task<std::optional<QString>> RemoteOAuthClientIDStore::clientID(RemoteCalendarProviderKind provider)
{
    // While a fixed identifier exists the preference is never read, so neither a lock nor
    // unreadable preferences can make this fail.
    if (std::optional<QString> fixed = fixedClientID(provider))
        co_return fixed;
    co_return userClientID(provider);
}

std::optional<QString> RemoteOAuthClientIDStore::userClientID(RemoteCalendarProviderKind provider)
{
    const PreferenceValue stored = m_defaults.value(overrideKey(provider));
    // A lock tells nothing new: what was read or written last still stands, as nothing but this
    // program writes it. What was never read stays unknown, which is not the same as none.
    if (stored.isBusy()) {
        const auto known = m_lastKnownUserClientID.find(provider);
        if (known == m_lastKnownUserClientID.end())
            throw RemoteCalendarAccountStoreError::preferencesBusy();
        // The cached value may itself be empty, meaning the user's identifier was last known to be
        // unset.
        return known->second;
    }
    if (stored.isUnreadable())
        throw PreferenceReadError();
    std::optional<QString> read = text::trimmedNonEmpty(stored.text());
    // Cached after every readable answer, an empty one included, so a later lock returns this
    // instead of throwing.
    m_lastKnownUserClientID[provider] = read;
    return read;
}

QCoro::Task<std::optional<QString>> RemoteOAuthClientIDStore::bundledClientID(RemoteCalendarProviderKind provider)
{
    co_return fixedClientID(provider);
}

QCoro::Task<std::optional<QString>> RemoteOAuthClientIDStore::clientSecret(RemoteCalendarProviderKind provider)
{
    if (provider != RemoteCalendarProviderKind::google)
        co_return std::nullopt;
    const auto found = m_bundleInfo.constFind(googleClientSecretInfoKey());
    if (found == m_bundleInfo.constEnd())
        co_return std::nullopt;
    co_return text::trimmedNonEmpty(*found);
}

QCoro::Task<void> RemoteOAuthClientIDStore::setClientID(QString value, RemoteCalendarProviderKind provider)
{
    const QString key = overrideKey(provider);
    // With a fixed identifier the given value is ignored and any leftover user entry is removed.
    if (fixedClientID(provider)) {
        m_defaults.remove(key);
        m_lastKnownUserClientID[provider] = std::nullopt;
        co_return;
    }
    const std::optional<QString> trimmed = text::trimmedNonEmpty(value);
    if (trimmed)
        m_defaults.setString(key, *trimmed);
    else
        m_defaults.remove(key);
    // The cache changes only after the preference call returns, so a thrown write error leaves the
    // cached value as it was.
    m_lastKnownUserClientID[provider] = trimmed;
}

} // namespace quorvane
