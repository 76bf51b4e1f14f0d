/*
 * Gives each read failure a translated message for the user and a debug string naming its kind.
 */
#include "records/PersistenceReadFailure.h"

#include <QCoreApplication>

namespace quorvane {

QString PersistenceReadFailure::message() const
{
    // Only a failure caused by a newer schema version gets the advice to update; every other kind
    // shares the generic message.
    if (m_kind == Kind::unsupportedSchemaVersion)
        return QCoreApplication::translate("PersistenceReadFailure",
                                           "Some stored data was saved by a newer version of Quorvane. Update "
                                           "Quorvane, or review stored data in Settings.");
    return QCoreApplication::translate("PersistenceReadFailure",
                                       "Some stored data cannot be read. Review stored data in Settings.");
}

QString PersistenceReadFailure::debugDescription() const
{
    switch (m_kind) {
    case Kind::unsupportedSchemaVersion:
        // Only this kind carries a version: 7 gives
        // "PersistenceReadFailure.unsupportedSchemaVersion(7)".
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
    // Reached only when m_kind holds a value outside the listed kinds, and gives an empty string.
    return {};
}

} // namespace quorvane
