/*
 * Turns each kind of account-store failure into a translated sentence for the user and a fixed
 * name for logs. The four kinds that mean the stored list cannot be read share one sentence, and a
 * preferences lock borrows the general storage-busy wording.
 */
#include "accounts/RemoteCalendarAccountStoreError.h"

#include "records/PersistenceStoreError.h"

#include <QCoreApplication>

namespace quorvane {

QString RemoteCalendarAccountStoreError::message() const
{
    // Every sentence is translated under the one context "RemoteCalendarAccountStoreError".
    const auto text = [](const char* sentence) {
        return QCoreApplication::translate("RemoteCalendarAccountStoreError", sentence);
    };
    switch (m_kind) {
    case Kind::unsupportedSchemaVersion:
        return text("The connected calendar accounts were saved by a newer version of Quorvane. Update Quorvane, or "
                    "connect the accounts again in Settings.");
    case Kind::invalidStoredType:
    case Kind::malformedEnvelope:
    case Kind::invalidPayload:
    case Kind::invalidAccountMetadata:
        return text("The list of connected calendar accounts is damaged and cannot be read. Connect the accounts "
                    "again in Settings.");
    case Kind::duplicateAccountIdentifier:
        return text("Two connected calendar accounts carry the same identifier. Disconnect one of them in Settings and "
                    "connect it again.");
    case Kind::duplicateProviderAccount:
        return text("That calendar account is already connected. Use the one listed in Settings, or disconnect it "
                    "before connecting it again.");
    case Kind::unreadablePreferences:
        return text("The preferences file cannot be read, so the connected calendar accounts are unknown. Review "
                    "stored data in Settings.");
    case Kind::preferencesBusy:
        // A lock on the preferences reads like any other lock on stored data, so the shared
        // storage-busy wording is used.
        return PersistenceStoreError::storageBusy().message();
    case Kind::writeFailed:
        return text("The list of connected calendar accounts could not be saved. Make sure the disk has free space "
                    "and your home folder can be written to, then try again.");
    }
    // Reached only for a value outside the enumeration, which gets the empty text.
    return {};
}

QString RemoteCalendarAccountStoreError::debugDescription() const
{
    // Indexed by the kind's numeric value, so these names must keep the order of Kind:
    // writeFailed, the tenth kind, is names[9].
    static constexpr const char* names[] = {
        "unsupportedSchemaVersion", "invalidStoredType",
        "malformedEnvelope",        "invalidPayload",
        "invalidAccountMetadata",   "duplicateAccountIdentifier",
        "duplicateProviderAccount", "unreadablePreferences",
        "preferencesBusy",          "writeFailed",
    };
    QString text = QStringLiteral("RemoteCalendarAccountStoreError.") + QLatin1String(names[static_cast<int>(m_kind)]);
    // Only a version mismatch carries extra data. A stored version 7 reads
    // "RemoteCalendarAccountStoreError.unsupportedSchemaVersion(7)".
    if (m_kind == Kind::unsupportedSchemaVersion)
        text += QStringLiteral("(%1)").arg(m_schemaVersion);
    return text;
}

} // namespace quorvane
