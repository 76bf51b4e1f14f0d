#pragma once

#include "records/PersistenceReadFailure.h"

#include <QString>

#include <optional>

namespace quorvane {

// What a store's last read or write of its stored value left: loaded at a schema version,
// unreadable for a reason, absent, or busy. Busy is no kind of unreadable: another program held
// the preferences locked when they were read, so nothing is known of the value yet, nothing is
// wrong with it and there is nothing to recover; it is read again later. A store accepts changes
// when loaded or absent only.
class PersistenceReadState {
public:
    enum class Kind { loaded, unreadable, absent, busy };

    PersistenceReadState() = default;

    static PersistenceReadState loaded(qint64 schemaVersion)
    {
        return PersistenceReadState(Kind::loaded, schemaVersion);
    }
    static PersistenceReadState unreadable(const PersistenceReadFailure& failure)
    {
        PersistenceReadState state(Kind::unreadable, 0);
        state.m_failure = failure;
        return state;
    }
    static PersistenceReadState absent() { return {}; }
    static PersistenceReadState busy() { return PersistenceReadState(Kind::busy, 0); }

    Kind kind() const { return m_kind; }
    bool isUnreadable() const { return m_kind == Kind::unreadable; }
    bool isBusy() const { return m_kind == Kind::busy; }
    // The version of a loaded state.
    std::optional<qint64> schemaVersion() const
    {
        return m_kind == Kind::loaded ? std::optional(m_schemaVersion) : std::nullopt;
    }
    // The reason of an unreadable state.
    const std::optional<PersistenceReadFailure>& failure() const { return m_failure; }

    QString debugDescription() const;

    bool operator==(const PersistenceReadState&) const = default;

private:
    PersistenceReadState(Kind kind, qint64 schemaVersion) : m_kind(kind), m_schemaVersion(schemaVersion) {}

    Kind m_kind = Kind::absent;
    qint64 m_schemaVersion = 0;
    std::optional<PersistenceReadFailure> m_failure;
};

} // namespace quorvane
