#pragma once

#include "records/Error.h"

#include <QString>

namespace quorvane {

// A registration or unregistration the system refused; message() is the system's own wording.
class LoginItemError : public Error {
public:
    explicit LoginItemError(QString systemMessage) : m_message(std::move(systemMessage)) {}
    QString message() const override { return m_message; }
    QString debugDescription() const override { return QStringLiteral("LoginItemError(%1)").arg(m_message); }
    bool operator==(const LoginItemError& other) const { return m_message == other.m_message; }

private:
    QString m_message;
};

// The desktop's record of programs started at login, for this program.
class LoginItemRegistering {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound, unknown };

    virtual ~LoginItemRegistering() = default;

    virtual Status status() const = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace quorvane
