/*
 * Turns each store error kind into a translated sentence for the user and a fixed debug name. Each
 * message says the change was not saved and suggests what to do next. The two identity-migration
 * kinds share one message, and writeFailed uses the file trouble's own description when one is
 * attached.
 */
#include "records/PersistenceStoreError.h"

#include <QCoreApplication>

namespace quorvane {

QString PersistenceStoreError::message() const
{
    const auto text = [](const char* sentence) {
        return QCoreApplication::translate("PersistenceStoreError", sentence);
    };
    switch (m_kind) {
    case Kind::recoveryRequired:
        return text("Some stored data cannot be read, so this change was not saved. Review stored data in Settings, "
                    "then try again.");
    case Kind::storageBusy:
        return text("Another program is using the preferences file, so this change was not saved. Try again in a "
                    "moment.");
    case Kind::encodingFailed:
        return text("This change could not be written down, so it was not saved. Try again; if it keeps failing, quit "
                    "and reopen Quorvane.");
    case Kind::writeFailed:
        if (m_trouble)
            return text("%1, so this change was not saved.").arg(m_trouble->description());
        return text("The preferences file could not be written, so this change was not saved. Make sure the disk has "
                    "free space and your home folder can be written to, then try again.");
    case Kind::recoveryNotRequired:
        return text("The stored data can be read again, so there is nothing to reset. Close Settings and open it again "
                    "to see it.");
    case Kind::invalidIdentityMigration:
    case Kind::conflictingIdentityMigration:
        return text("Your stored choices could not be carried over to the calendars as they are now, so nothing was "
                    "changed. Choose Refresh in the menu, then try again.");
    }
    // Reached only for a kind value outside the enum, and gives an empty message.
    return {};
}

QString PersistenceStoreError::debugDescription() const
{
    switch (m_kind) {
    case Kind::recoveryRequired:
        // Only recoveryRequired nests its failure; writeFailed's debug name leaves out the
        // trouble, just as operator== ignores it.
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
