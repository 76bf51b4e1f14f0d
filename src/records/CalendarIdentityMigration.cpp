#include "records/CalendarIdentityMigration.h"

#include "records/Json.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "records/Text.h"

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// Only the original side's emptiness counts: an identity that lost its source on the way
// must not excuse one that had a source.
bool sourceMayFollow(const MeetingIdentity& original, const MeetingIdentity& current)
{
    return original.sourceIdentifier.isEmpty() || text::equivalent(original.sourceIdentifier, current.sourceIdentifier);
}

bool isSameCalendarByIdentifier(const MeetingIdentity& original, const MeetingIdentity& current)
{
    return text::equivalent(original.calendarIdentifier, current.calendarIdentifier)
           && sourceMayFollow(original, current);
}

// A connected-account calendar identifier written in another spelling (an upper-case account
// UUID, a padded or standard-alphabet value) names the same calendar as the spelling the
// program writes today; reconciliation rewrites such stored identities to today's spelling.
bool isSameRemoteCalendarRespelled(const MeetingIdentity& original, const MeetingIdentity& current)
{
    const auto originalCalendar = RemoteCalendarIdentityNamespace::decode(original.calendarIdentifier);
    if (!originalCalendar)
        return false;
    const auto currentCalendar = RemoteCalendarIdentityNamespace::decode(current.calendarIdentifier);
    return currentCalendar && *originalCalendar == *currentCalendar && sourceMayFollow(original, current);
}

bool isSameCalendarByFingerprint(const MeetingIdentity& original, const MeetingIdentity& current)
{
    return original.seriesIdentifier.startsWith("external:"_L1) && original.calendarFingerprint
           && original.calendarFingerprint->isComplete() && current.calendarFingerprint
           && *current.calendarFingerprint == *original.calendarFingerprint && original.calendarFingerprintIsUnique
           && current.calendarFingerprintIsUnique;
}

} // namespace

bool CalendarIdentityMigration::isValid() const
{
    if (!text::equivalent(originalIdentity.seriesIdentifier, currentIdentity.seriesIdentifier))
        return false;
    if (originalIdentity.occurrenceStart != currentIdentity.occurrenceStart
        || originalIdentity.scheduledStart != currentIdentity.scheduledStart)
        return false;
    return isSameCalendarByIdentifier(originalIdentity, currentIdentity)
           || isSameRemoteCalendarRespelled(originalIdentity, currentIdentity)
           || isSameCalendarByFingerprint(originalIdentity, currentIdentity);
}

CalendarIdentityMigration CalendarIdentityMigration::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return CalendarIdentityMigration(reader.required<MeetingIdentity>("originalIdentity"_L1),
                                     reader.required<MeetingIdentity>("currentIdentity"_L1));
}

QJsonObject CalendarIdentityMigration::toJson() const
{
    return json::ObjectWriter()
        .set("originalIdentity"_L1, originalIdentity)
        .set("currentIdentity"_L1, currentIdentity)
        .object();
}

} // namespace quorvane
