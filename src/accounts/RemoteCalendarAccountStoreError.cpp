#include "accounts/RemoteCalendarAccountStoreError.h"

namespace quorvane {

QString RemoteCalendarAccountStoreError::debugDescription() const
{
    static constexpr const char* names[] = {
        "unsupportedSchemaVersion", "invalidStoredType",
        "malformedEnvelope",        "invalidPayload",
        "invalidAccountMetadata",   "duplicateAccountIdentifier",
        "duplicateProviderAccount", "unreadablePreferences",
        "preferencesBusy",          "writeFailed",
    };
    QString text = QStringLiteral("RemoteCalendarAccountStoreError.") + QLatin1String(names[static_cast<int>(m_kind)]);
    if (m_kind == Kind::unsupportedSchemaVersion)
        text += QStringLiteral("(%1)").arg(m_schemaVersion);
    return text;
}

} // namespace quorvane
