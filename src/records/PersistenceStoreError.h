#pragma once

#include "records/Error.h"
#include "records/PersistenceReadFailure.h"

#include <optional>

namespace quorvane {

// The failures of the settings, exclusion and delivery stores' operations. Only storageBusy
// carries text, as it asks the user to do nothing but try again; callers turn the others into
// their own messages. After any of them the store's memory, read state and stored value are as
// they were before the call.
class PersistenceStoreError : public Error {
public:
    enum class Kind {
        // A change was asked of a store whose stored value cannot be read.
        recoveryRequired,
        // A change was asked of a store that has not read its stored value yet, because another
        // program held the preferences locked. Nothing needs recovery: the same change succeeds
        // once the lock has gone and the store has read its value.
        storageBusy,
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
    static PersistenceStoreError storageBusy() { return PersistenceStoreError(Kind::storageBusy); }
    static PersistenceStoreError encodingFailed() { return PersistenceStoreError(Kind::encodingFailed); }
    static PersistenceStoreError writeFailed() { return PersistenceStoreError(Kind::writeFailed); }
    static PersistenceStoreError recoveryNotRequired() { return PersistenceStoreError(Kind::recoveryNotRequired); }
    static PersistenceStoreError invalidIdentityMigration()
    {
        return PersistenceStoreError(Kind::invalidIdentityMigration);
    }
    static PersistenceStoreError conflictingIdentityMigration()
    {
        return PersistenceStoreError(Kind::conflictingIdentityMigration);
    }

    Kind kind() const { return m_kind; }
    // The store's read failure, for recoveryRequired.
    const std::optional<PersistenceReadFailure>& failure() const { return m_failure; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const PersistenceStoreError&) const = default;

private:
    explicit PersistenceStoreError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<PersistenceReadFailure> m_failure;
};

} // namespace quorvane
