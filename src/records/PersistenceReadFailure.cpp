#include "records/PersistenceReadFailure.h"

namespace quorvane {

QString PersistenceReadFailure::debugDescription() const
{
    switch (m_kind) {
    case Kind::unsupportedSchemaVersion:
        return QStringLiteral("PersistenceReadFailure.unsupportedSchemaVersion(%1)").arg(m_schemaVersion);
    case Kind::invalidStoredType:
        return QStringLiteral("PersistenceReadFailure.invalidStoredType");
    case Kind::malformedEnvelope:
        return QStringLiteral("PersistenceReadFailure.malformedEnvelope");
    case Kind::invalidPayload:
        return QStringLiteral("PersistenceReadFailure.invalidPayload");
    case Kind::unreadableStorage:
        return QStringLiteral("PersistenceReadFailure.unreadableStorage");
    }
    return {};
}

} // namespace quorvane
