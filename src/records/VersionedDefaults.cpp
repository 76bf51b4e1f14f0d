/*
 * Implements the parts of the envelope that do not depend on the payload type. classify checks a
 * stored value step by step and returns at the first failure with the matching read state; store
 * turns preference write errors into PersistenceStoreError; encodeAround builds envelope bytes by
 * concatenation, without encoding the payload again. The typed read and write templates in the
 * header call classify and store.
 */
#include "records/VersionedDefaults.h"

namespace quorvane::VersionedDefaults {

Header Header::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return Header{reader.required<qint64>(QLatin1StringView("schemaVersion"))};
}

namespace detail {

Classified classify(const PreferenceStoring& defaults, const QString& key, const QSet<qint64>& acceptedVersions)
{
    const PreferenceValue stored = defaults.value(key);
    // Unreadable, busy and absent are checked before the data is fetched, in that order.
    if (stored.isUnreadable())
        return {PersistenceReadState::unreadable(PersistenceReadFailure::unreadableStorage()), {}};
    if (stored.isBusy())
        return {PersistenceReadState::busy(), {}};
    if (stored.isAbsent())
        return {PersistenceReadState::absent(), {}};
    const std::optional<QByteArray> bytes = stored.data();
    // A value is present but is not binary data.
    if (!bytes)
        return {PersistenceReadState::unreadable(PersistenceReadFailure::invalidStoredType()), {}};

    QJsonValue document;
    Header header;
    // A parse failure and a missing or non-integer schemaVersion both end as malformedEnvelope;
    // the payload is not examined here.
    try {
        document = json::parse(*bytes);
        header = Header::fromJson(document);
    } catch (const JsonDecodingError&) {
        return {PersistenceReadState::unreadable(PersistenceReadFailure::malformedEnvelope()), {}};
    }
    // With accepted versions {1, 2}, a stored version 3 gives unsupportedSchemaVersion(3).
    if (!acceptedVersions.contains(header.schemaVersion))
        return {
            PersistenceReadState::unreadable(PersistenceReadFailure::unsupportedSchemaVersion(header.schemaVersion)),
            {}};
    // No verdict: the caller decodes the payload from this document.
    return {std::nullopt, document};
}

void store(PreferenceStoring& defaults, const QString& key, const QByteArray& bytes)
{
    try {
        defaults.setData(key, bytes);
    } catch (const PreferenceWriteError& error) {
        // A lock refuses a change the way it does before the store was read: try again.
        if (error.trouble() && error.trouble()->kind == PreferenceFileTrouble::Kind::locked)
            throw PersistenceStoreError::storageBusy();
        // Any other trouble, or none at all, becomes writeFailed carrying that trouble.
        throw PersistenceStoreError::writeFailed(error.trouble());
    }
}

} // namespace detail

QByteArray encodeAround(const QByteArray& payloadJson, qint64 schemaVersion)
{
    // Compact output with the keys in the encoder's (sorted) order.
    const QByteArray version = QByteArray::number(schemaVersion);
    QByteArray bytes;
    // The fixed characters around the payload and the version number come to 29, so 32 extra bytes
    // avoid a second allocation.
    bytes.reserve(payloadJson.size() + version.size() + 32);
    // Payload {"a":1} at version 2 gives {"payload":{"a":1},"schemaVersion":2}: payload comes
    // before schemaVersion, as sorted keys put them.
    bytes.append("{\"payload\":").append(payloadJson).append(",\"schemaVersion\":").append(version).append('}');
    return bytes;
}

QByteArray writeEncoded(const QByteArray& payloadJson, qint64 schemaVersion, PreferenceStoring& defaults,
                        const QString& key)
{
    QByteArray bytes = encodeAround(payloadJson, schemaVersion);
    // When store throws, nothing is returned and the caller keeps no bytes for this write.
    detail::store(defaults, key, bytes);
    return bytes;
}

void writeEnvelopeAgain(const QByteArray& envelope, PreferenceStoring& defaults, const QString& key)
{
    // The bytes are stored unchanged, with no parsing or encoding again.
    detail::store(defaults, key, envelope);
}

} // namespace quorvane::VersionedDefaults
