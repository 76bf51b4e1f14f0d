#pragma once

#include "records/Error.h"

#include <QHashFunctions>
#include <QString>

namespace quorvane {

// Why a store's stored value could not be read. The store then keeps the bytes untouched until
// the user recovers it.
class PersistenceReadFailure : public Error {
public:
    enum class Kind {
        // A well-formed envelope whose version the store does not accept (a newer program wrote
        // it, or the number is out of range).
        unsupportedSchemaVersion,
        // Something is stored under the key, but not binary data.
        invalidStoredType,
        // The data is not a JSON object with an integer "schemaVersion".
        malformedEnvelope,
        // The version is accepted but the envelope does not decode.
        invalidPayload,
        // The preferences as a whole could not be read, for damage their bytes show, so nothing is
        // known of the stored value. Recovery sets the file aside.
        unreadableStorage,
    };

    static PersistenceReadFailure unsupportedSchemaVersion(qint64 version)
    {
        return PersistenceReadFailure(Kind::unsupportedSchemaVersion, version);
    }
    static PersistenceReadFailure invalidStoredType() { return PersistenceReadFailure(Kind::invalidStoredType); }
    static PersistenceReadFailure malformedEnvelope() { return PersistenceReadFailure(Kind::malformedEnvelope); }
    static PersistenceReadFailure invalidPayload() { return PersistenceReadFailure(Kind::invalidPayload); }
    static PersistenceReadFailure unreadableStorage() { return PersistenceReadFailure(Kind::unreadableStorage); }

    Kind kind() const { return m_kind; }
    // The stored version of unsupportedSchemaVersion; 0 for the other cases.
    qint64 schemaVersion() const { return m_schemaVersion; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const PersistenceReadFailure&) const = default;
    friend size_t qHash(const PersistenceReadFailure& value, size_t seed = 0)
    {
        return qHashMulti(seed, static_cast<int>(value.m_kind), value.m_schemaVersion);
    }

private:
    explicit PersistenceReadFailure(Kind kind, qint64 schemaVersion = 0) : m_kind(kind), m_schemaVersion(schemaVersion)
    {
    }

    Kind m_kind;
    qint64 m_schemaVersion;
};

} // namespace quorvane
