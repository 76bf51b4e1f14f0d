#pragma once

#include "records/Error.h"

namespace quorvane {

// Why the single-instance lock could not be taken, other than another instance holding it.
class ApplicationInstanceLockError : public Error {
public:
    enum class Kind {
        // A system call on the folder or the lock file failed; code() is its errno.
        posix,
        // The lock path names something other than a regular file, or a file of another user.
        unsafeLockFile,
    };

    static ApplicationInstanceLockError posix(int code) { return {Kind::posix, code}; }
    static ApplicationInstanceLockError unsafeLockFile() { return {Kind::unsafeLockFile, 0}; }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const ApplicationInstanceLockError& other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code;
    }

private:
    ApplicationInstanceLockError(Kind kind, int code) : m_kind(kind), m_code(code) {}

    Kind m_kind;
    int m_code;
};

} // namespace quorvane
