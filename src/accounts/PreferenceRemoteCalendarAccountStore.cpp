/*
 * Keeps the list of connected calendar accounts as one JSON envelope under a preference key. load
 * runs the stored value through the shared versioned-preference check and decodes the envelope. It
 * then applies the same validate and sortIntoStorageOrder that save applies before encoding, so
 * both directions enforce one set of rules and produce one order. A failure in any step surfaces
 * as a RemoteCalendarAccountStoreError case. The two coroutine wrappers only forward to load and
 * save.
 */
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

// The stored document's shape; both keys are required when reading, so a document lacking either
// one fails to decode.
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
    // The provider text, identifier and tenant are separated by newlines, and a present tenant
    // gets a leading "+". So an account with no tenant gives "P\nA\n" and one with an empty tenant
    // gives "P\nA\n+", two different keys.
    QString key = rawValue(account.provider) + u'\n' + text::canonical(account.providerAccountIdentifier) + u'\n';
    if (account.tenantIdentifier)
        key += u'+' + text::canonical(*account.tenantIdentifier);
    return key;
}

QString uppercaseIdentifier(const QUuid& id)
{
    // Qt writes the UUID in lower-case hex with hyphens; upper-casing it fixes one text form for
    // the last sort key.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The store's own case for why the stored list could not be read.
RemoteCalendarAccountStoreError loadError(const PersistenceReadFailure& failure)
{
    // Each read failure kind maps to one store error; the return after the switch covers a kind
    // value outside the listed cases.
    switch (failure.kind()) {
    case PersistenceReadFailure::Kind::unsupportedSchemaVersion:
        return RemoteCalendarAccountStoreError::unsupportedSchemaVersion(failure.schemaVersion());
    case PersistenceReadFailure::Kind::invalidStoredType:
        return RemoteCalendarAccountStoreError::invalidStoredType();
    case PersistenceReadFailure::Kind::malformedEnvelope:
        return RemoteCalendarAccountStoreError::malformedEnvelope();
    case PersistenceReadFailure::Kind::invalidPayload:
        return RemoteCalendarAccountStoreError::invalidPayload();
    case PersistenceReadFailure::Kind::unreadableStorage:
        return RemoteCalendarAccountStoreError::unreadablePreferences();
    }
    return RemoteCalendarAccountStoreError::unreadablePreferences();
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
    // The same first steps as every versioned preference: present, binary, an envelope, a
    // version this program reads.
    const VersionedDefaults::detail::Classified classified =
        VersionedDefaults::detail::classify(m_defaults, m_key, {schemaVersion});
    // A verdict means there is no document to decode: the value is busy, failed to read, or reads
    // as an empty list.
    if (classified.verdict) {
        // A list not read yet is not an empty one: the accounts are asked for again later.
        if (classified.verdict->isBusy())
            throw RemoteCalendarAccountStoreError::preferencesBusy();
        if (const std::optional<PersistenceReadFailure>& failure = classified.verdict->failure())
            throw loadError(*failure);
        // A verdict that is neither busy nor a failure means no list has been stored yet.
        return {};
    }
    const QJsonValue& document = classified.document;

    QList<RemoteCalendarAccountMetadata> accounts;
    try {
        // A decoding error anywhere in the envelope or in a nested account becomes invalidPayload,
        // so callers only ever see store errors.
        accounts = Envelope::fromJson(document).accounts;
    } catch (const JsonDecodingError&) {
        throw RemoteCalendarAccountStoreError::invalidPayload();
    }
    // A stored list that decodes but holds a duplicate or a blank identifier fails the whole load;
    // no entry is dropped and nothing is written back.
    validate(accounts);
    // Sorting on load hands callers the storage order even if the stored bytes hold another order.
    sortIntoStorageOrder(accounts);
    return accounts;
}

void PreferenceRemoteCalendarAccountStore::save(QList<RemoteCalendarAccountMetadata> accounts)
{
    // A rejected list throws before encoding, so the stored value stays exactly as it was.
    validate(accounts);
    sortIntoStorageOrder(accounts);
    QByteArray bytes;
    try {
        bytes = json::toBytes(Envelope{schemaVersion, std::move(accounts)}.toJson());
    } catch (const JsonEncodingError&) {
        throw RemoteCalendarAccountStoreError::invalidPayload();
    }
    try {
        // The only write; the whole envelope replaces whatever the key held before, an unreadable
        // value included.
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
        // Each check runs entry by entry in list order, so the first offending entry decides which
        // error is thrown.
        if (!text::trimmedNonEmpty(account.providerAccountIdentifier))
            throw RemoteCalendarAccountStoreError::invalidAccountMetadata();
        if (identifiers.contains(account.id))
            throw RemoteCalendarAccountStoreError::duplicateAccountIdentifier();
        identifiers.insert(account.id);
        // Two entries with different ids but the same provider, identifier and tenant fail as
        // duplicateProviderAccount.
        const QString key = providerAccountKey(account);
        if (providerAccounts.contains(key))
            throw RemoteCalendarAccountStoreError::duplicateProviderAccount();
        providerAccounts.insert(key);
    }
}

void PreferenceRemoteCalendarAccountStore::sortIntoStorageOrder(QList<RemoteCalendarAccountMetadata>& accounts)
{
    // Ties fall through the keys in turn. An absent tenant and an empty tenant sort as equal here,
    // even though validate tells them apart, and the upper-case id text then settles their order.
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
