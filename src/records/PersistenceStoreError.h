#pragma once

#include "records/Error.h"
#include "records/PersistenceReadFailure.h"

#include <optional>

namespace quorvane {

// The failures of the settings, exclusion and delivery stores' operations. None carries text:
// callers turn them into their own messages. After any of them the store's memory, read state
// and stored value are as they were before the call.
class PersistenceStoreError : public Error {
public:
    enum class Kind {
        // A change was asked of a store whose stored value cannot be read.
        recoveryRequired,
        // The envelope could not be encoded (a number without a JSON form); nothing was written.
        encodingFailed,
        // The preferences file could not be written; nothing changed on disk or in memory.
        writeFailed,
        // Recovery was asked of a store that is not unreadable.
        recoveryNotRequired,
        // A list of identity migrations was refused.
        invalidIdentityMigration,
        conflictingIdentityMigration,
    };

    static PersistenceStoreError recoveryRequired(const PersistenceReadFailure& failure)
    {
        PersistenceStoreError error(Kind::recoveryRequired);
        error.m_failure = failure;
        return error;
    }
    static PersistenceStoreError encodingFailed() { return PersistenceStoreError(Kind::encodingFailed); }
    static PersistenceStoreError writeFailed() { return PersistenceStoreError(Kind::writeFailed); }
    static PersistenceStoreError recoveryNotRequired() { return PersistenceStoreError(Kind::recoveryNotRequired); }
    static PersistenceStoreError invalidIdentityMigration() { return PersistenceStoreError(Kind::invalidIdentityMigration); }
    static PersistenceStoreError conflictingIdentityMigration()
    {
        return PersistenceStoreError(Kind::conflictingIdentityMigration);
    }

    Kind kind() const { return m_kind; }
    // The store's read failure, for recoveryRequired.
    const std::optional<PersistenceReadFailure>& failure() const { return m_failure; }

    QString debugDescription() const override;

    bool operator==(const PersistenceStoreError&) const = default;

private:
    explicit PersistenceStoreError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<PersistenceReadFailure> m_failure;
};

} // namespace quorvane
