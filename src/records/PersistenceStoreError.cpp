#include "records/PersistenceStoreError.h"

#include <QCoreApplication>

namespace quorvane {

QString PersistenceStoreError::message() const
{
    if (m_kind == Kind::storageBusy)
        return QCoreApplication::translate("PersistenceStoreError",
                                           "Another program is using the preferences file, so this change was not "
                                           "saved. Try again in a moment.");
    if (m_kind != Kind::writeFailed)
        return {};
    if (!m_trouble)
        return QCoreApplication::translate("PersistenceStoreError",
                                           "The preferences file could not be written, so this change was not saved.");
    return QCoreApplication::translate("PersistenceStoreError", "%1, so this change was not saved.")
        .arg(m_trouble->description());
}

QString PersistenceStoreError::debugDescription() const
{
    switch (m_kind) {
    case Kind::recoveryRequired:
        return QStringLiteral("PersistenceStoreError.recoveryRequired(%1)").arg(m_failure->debugDescription());
    case Kind::storageBusy:
        return QStringLiteral("PersistenceStoreError.storageBusy");
    case Kind::encodingFailed:
        return QStringLiteral("PersistenceStoreError.encodingFailed");
    case Kind::writeFailed:
        return QStringLiteral("PersistenceStoreError.writeFailed");
    case Kind::recoveryNotRequired:
        return QStringLiteral("PersistenceStoreError.recoveryNotRequired");
    case Kind::invalidIdentityMigration:
        return QStringLiteral("PersistenceStoreError.invalidIdentityMigration");
    case Kind::conflictingIdentityMigration:
        return QStringLiteral("PersistenceStoreError.conflictingIdentityMigration");
    }
    return {};
}

} // namespace quorvane
