/*
 * Formats an issue for debugging as its component's case name and its failure's own description.
 */
#include "records/PersistenceIssue.h"

namespace quorvane {

QString PersistenceIssue::debugDescription() const
{
    return QStringLiteral("PersistenceIssue(%1, %2)").arg(caseName(component), failure.debugDescription());
}

} // namespace quorvane
