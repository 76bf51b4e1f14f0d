#include "accounts/PreferenceRemoteCalendarAccountStore.h"

#include "accounts/RemoteCalendarAccountStoreError.h"
#include "records/Json.h"
#include "records/Text.h"
#include "records/VersionedDefaults.h"

#include <QSet>

#include <algorithm>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

struct Envelope {
    qint64 schemaVersion = 0;
    QList<RemoteCalendarAccountMetadata> accounts;

    static Envelope fromJson(const QJsonValue& value, const QString& path = {})
    {
        const json::ObjectReader reader(value, path);
        return Envelope{reader.required<qint64>("schemaVersion"_L1),
                        reader.required<QList<RemoteCalendarAccountMetadata>>("accounts"_L1)};
    }

    QJsonObject toJson() const
    {
        return json::ObjectWriter().set("schemaVersion"_L1, schemaVersion).set("accounts"_L1, accounts).object();
    }
};

// The identity of an account at its provider, for finding the same account twice. Texts are
// compared as stored (no trimming, no case folding); an absent tenant differs from every
// present one, the empty text included.
QString providerAccountKey(const RemoteCalendarAccountMetadata& account)
{
    QString key = rawValue(account.provider) + u'\n' + text::canonical(account.providerAccountIdentifier) + u'\n';
    if (account.tenantIdentifier)
        key += u'+' + text::canonical(*account.tenantIdentifier);
    return key;
}

QString uppercaseIdentifier(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The stored bytes, or nothing when nothing is stored.
std::optional<QByteArray> storedBytes(const PreferenceStoring& defaults, const QString& key)
{
    const QVariant stored = defaults.value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() != QMetaType::QByteArray)
        throw RemoteCalendarAccountStoreError::invalidStoredType();
    return stored.toByteArray();
}

} // namespace

PreferenceRemoteCalendarAccountStore::PreferenceRemoteCalendarAccountStore(PreferenceStoring& defaults, QString key)
    : m_defaults(defaults), m_key(std::move(key))
{
}

QCoro::Task<QList<RemoteCalendarAccountMetadata>> PreferenceRemoteCalendarAccountStore::loadAccounts()
{
    co_return load();
}

QCoro::Task<void> PreferenceRemoteCalendarAccountStore::saveAccounts(QList<RemoteCalendarAccountMetadata> accounts)
{
    save(std::move(accounts));
    co_return;
}

QList<RemoteCalendarAccountMetadata> PreferenceRemoteCalendarAccountStore::load() const
{
    const std::optional<QByteArray> bytes = storedBytes(m_defaults, m_key);
    if (!bytes)
        return {};

    QJsonValue document;
    qint64 version = 0;
    try {
        document = json::parse(*bytes);
        version = VersionedDefaults::Header::fromJson(document).schemaVersion;
    } catch (const JsonDecodingError&) {
        throw RemoteCalendarAccountStoreError::malformedEnvelope();
    }
    if (version != schemaVersion)
        throw RemoteCalendarAccountStoreError::unsupportedSchemaVersion(version);

    QList<RemoteCalendarAccountMetadata> accounts;
    try {
        accounts = Envelope::fromJson(document).accounts;
    } catch (const JsonDecodingError&) {
        throw RemoteCalendarAccountStoreError::invalidPayload();
    }
    validate(accounts);
    sortIntoStorageOrder(accounts);
    return accounts;
}

void PreferenceRemoteCalendarAccountStore::save(QList<RemoteCalendarAccountMetadata> accounts)
{
    validate(accounts);
    sortIntoStorageOrder(accounts);
    QByteArray bytes;
    try {
        bytes = json::toBytes(Envelope{schemaVersion, std::move(accounts)}.toJson());
    } catch (const JsonEncodingError&) {
        throw RemoteCalendarAccountStoreError::invalidPayload();
    }
    try {
        m_defaults.setData(m_key, bytes);
    } catch (const PreferenceWriteError&) {
        throw RemoteCalendarAccountStoreError::writeFailed();
    }
}

void PreferenceRemoteCalendarAccountStore::validate(const QList<RemoteCalendarAccountMetadata>& accounts)
{
    QSet<QUuid> identifiers;
    QSet<QString> providerAccounts;
    for (const RemoteCalendarAccountMetadata& account : accounts) {
        if (!text::trimmedNonEmpty(account.providerAccountIdentifier))
            throw RemoteCalendarAccountStoreError::invalidAccountMetadata();
        if (identifiers.contains(account.id))
            throw RemoteCalendarAccountStoreError::duplicateAccountIdentifier();
        identifiers.insert(account.id);
        const QString key = providerAccountKey(account);
        if (providerAccounts.contains(key))
            throw RemoteCalendarAccountStoreError::duplicateProviderAccount();
        providerAccounts.insert(key);
    }
}

void PreferenceRemoteCalendarAccountStore::sortIntoStorageOrder(QList<RemoteCalendarAccountMetadata>& accounts)
{
    std::sort(accounts.begin(), accounts.end(),
              [](const RemoteCalendarAccountMetadata& a, const RemoteCalendarAccountMetadata& b) {
                  if (const int c = text::plainCompare(rawValue(a.provider), rawValue(b.provider)))
                      return c < 0;
                  if (const int c = text::plainCompare(a.providerAccountIdentifier, b.providerAccountIdentifier))
                      return c < 0;
                  if (const int c = text::plainCompare(a.tenantIdentifier.value_or(QString()),
                                                       b.tenantIdentifier.value_or(QString())))
                      return c < 0;
                  return text::plainLess(uppercaseIdentifier(a.id), uppercaseIdentifier(b.id));
              });
}

} // namespace quorvane
