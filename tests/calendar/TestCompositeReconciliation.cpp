/*
 * Checks how the composite calendar repository's reconcile and resolvePersistentIdentities map
 * stored meeting identities onto the calendars its sources list now. Each test builds a fresh
 * ReconcileFixture with one desktop calendar and one Google account holding "Personal" in source
 * "Ada", passes a list of records and compares the returned migrations and issues. Several tests
 * also read the fake local source's received records, the call log and the health list. Together
 * these pin which sources are asked, the order results come back in, and how a failing source
 * shows up. The last test applies a result to an ExclusionStore.
 */
#include "calendar/CompositeTesting.h"

#include "platform/InMemoryPreferenceStore.h"
#include "records/ExclusionStore.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Records = QList<CalendarReconciliationRecord>;
using Migrations = QList<CalendarIdentityMigration>;
using Issues = QList<CalendarReconciliationIssue>;
using Reason = CalendarReconciliationReason;

// The desktop store has one calendar; the Google account has one calendar "Personal" in its
// source "Ada".
struct ReconcileFixture : CompositeFixture {
    // Members initialize in declaration order, so desk and the Google backend exist before the
    // constructor body puts them into the fake sources' groups.
    CalendarDescriptor desk = localCalendar(QStringLiteral("desk"), QStringLiteral("Desk"));
    // The returned fake backend is what tests configure through its groups and groupsError
    // members.
    std::shared_ptr<FakeRemoteCalendarBackend> google = addAccount(googleAccount());

    ReconcileFixture()
    {
        local->groups = {groupOf({desk})};
        google->groups = {RemoteCalendarGroup(QStringLiteral("ada"), QStringLiteral("Ada"),
                                              {remoteCalendar(QStringLiteral("primary"), QStringLiteral("Personal"))})};
    }
};

// The Google calendar "primary" in the namespace, its source, and its current fingerprint.
QString primaryCalendar()
{
    // Most remote cases derive their variants from this identifier by text replacement, so it must
    // hold the lower-case account UUID and the ":google:" field.
    return namespacedCalendar(googleAccount(), QStringLiteral("primary"));
}

QString adaSource()
{
    // The source identifier of group "ada"; a current remote identity carries it, and a record
    // with an empty source is expected to gain it.
    return RemoteCalendarIdentityNamespace::sourceIdentifier(googleAccount(), QStringLiteral("ada"));
}

CalendarFingerprint personal()
{
    // Matches the source and calendar titles the fixture gives the Google group and calendar, so
    // it is the fingerprint every successful remote migration is expected to write.
    return CalendarFingerprint(CalendarSourceKind::google, QStringLiteral("Ada"), QStringLiteral("Personal"));
}

MeetingIdentity remoteIdentity(const QString& calendarIdentifier, const QString& sourceIdentifier,
                               std::optional<CalendarFingerprint> fingerprint)
{
    // The series, the times at(0) to at(30) and the final flag are fixed, so two remote identities
    // differ only in calendar, source and fingerprint; that lets a result compare equal to
    // remoteIdentity(primary).
    return MeetingIdentity(sourceIdentifier, calendarIdentifier,
                           RemoteCalendarIdentityNamespace::seriesIdentifier(googleAccount(), QStringLiteral("s1")),
                           at(0), at(30), std::move(fingerprint), false);
}

MeetingIdentity remoteIdentity(const QString& calendarIdentifier, const QString& sourceIdentifier)
{
    // Keeps the current fingerprint, so only the calendar and source identifiers vary.
    return remoteIdentity(calendarIdentifier, sourceIdentifier, personal());
}

MeetingIdentity remoteIdentity(const QString& calendarIdentifier)
{
    // With both defaults this builds the fully current identity, the target of every expected
    // remote migration.
    return remoteIdentity(calendarIdentifier, adaSource(), personal());
}

// The same meeting in the desktop calendar, stored under an old title of the calendar.
MeetingIdentity staleLocalIdentity(const CalendarDescriptor& desk)
{
    // The fingerprint names the calendar "Old desk" while the fixture calls it "Desk", so the
    // local source should report a migration to desk's current fingerprint.
    return MeetingIdentity(desk.sourceIdentifier, desk.identifier, QStringLiteral("local:series"), at(0), at(0),
                           CalendarFingerprint(CalendarSourceKind::local, desk.sourceTitle, QStringLiteral("Old desk")),
                           true);
}

QString withUpperCaseAccount(QString identifier)
{
    // Lower-casing first makes the search text match the lower-case UUID the identifier holds;
    // replace is case-sensitive.
    const QString lower = googleAccount().id.toString(QUuid::WithoutBraces).toLower();
    // Only the UUID changes case; the prefix, provider and calendar fields keep their spelling.
    return identifier.replace(lower, lower.toUpper());
}

TEST(CompositeReconciliation, RemoteRecordsFollowTheirCalendarThroughAccountAndProviderIdentifier)
{
    const QString primary = primaryCalendar();
    const MeetingIdentity current = remoteIdentity(primary);
    const auto renamed = remoteIdentity(
        primary, adaSource(),
        CalendarFingerprint(CalendarSourceKind::google, QStringLiteral("Ada"), QStringLiteral("Old title")));
    // An empty source and no fingerprint: the expected migration fills both from the listed
    // calendar.
    const auto withoutSource = remoteIdentity(primary, QString(), std::nullopt);
    const auto upperCase = remoteIdentity(withUpperCaseAccount(primary));
    const auto fourParts = remoteIdentity(QStringLiteral("quorvane.remote.v1:google:x:calendar"));
    // A provider field the composite does not know is expected to give noMatch rather than be
    // skipped.
    const auto unknownProvider =
        remoteIdentity(QString(primary).replace(QStringLiteral(":google:"), QStringLiteral(":yahoo:")));
    // The account's UUID under the other known provider is still noMatch: the provider field must
    // agree with the account.
    const auto otherProvider =
        remoteIdentity(QString(primary).replace(QStringLiteral(":google:"), QStringLiteral(":microsoft:")));
    const auto removed = remoteIdentity(namespacedCalendar(googleAccount(), QStringLiteral("gone")));
    const auto otherSource = remoteIdentity(primary, QStringLiteral("some other source"));
    // This UUID belongs to no account in the fixture, and the case expects neither a migration nor
    // an issue, so records of accounts that are not connected are left alone.
    const auto disconnected = remoteIdentity(namespacedCalendar(
        account(RemoteCalendarProviderKind::google, "11111111-2222-4333-8444-555555555555", QStringLiteral("old")),
        QStringLiteral("primary")));

    // Every migration target is the same current identity, whatever was stale in the original.
    auto migratedTo = [&](const MeetingIdentity& original) { return CalendarIdentityMigration(original, current); };
    struct Case {
        const char* name;
        Records records;
        Migrations migrations;
        Issues issues;
    };
    // In the second case a delivery and a snooze share one identity yet give one migration, so
    // migrations are per identity, not per record.
    const Case cases[] = {
        {"already current", {CalendarReconciliationRecord::snooze(current)}, {}, {}},
        {"a new calendar title: one migration for a delivery and a snooze",
         {CalendarReconciliationRecord::delivery(renamed), CalendarReconciliationRecord::snooze(renamed)},
         {migratedTo(renamed)},
         {}},
        {"an empty source identifier and no fingerprint are filled in",
         {CalendarReconciliationRecord::delivery(withoutSource)},
         {migratedTo(withoutSource)},
         {}},
        {"an upper-case account UUID is rewritten",
         {CalendarReconciliationRecord::delivery(upperCase)},
         {migratedTo(upperCase)},
         {}},
        {"four parts after the prefix",
         {CalendarReconciliationRecord::delivery(fourParts)},
         {},
         {CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(fourParts), Reason::noMatch)}},
        {"an unknown provider",
         {CalendarReconciliationRecord::delivery(unknownProvider)},
         {},
         {CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(unknownProvider), Reason::noMatch)}},
        {"the account is now of the other provider",
         {CalendarReconciliationRecord::delivery(otherProvider)},
         {},
         {CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(otherProvider), Reason::noMatch)}},
        {"the calendar left its account",
         {CalendarReconciliationRecord::delivery(removed)},
         {},
         {CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(removed), Reason::noMatch)}},
        {"another source identifier",
         {CalendarReconciliationRecord::delivery(otherSource)},
         {},
         {CalendarReconciliationIssue(CalendarReconciliationRecord::delivery(otherSource), Reason::noMatch)}},
        {"an account that is not connected any more", {CalendarReconciliationRecord::delivery(disconnected)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps fake state and recorded calls from leaking between cases.
        ReconcileFixture f;
        EXPECT_EQ(runTask(f.composite.reconcile(c.records)),
                  CalendarPersistentIdentityResolution(c.migrations, c.issues));
        // Every record here is remote, so none may be handed to the local source.
        EXPECT_TRUE(f.local->reconciledRecords.isEmpty());
    }
}

TEST(CompositeReconciliation, AnEmptyListAsksNoSource)
{
    ReconcileFixture f;
    // Seeds a health issue for every source. A source that is asked and answers clears its entry,
    // so the entries left show who was not asked.
    f.recordFailureOfEverySource();
    const auto before = f.health();
    EXPECT_EQ(runTask(f.composite.reconcile({})), CalendarPersistentIdentityResolution());
    // An empty list makes no call at all, not even for authorization or account listing.
    EXPECT_TRUE(f.log->calls.isEmpty());
    EXPECT_EQ(f.health(), before);
}

TEST(CompositeReconciliation, SelectionRecordsYieldNothingButTheAccountsAreStillAsked)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    f.recordFailureOfEverySource();
    const Records records{
        CalendarReconciliationRecord::calendarSelection(CalendarSelectionRecord(primary, std::nullopt)),
        CalendarReconciliationRecord::calendarSelection(CalendarSelectionRecord(QStringLiteral("desk"), std::nullopt))};
    EXPECT_EQ(runTask(f.composite.reconcile(records)), CalendarPersistentIdentityResolution());
    // Selection records give no migrations, yet the account is still asked to list its calendars
    // once, which clears its health issue.
    EXPECT_EQ(f.log->callsOf(QStringLiteral("g-user")), QStringList{QStringLiteral("g-user.calendarGroups")});
    EXPECT_TRUE(f.log->callsOf(QStringLiteral("local.reconcile")).isEmpty());
    // Only the local entry stays, because the local source never received the selection records.
    EXPECT_EQ(f.healthIdentifiers(), QStringList{QStringLiteral("local")});
}

TEST(CompositeReconciliation, LocalResultsComeFirstEvenWhenRemoteRecordsLeadTheList)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    const auto renamed = remoteIdentity(primary, QString());
    const auto local = staleLocalIdentity(f.desk);
    // An empty source and a calendar outside the remote namespace send this record to the local
    // source, whose fake reports it as localIdentityLost.
    const auto lost = MeetingIdentity(QString(), QStringLiteral("vanished"), QStringLiteral("local:x"), at(0));
    const auto removed = remoteIdentity(namespacedCalendar(googleAccount(), QStringLiteral("gone")));
    const Records records{CalendarReconciliationRecord::delivery(renamed),
                          CalendarReconciliationRecord::delivery(removed),
                          CalendarReconciliationRecord::exclusion(QUuid::createUuid(), local),
                          CalendarReconciliationRecord::snooze(lost)};

    const auto resolution = runTask(f.composite.reconcile(records));
    // Local migrations come before remote ones even though the remote records lead the list.
    ASSERT_EQ(resolution.migrations.size(), 2);
    EXPECT_EQ(resolution.migrations[0].originalIdentity, local);
    EXPECT_EQ(resolution.migrations[1].originalIdentity, renamed);
    ASSERT_EQ(resolution.issues.size(), 2);
    EXPECT_EQ(resolution.issues[0].reason, Reason::localIdentityLost);
    // The remote noMatch follows the local issue and keeps the original record, so callers can
    // match it back.
    EXPECT_EQ(resolution.issues[1], CalendarReconciliationIssue(records[1], Reason::noMatch));
    // The local source sees only the records of its own calendars.
    EXPECT_EQ(f.local->reconciledRecords, (QList<Records>{Records{records[2], records[3]}}));
}

TEST(CompositeReconciliation, WithoutFullAccessLocalRecordsYieldNothingAndTheLocalIssueStays)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    f.recordFailureOfEverySource();
    // With restricted access the local source is not asked, so its stale record yields neither
    // migration nor issue.
    f.local->state = CalendarAuthorizationState::restricted;
    const auto resolution =
        runTask(f.composite.reconcile({CalendarReconciliationRecord::delivery(staleLocalIdentity(f.desk)),
                                       CalendarReconciliationRecord::delivery(remoteIdentity(primary, QString()))}));
    // The one migration is the remote record's; local authorization does not hold back remote
    // results.
    EXPECT_EQ(resolution.migrations.size(), 1);
    EXPECT_TRUE(resolution.issues.isEmpty());
    EXPECT_TRUE(f.local->reconciledRecords.isEmpty());
    // The account answered and cleared its entry; the local entry stays because the local source
    // was never asked.
    EXPECT_EQ(f.healthIdentifiers(), QStringList{QStringLiteral("local")});
}

TEST(CompositeReconciliation, AFailingSourceYieldsAnIssueOfItsOwnAndNeverReportsItsRecords)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    f.local->reconcileError = errorPointer(SourceError(QStringLiteral("store closed")));
    const auto stale = remoteIdentity(primary, QString());
    const Records records{CalendarReconciliationRecord::delivery(staleLocalIdentity(f.desk)),
                          CalendarReconciliationRecord::delivery(stale)};
    // The local failure drops the local record's migration and issue alike, but the remote
    // migration is still returned.
    EXPECT_EQ(runTask(f.composite.reconcile(records)),
              CalendarPersistentIdentityResolution({CalendarIdentityMigration(stale, remoteIdentity(primary))}, {}));
    ASSERT_EQ(f.health().size(), 1);
    EXPECT_EQ(f.health()[0],
              CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(), QStringLiteral("Desktop Calendar"),
                                        QStringLiteral("store closed"), false));

    // The account fails to list its calendars: its records are skipped, not reported.
    f.local->reconcileError = nullptr;
    // Reusing the fixture, the local health entry from the first call stays: the next list has no
    // local record, so the local source is not asked again.
    f.google->groupsError =
        errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google));
    const auto removed = remoteIdentity(namespacedCalendar(googleAccount(), QStringLiteral("gone")));
    const auto resolution = runTask(f.composite.reconcile({CalendarReconciliationRecord::delivery(removed)}));
    // The account cannot list its calendars, so its record is neither migrated nor reported as
    // noMatch.
    EXPECT_EQ(resolution, CalendarPersistentIdentityResolution());
    EXPECT_EQ(f.healthIdentifiers(),
              (QStringList{QStringLiteral("local"), CompositeCalendarRepository::healthIdentifier(googleAccount())}));
}

TEST(CompositeReconciliation, PersistentIdentitiesGiveTheirIssuesOnly)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    const auto removed = remoteIdentity(namespacedCalendar(googleAccount(), QStringLiteral("gone")));
    // The renamed identity resolves silently, since this call returns issues only. The removed one
    // comes back wrapped as a persistentIdentity record with noMatch.
    EXPECT_EQ(runTask(f.composite.resolvePersistentIdentities({remoteIdentity(primary, QString()), removed})),
              Issues{CalendarReconciliationIssue(CalendarReconciliationRecord::persistentIdentity(removed),
                                                 Reason::noMatch)});
}

// A stored exclusion of a connected account's calendar, written with an upper-case account UUID,
// must not block the migrations of every other stored record: the store takes the re-spelling
// together with an ordinary migration of a desktop calendar's exclusion.
TEST(CompositeReconciliation, TheExclusionStoreAcceptsARespelledRemoteCalendarBesideALocalMigration)
{
    const QString primary = primaryCalendar();
    ReconcileFixture f;
    InMemoryPreferenceStore defaults;
    // Backed by an in-memory preference store, so the test writes nothing outside the process.
    ExclusionStore store(defaults, QStringLiteral("Vigilet.exclusions"));
    const auto localExclusion = store.addExclusion(staleLocalIdentity(f.desk), ExclusionScope::series, at(-60));
    const auto remoteExclusion =
        store.addExclusion(remoteIdentity(withUpperCaseAccount(primary)), ExclusionScope::occurrence, at(-60));

    Records records;
    // Records carry the store's own exclusion ids, so the resulting migrations refer to what the
    // store holds.
    for (const auto& record : store.records())
        records.append(CalendarReconciliationRecord::exclusion(record.id, record.identity));
    const auto resolution = runTask(f.composite.reconcile(records));
    // Assertions stop the test on any issue, so migrateIdentities never runs on a partial result.
    ASSERT_TRUE(resolution.issues.isEmpty());
    // One migration re-spells the remote UUID in lower case; the other refreshes the desktop
    // exclusion's old fingerprint.
    ASSERT_EQ(resolution.migrations.size(), 2);

    // Both migrations go to the store in one call, the case the comment above the test describes.
    store.migrateIdentities(resolution.migrations);

    QHash<QUuid, MeetingIdentity> stored;
    for (const auto& record : store.records())
        stored.insert(record.id, record.identity);
    // The re-spelled exclusion now equals the canonical current identity, with a lower-case UUID,
    // source and fingerprint.
    EXPECT_EQ(stored.value(remoteExclusion.id), remoteIdentity(primary));
    EXPECT_EQ(stored.value(localExclusion.id).calendarFingerprint, f.desk.fingerprint());
}

} // namespace
