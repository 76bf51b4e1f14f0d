/*
 * Checks when a CalendarIdentityMigration from a stored meeting identity to a current one counts
 * as valid, and how such migrations pass through identityMigrationMap and JSON. Keeping source and
 * calendar is accepted even when titles change, and an empty stored source may be filled in. A
 * change of source or calendar needs an external series and equal, complete, unique fingerprints
 * on both sides. A respelled remote calendar identifier is accepted when it still names the same
 * account, provider and calendar. In every case the series and both start dates must stay exactly
 * equal.
 */
#include "records/CalendarIdentityMigration.h"
#include "records/IdentityMigrationMap.h"
#include "records/RemoteCalendarIdentityNamespace.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

const CalendarFingerprint work(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Work"_s);

// Defaults give an external series, the shared unique fingerprint and equal occurrence and
// scheduled starts, so each case changes only the fields it is about.
MeetingIdentity identity(QString source, QString calendar, QString series = u"external:abc"_s,
                         std::optional<CalendarFingerprint> fingerprint = work, bool unique = true,
                         Date occurrenceStart = Date(1000), Date scheduledStart = Date(1000))
{
    return MeetingIdentity(std::move(source), std::move(calendar), std::move(series), occurrenceStart, scheduledStart,
                           std::move(fingerprint), unique);
}

const QString remoteSource = u"quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:source:dXNlci0x"_s;
const QString remoteCalendar = u"quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:cHJpbWFyeQ"_s;
const QString remoteSeries = u"external:quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:series:czE"_s;

// The unique flag defaults to false here, so the fingerprint route is closed and only the
// identifier comparison can accept a change of calendar.
MeetingIdentity remote(QString source, QString calendar, bool unique = false)
{
    return identity(std::move(source), std::move(calendar), remoteSeries,
                    CalendarFingerprint(CalendarSourceKind::google, u"ann@example.com"_s, u"Work"_s), unique);
}

} // namespace

TEST(CalendarIdentityMigration, ValidityRules)
{
    const CalendarFingerprint renamed(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Work (old)"_s);
    const CalendarFingerprint blankTitle(CalendarSourceKind::calDAV, u"Fastmail"_s, u"  "_s);
    struct Case {
        const char* name;
        MeetingIdentity original;
        MeetingIdentity current;
        bool valid;
    };
    // Each row gives a name, the stored and current identities and the expected result. For
    // example, s/c to t/d passes because both sides keep the external series and the same unique,
    // complete fingerprint, yet the same move with series local:x is refused. Comparisons are
    // exact, so a change of case in the series or calendar also refuses.
    const Case cases[] = {
        {"unchanged", identity(u"s"_s, u"c"_s), identity(u"s"_s, u"c"_s), true},
        {"same calendar, new titles", identity(u"s"_s, u"c"_s, u"local:x"_s, renamed, false),
         identity(u"s"_s, u"c"_s, u"local:x"_s), true},
        {"empty original source filled in", identity(u""_s, u"c"_s, u"local:x"_s),
         identity(u"s"_s, u"c"_s, u"local:x"_s), true},
        {"empty current source does not excuse", identity(u"s"_s, u"c"_s, u"local:x"_s),
         identity(u""_s, u"c"_s, u"local:x"_s), false},
        {"new source, local series", identity(u"s"_s, u"c"_s, u"local:x"_s), identity(u"t"_s, u"c"_s, u"local:x"_s),
         false},
        {"new source, unique fingerprints", identity(u"s"_s, u"c"_s), identity(u"t"_s, u"c"_s), true},
        {"new calendar, local series", identity(u"s"_s, u"c"_s, u"local:x"_s), identity(u"s"_s, u"d"_s, u"local:x"_s),
         false},
        {"new calendar, unique fingerprints", identity(u"s"_s, u"c"_s), identity(u"t"_s, u"d"_s), true},
        {"new calendar, original not unique", identity(u"s"_s, u"c"_s, u"external:abc"_s, work, false),
         identity(u"s"_s, u"d"_s), false},
        {"new calendar, current not unique", identity(u"s"_s, u"c"_s),
         identity(u"s"_s, u"d"_s, u"external:abc"_s, work, false), false},
        {"new calendar, fingerprints differ", identity(u"s"_s, u"c"_s),
         identity(u"s"_s, u"d"_s, u"external:abc"_s, renamed), false},
        {"new calendar, incomplete fingerprint", identity(u"s"_s, u"c"_s, u"external:abc"_s, blankTitle),
         identity(u"s"_s, u"d"_s, u"external:abc"_s, blankTitle), false},
        {"new calendar, no fingerprint", identity(u"s"_s, u"c"_s, u"external:abc"_s, std::nullopt),
         identity(u"s"_s, u"d"_s), false},
        {"series changes", identity(u"s"_s, u"c"_s), identity(u"s"_s, u"c"_s, u"external:abd"_s), false},
        {"series differs in case only", identity(u"s"_s, u"c"_s), identity(u"s"_s, u"c"_s, u"EXTERNAL:abc"_s), false},
        {"scheduled start alone changes", identity(u"s"_s, u"c"_s),
         identity(u"s"_s, u"c"_s, u"external:abc"_s, work, true, Date(1000), Date(1060)), false},
        {"occurrence start changes", identity(u"s"_s, u"c"_s),
         identity(u"s"_s, u"c"_s, u"external:abc"_s, work, true, Date(1060), Date(1000)), false},
        {"calendar differs in case only", identity(u"s"_s, u"c"_s, u"local:x"_s),
         identity(u"s"_s, u"C"_s, u"local:x"_s), false},
    };
    // The case name is streamed into the failure message so that a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(CalendarIdentityMigration(c.original, c.current).isValid(), c.valid) << c.name;
}

// A connected-account identity stored under another spelling of its calendar identifier is
// rewritten to today's spelling by reconciliation; fingerprints of remote calendars are never
// unique, so only the decoded calendar can vouch for such a migration.
TEST(CalendarIdentityMigration, AcceptsARespelledRemoteCalendarIdentifier)
{
    // The account segment is spelled in upper case but otherwise matches; it must be taken as the
    // same account.
    const QString upperCaseAccount =
        u"quorvane.remote.v1:google:5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F:calendar:cHJpbWFyeQ"_s;
    // Trailing padding on the encoded calendar value must not make it another calendar.
    const QString paddedValue = remoteCalendar + u"=="_s;
    const QString otherCalendar = u"quorvane.remote.v1:google:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:b3RoZXI"_s;
    // Only the account segment differs from the current identifier, so the move must be refused.
    const QString otherAccount =
        u"quorvane.remote.v1:google:00000000-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:cHJpbWFyeQ"_s;
    const QString otherProvider =
        u"quorvane.remote.v1:microsoft:5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f:calendar:cHJpbWFyeQ"_s;
    // The account is only respelled, but the encoded value cannot be decoded, so nothing can vouch
    // for the calendar and the move is refused.
    const QString undecodable = u"quorvane.remote.v1:google:5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F:calendar:c*"_s;
    struct Case {
        const char* name;
        MeetingIdentity original;
        MeetingIdentity current;
        bool valid;
    };
    // Only the calendar identifier differs between sides, except in the source rows: an empty
    // stored source is still filled in, while a different one refuses the move.
    const Case cases[] = {
        {"upper-case account", remote(remoteSource, upperCaseAccount), remote(remoteSource, remoteCalendar), true},
        {"padded value", remote(remoteSource, paddedValue), remote(remoteSource, remoteCalendar), true},
        {"empty original source", remote(u""_s, upperCaseAccount), remote(remoteSource, remoteCalendar), true},
        {"source changes", remote(u"other"_s, upperCaseAccount), remote(remoteSource, remoteCalendar), false},
        {"another calendar", remote(remoteSource, otherCalendar), remote(remoteSource, remoteCalendar), false},
        {"another account", remote(remoteSource, otherAccount), remote(remoteSource, remoteCalendar), false},
        {"another provider", remote(remoteSource, otherProvider), remote(remoteSource, remoteCalendar), false},
        {"original does not decode", remote(remoteSource, undecodable), remote(remoteSource, remoteCalendar), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarIdentityMigration(c.original, c.current).isValid(), c.valid) << c.name;

    // The series and dates still have to stay as they are.
    auto moved = remote(remoteSource, remoteCalendar);
    // A respelled calendar does not excuse a changed scheduled start.
    moved.scheduledStart = Date(2000);
    EXPECT_FALSE(CalendarIdentityMigration(remote(remoteSource, upperCaseAccount), moved).isValid());
    auto otherSeries = remote(remoteSource, remoteCalendar);
    otherSeries.seriesIdentifier = u"external:other"_s;
    EXPECT_FALSE(CalendarIdentityMigration(remote(remoteSource, upperCaseAccount), otherSeries).isValid());
}

// Reconciliation produces such a migration for an identity stored under an older spelling; the
// stores validate the whole list at once, so refusing it would stop every later migration too.
TEST(CalendarIdentityMigration, StoresAcceptARespellingAlongsideAnOrdinaryMigration)
{
    const QString upperCaseAccount =
        u"quorvane.remote.v1:google:5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F:calendar:cHJpbWFyeQ"_s;
    const CalendarIdentityMigration respelling(remote(remoteSource, upperCaseAccount),
                                               remote(remoteSource, remoteCalendar));
    const CalendarIdentityMigration sourceFilledIn(identity(u""_s, u"c"_s, u"local:x"_s),
                                                   identity(u"s"_s, u"c"_s, u"local:x"_s));
    // Both migrations must be accepted in one call; a size of 2 shows that neither was dropped or
    // made the list fail.
    const auto map = identityMigrationMap({respelling, sourceFilledIn});
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(respelling.originalIdentity), respelling.currentIdentity);
    EXPECT_EQ(map.value(sourceFilledIn.originalIdentity), sourceFilledIn.currentIdentity);
}

TEST(CalendarIdentityMigration, JsonRoundTripsAndRequiresBothIdentities)
{
    // The original has no fingerprint and is not unique, but source and calendar are unchanged, so
    // the migration is still valid and round-trips.
    const CalendarIdentityMigration migration(identity(u""_s, u"c"_s, u"local:x"_s, std::nullopt, false),
                                              identity(u"s"_s, u"c"_s, u"local:x"_s));
    const QJsonObject object = migration.toJson();
    // toJson writes exactly the two identity keys.
    EXPECT_EQ(object.size(), 2);
    EXPECT_EQ(CalendarIdentityMigration::fromJson(object), migration);
    // Removing either identity key must throw JsonDecodingError rather than yield a partial
    // migration.
    for (const auto& key : {u"originalIdentity"_s, u"currentIdentity"_s}) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_THROW(CalendarIdentityMigration::fromJson(missing), JsonDecodingError) << key.toStdString();
    }
}
