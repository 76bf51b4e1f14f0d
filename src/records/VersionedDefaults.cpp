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
    const QVariant stored = defaults.value(key);
    if (!stored.isValid())
        return {PersistenceReadState::absent(), {}};
    if (stored.typeId() != QMetaType::QByteArray)
        return {PersistenceReadState::unreadable(PersistenceReadFailure::invalidStoredType()), {}};

    QJsonValue document;
    Header header;
    try {
        document = json::parse(stored.toByteArray());
        header = Header::fromJson(document);
    } catch (const JsonDecodingError&) {
        return {PersistenceReadState::unreadable(PersistenceReadFailure::malformedEnvelope()), {}};
    }
    if (!acceptedVersions.contains(header.schemaVersion))
        return {PersistenceReadState::unreadable(PersistenceReadFailure::unsupportedSchemaVersion(header.schemaVersion)), {}};
    return {std::nullopt, document};
}

void store(PreferenceStoring& defaults, const QString& key, const QByteArray& bytes)
{
    try {
        defaults.setData(key, bytes);
    } catch (const PreferenceWriteError&) {
        throw PersistenceStoreError::writeFailed();
    }
}

} // namespace detail
} // namespace quorvane::VersionedDefaults
