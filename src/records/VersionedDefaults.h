#pragma once

#include "records/Json.h"
#include "records/PersistenceReadState.h"
#include "records/PersistenceStoreError.h"
#include "records/PreferenceStoring.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

// Stored state is one value per preference key: binary data holding the JSON envelope
// {"schemaVersion": n, "payload": ...}. These are the envelope's forms and the two plain
// operations on it; the stores own all state.
namespace quorvane::VersionedDefaults {

// The stored form. Both keys are required when read; other keys are ignored.
template<class Payload>
struct Envelope {
    qint64 schemaVersion = 0;
    Payload payload;

    static Envelope fromJson(const QJsonValue& value, const QString& path = {})
    {
        const json::ObjectReader reader(value, path);
        return Envelope{reader.required<qint64>(QLatin1StringView("schemaVersion")),
                        reader.required<Payload>(QLatin1StringView("payload"))};
    }

    QJsonObject toJson() const
    {
        return json::ObjectWriter()
            .set(QLatin1StringView("schemaVersion"), schemaVersion)
            .set(QLatin1StringView("payload"), payload)
            .object();
    }
};

// The envelope read for its version alone; the payload is not looked at.
struct Header {
    qint64 schemaVersion = 0;

    static Header fromJson(const QJsonValue& value, const QString& path = {});
};

// The outcome of reading one key: the payload is present exactly when the state is loaded.
template<class Payload>
struct ReadResult {
    PersistenceReadState state;
    std::optional<Payload> payload;
};

namespace detail {

// The steps of reading that do not depend on the payload type: what is stored under the key,
// whether it is binary data, whether it is an envelope, whether its version is accepted. Gives
// either the state that ends the read, or the parsed document with its version.
struct Classified {
    std::optional<PersistenceReadState> verdict;
    QJsonValue document;
};
Classified classify(const PreferenceStoring& defaults, const QString& key, const QSet<qint64>& acceptedVersions);

// Stores the encoded envelope; a write that did not reach the disk becomes writeFailed.
void store(PreferenceStoring& defaults, const QString& key, const QByteArray& bytes);

} // namespace detail

// Reads and classifies the value under the key. Never fails and never writes.
template<class Payload>
ReadResult<Payload> read(const PreferenceStoring& defaults, const QString& key, const QSet<qint64>& acceptedVersions)
{
    detail::Classified classified = detail::classify(defaults, key, acceptedVersions);
    if (classified.verdict)
        return {*classified.verdict, std::nullopt};
    try {
        Envelope<Payload> envelope = Envelope<Payload>::fromJson(classified.document);
        return {PersistenceReadState::loaded(envelope.schemaVersion), std::move(envelope.payload)};
    } catch (const JsonDecodingError&) {
        return {PersistenceReadState::unreadable(PersistenceReadFailure::invalidPayload()), std::nullopt};
    }
}

// The bytes of the envelope at the given version; fails with encodingFailed.
template<class Payload>
QByteArray encode(const Payload& payload, qint64 schemaVersion)
{
    try {
        return json::toBytes(Envelope<Payload>{schemaVersion, payload}.toJson());
    } catch (const JsonEncodingError&) {
        throw PersistenceStoreError::encodingFailed();
    }
}

// Encodes the envelope at the given version and stores it under the key. Fails with
// encodingFailed or writeFailed; in either case nothing was stored.
template<class Payload>
void write(const Payload& payload, qint64 schemaVersion, PreferenceStoring& defaults, const QString& key)
{
    detail::store(defaults, key, encode(payload, schemaVersion));
}

// The envelope around a payload already encoded as JSON, in the bytes encode() gives for that
// payload, for a store that keeps the encoded forms of its records.
QByteArray encodeAround(const QByteArray& payloadJson, qint64 schemaVersion);
// Stores the envelope around a payload already encoded as JSON. Gives the envelope's bytes as
// stored.
QByteArray writeEncoded(const QByteArray& payloadJson, qint64 schemaVersion, PreferenceStoring& defaults,
                        const QString& key);
// Stores envelope bytes given before, as they stand; fails with writeFailed.
void writeEnvelopeAgain(const QByteArray& envelope, PreferenceStoring& defaults, const QString& key);

} // namespace quorvane::VersionedDefaults
