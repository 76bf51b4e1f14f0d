#pragma once

#include "records/Error.h"
#include "records/Text.h"

#include <QString>
#include <QUuid>

namespace quorvane {

// Failures of the combined calendar source that no single source can be blamed for: the
// connected accounts contradict each other or deliver data that cannot be given an identity.
// They fail the whole operation instead of becoming a source's health issue.
class CompositeCalendarRepositoryError : public Error {
public:
    enum class Kind { duplicateRemoteAccount, duplicateRemoteCalendarIdentifier, invalidRemoteMeetingIdentity };

    // Two backends serve the same account.
    static CompositeCalendarRepositoryError duplicateRemoteAccount(QUuid accountID)
    {
        return {Kind::duplicateRemoteAccount, accountID, {}};
    }
    // One account lists the same provider calendar identifier twice.
    static CompositeCalendarRepositoryError duplicateRemoteCalendarIdentifier(QUuid accountID, QString identifier)
    {
        return {Kind::duplicateRemoteCalendarIdentifier, accountID, std::move(identifier)};
    }
    // An event of the account has no series identifier.
    static CompositeCalendarRepositoryError invalidRemoteMeetingIdentity(QUuid accountID)
    {
        return {Kind::invalidRemoteMeetingIdentity, accountID, {}};
    }

    Kind kind() const { return m_kind; }
    QUuid accountID() const { return m_accountID; }
    // The repeated provider calendar identifier; empty for the other cases.
    const QString& identifier() const { return m_identifier; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const CompositeCalendarRepositoryError& other) const
    {
        return m_kind == other.m_kind && m_accountID == other.m_accountID
               && text::equivalent(m_identifier, other.m_identifier);
    }

private:
    CompositeCalendarRepositoryError(Kind kind, QUuid accountID, QString identifier)
        : m_kind(kind), m_accountID(accountID), m_identifier(std::move(identifier))
    {
    }

    Kind m_kind;
    QUuid m_accountID;
    QString m_identifier;
};

} // namespace quorvane
