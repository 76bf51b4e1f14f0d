/*
 * Turns the two error kinds into text: a fixed sentence for an unsafe lock file, otherwise the
 * system's strerror text for the errno, plus a debug form with kind and code.
 */
#include "platform/ApplicationInstanceLockError.h"

#include <cstring>

namespace quorvane {

QString ApplicationInstanceLockError::message() const
{
    if (m_kind == Kind::unsafeLockFile)
        return QStringLiteral("The lock file is not a regular file owned by this user.");
    return QString::fromLocal8Bit(std::strerror(m_code));
}

QString ApplicationInstanceLockError::debugDescription() const
{
    if (m_kind == Kind::unsafeLockFile)
        return QStringLiteral("ApplicationInstanceLockError.unsafeLockFile");
    return QStringLiteral("ApplicationInstanceLockError.posix(%1)").arg(m_code);
}

} // namespace quorvane
