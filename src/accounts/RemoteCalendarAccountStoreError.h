#pragma once

#include "records/Error.h"

#include <QtGlobal>

namespace quorvane {

// Why the list of connected accounts could not be loaded or saved. The cases carry no text of
// their own; callers describe them in their own words.
class RemoteCalendarAccountStoreError : public Error {
public:
    enum class Kind {
        // The stored list names a version other than the one this program writes.
        unsupportedSchemaVersion,
        // Something other than binary data is stored under the key.
        invalidStoredType,
        // The stored data is not a JSON object with a whole-number "schemaVersion".
        malformedEnvelope,
        // The stored list cannot be read as a whole, or the list to save cannot be encoded.
        invalidPayload,
        // An account's provider account identifier is blank.
        invalidAccountMetadata,
        // Two accounts share one identifier.
        duplicateAccountIdentifier,
        // Two accounts are the same account at the provider (same provider, provider account
        // identifier and tenant).
        duplicateProviderAccount,
        // The preferences could not be read at all, so nothing is known about the stored list.
        unreadablePreferences,
        // Another program held the preferences locked, so the list was not read this time;
        // nothing is wrong with it.
        preferencesBusy,
        // The new list did not reach the preferences; the stored list is as it was.
        writeFailed,
    };

    static RemoteCalendarAccountStoreError unsupportedSchemaVersion(qint64 version)
    {
        return RemoteCalendarAccountStoreError(Kind::unsupportedSchemaVersion, version);
    }
    static RemoteCalendarAccountStoreError invalidStoredType()
    {
        return RemoteCalendarAccountStoreError(Kind::invalidStoredType);
    }
    static RemoteCalendarAccountStoreError malformedEnvelope()
    {
        return RemoteCalendarAccountStoreError(Kind::malformedEnvelope);
    }
    static RemoteCalendarAccountStoreError invalidPayload()
    {
        return RemoteCalendarAccountStoreError(Kind::invalidPayload);
    }
    static RemoteCalendarAccountStoreError invalidAccountMetadata()
    {
        return RemoteCalendarAccountStoreError(Kind::invalidAccountMetadata);
    }
    static RemoteCalendarAccountStoreError duplicateAccountIdentifier()
    {
        return RemoteCalendarAccountStoreError(Kind::duplicateAccountIdentifier);
    }
    static RemoteCalendarAccountStoreError duplicateProviderAccount()
    {
        return RemoteCalendarAccountStoreError(Kind::duplicateProviderAccount);
    }
    static RemoteCalendarAccountStoreError unreadablePreferences()
    {
        return RemoteCalendarAccountStoreError(Kind::unreadablePreferences);
    }
    static RemoteCalendarAccountStoreError preferencesBusy()
    {
        return RemoteCalendarAccountStoreError(Kind::preferencesBusy);
    }
    static RemoteCalendarAccountStoreError writeFailed() { return RemoteCalendarAccountStoreError(Kind::writeFailed); }

    Kind kind() const { return m_kind; }
    // The stored version of unsupportedSchemaVersion; 0 for the other cases.
    qint64 schemaVersion() const { return m_schemaVersion; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const RemoteCalendarAccountStoreError& other) const
    {
        return m_kind == other.m_kind && m_schemaVersion == other.m_schemaVersion;
    }

private:
    explicit RemoteCalendarAccountStoreError(Kind kind, qint64 schemaVersion = 0)
        : m_kind(kind), m_schemaVersion(schemaVersion)
    {
    }

    Kind m_kind;
    qint64 m_schemaVersion;
};

} // namespace quorvane
