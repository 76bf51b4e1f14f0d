/*
 * Implements the snooze option's raw-value conversion and hash, the alert's two exclusion choices,
 * and FullScreenAlertAction's accessors, equality and hash. Equality and hash both branch on the
 * kind, then use only that kind's fields.
 */
#include "alert/FullScreenAlertAction.h"

#include <QCoreApplication>

namespace quorvane {

// The case name from EnumCases is the raw value, so untilStart gives "untilStart".
QString rawValue(FullScreenAlertSnooze option)
{
    return caseName(option);
}

std::optional<FullScreenAlertSnooze> fullScreenAlertSnooze(QStringView rawValue)
{
    return caseNamed<FullScreenAlertSnooze>(rawValue);
}

// Hashes the raw value text, so the hash follows the case name rather than the enumerator's
// number.
size_t qHash(FullScreenAlertSnooze option, size_t seed)
{
    return ::qHash(rawValue(option), seed);
}

QList<AlertExclusionOption> AlertExclusionOption::options()
{
    // The order is kept: occurrence first, then series, with titles translated in the
    // AlertExclusionOption context.
    return {
        {QCoreApplication::translate("AlertExclusionOption", "Only this occurrence"), ExclusionScope::occurrence},
        {QCoreApplication::translate("AlertExclusionOption", "Entire series"), ExclusionScope::series},
    };
}

const MeetingOccurrence& FullScreenAlertAction::meeting() const
{
    if (const auto* join = std::get_if<Join>(&m_payload))
        return join->meeting;
    return std::get<Exclude>(m_payload).meeting;
}

const QList<MeetingIdentity>& FullScreenAlertAction::meetingIDs() const
{
    if (const auto* dismiss = std::get_if<Dismiss>(&m_payload))
        return dismiss->meetingIDs;
    if (const auto* snooze = std::get_if<Snooze>(&m_payload))
        return snooze->meetingIDs;
    return std::get<Expired>(m_payload).meetingIDs;
}

bool FullScreenAlertAction::operator==(const FullScreenAlertAction& other) const
{
    // Different kinds are never equal, so the switch only compares two actions of the same kind.
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::join:
        return meeting() == other.meeting();
    case Kind::exclude:
        return meeting() == other.meeting() && scope() == other.scope();
    case Kind::snooze:
        return equivalent(meetingIDs(), other.meetingIDs()) && option() == other.option();
    case Kind::dismiss:
    case Kind::expired:
        return equivalent(meetingIDs(), other.meetingIDs());
    }
    return false;
}

size_t qHash(const FullScreenAlertAction& action, size_t seed)
{
    using Kind = FullScreenAlertAction::Kind;
    switch (action.kind()) {
    case Kind::join:
        return hashFields(seed, action.kind(), action.meeting());
    case Kind::exclude:
        return hashFields(seed, action.kind(), action.meeting(), action.scope());
    case Kind::snooze:
        // The snooze option enters the hash by its raw text, as in the option's own qHash.
        return hashFields(seed, action.kind(), action.meetingIDs(), rawValue(action.option()));
    case Kind::dismiss:
    case Kind::expired:
        return hashFields(seed, action.kind(), action.meetingIDs());
    }
    return seed;
}

} // namespace quorvane
