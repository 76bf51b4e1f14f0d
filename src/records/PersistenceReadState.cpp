/*
 * Renders a read state as a debug string, nesting the failure's description inside unreadable
 * states.
 */
#include "records/PersistenceReadState.h"

namespace quorvane {

QString PersistenceReadState::debugDescription() const
{
    switch (m_kind) {
    case Kind::loaded:
        return QStringLiteral("PersistenceReadState.loaded(%1)").arg(m_schemaVersion);
    case Kind::unreadable:
        // unreadable() is the only factory that sets m_failure, so this dereference relies on the
        // kind having come from it.
        return QStringLiteral("PersistenceReadState.unreadable(%1)").arg(m_failure->debugDescription());
    case Kind::absent:
        return QStringLiteral("PersistenceReadState.absent");
    case Kind::busy:
        return QStringLiteral("PersistenceReadState.busy");
    }
    return {};
}

} // namespace quorvane
