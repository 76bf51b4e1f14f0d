#pragma once

#include "records/Error.h"
#include "records/PersistenceReadFailure.h"
#include "records/PreferenceFileTrouble.h"

#include <optional>

namespace quorvane {

// The failures of the settings, exclusion and delivery stores' operations. Only storageBusy and
// writeFailed carry text, as they come from the file, not from what the user asked; callers turn
// the others into their own messages. After any of them the store's memory, read state and stored value are as
// they were before the call.
class PersistenceStoreError : public Error {
public:
    enum class Kind {
        // A change was asked of a store whose stored value cannot be read.
        recoveryRequired,
        // A change was asked of a store that has not read its stored value yet, because another
        // program held the preferences locked, or the file refused the write for the same
        // reason. Nothing needs recovery: the same change succeeds once the lock has gone.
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
    static PersistenceStoreError writeFailed(const std::optional<PreferenceFileTrouble>& trouble)
    {
        PersistenceStoreError error(Kind::writeFailed);
        error.m_trouble = trouble;
        return error;
    }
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
    // What kept the file from taking the write, for writeFailed, when it is known.
    const std::optional<PreferenceFileTrouble>& trouble() const { return m_trouble; }

    QString message() const override;
    QString debugDescription() const override;

    // The trouble behind a failed write tells the user more; it does not make another error.
    bool operator==(const PersistenceStoreError& other) const
    {
        return m_kind == other.m_kind && m_failure == other.m_failure;
    }

private:
    explicit PersistenceStoreError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<PersistenceReadFailure> m_failure;
    std::optional<PreferenceFileTrouble> m_trouble;
};

} // namespace quorvane
