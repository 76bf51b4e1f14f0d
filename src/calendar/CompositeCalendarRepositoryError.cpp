/*
 * Turns each kind of the combined source's error into text. message gives the user a sentence that
 * names neither account nor calendar. debugDescription spells the kind with the account UUID, and
 * adds the repeated calendar identifier only for the duplicate-calendar kind.
 */
#include "calendar/CompositeCalendarRepositoryError.h"

namespace quorvane {

QString CompositeCalendarRepositoryError::message() const
{
    switch (m_kind) {
    case Kind::duplicateRemoteAccount:
        return QStringLiteral("Two connected calendar accounts have the same identifier, so their calendars "
                              "cannot be read.");
    case Kind::duplicateRemoteCalendarIdentifier:
        return QStringLiteral("A connected calendar account lists the same calendar twice, so its calendars cannot "
                              "be read.");
    case Kind::invalidRemoteMeetingIdentity:
        return QStringLiteral("A connected calendar account delivered an event without an identifier, so its "
                              "meetings cannot be read.");
    }
    // Reached only when m_kind holds a value outside the enumerators, since every listed case
    // returns; the message is then empty.
    return {};
}

QString CompositeCalendarRepositoryError::debugDescription() const
{
    // Formatted once for all cases as bare hyphenated hex, with no curly braces.
    const QString account = m_accountID.toString(QUuid::WithoutBraces);
    switch (m_kind) {
    case Kind::duplicateRemoteAccount:
        return QStringLiteral("CompositeCalendarRepositoryError.duplicateRemoteAccount(") + account + QLatin1Char(')');
    case Kind::duplicateRemoteCalendarIdentifier:
        // The one form with two arguments, e.g. "...duplicateRemoteCalendarIdentifier(<uuid>,
        // work)" for identifier "work".
        return QStringLiteral("CompositeCalendarRepositoryError.duplicateRemoteCalendarIdentifier(") + account
               + QStringLiteral(", ") + m_identifier + QLatin1Char(')');
    case Kind::invalidRemoteMeetingIdentity:
        return QStringLiteral("CompositeCalendarRepositoryError.invalidRemoteMeetingIdentity(") + account
               + QLatin1Char(')');
    }
    return {};
}

} // namespace quorvane
