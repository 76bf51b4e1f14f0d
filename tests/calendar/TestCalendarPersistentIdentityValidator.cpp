/*
 * Checks how CalendarPersistentIdentityValidator turns stored reconciliation records and the
 * calendars present now into a resolution of migrations and issues. Each migration pairs a stored
 * identity with a refreshed one, and each issue is a record the validator could not place. The
 * helpers build calDAV calendars and identities with fixed dates. identityIn builds the refreshed
 * identity a test expects. The cases cover inputs with nothing to do, refreshes in place, the
 * same-calendar rule, each reason a vanished calendar is reported, moves by fingerprint,
 * deduplication and a seeded randomized property check.
 */
#include "calendar/CalendarPersistentIdentityValidator.h"
#include "records/Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace quorvane;
using namespace Qt::StringLiterals;
using Record = CalendarReconciliationRecord;
using Reason = CalendarReconciliationReason;
using Resolution = CalendarPersistentIdentityResolution;

namespace {

// Defaults give every calendar the source "src" titled "Fastmail", so work and home differ only by
// identifier and title, and a calendar with the same title shares work's fingerprint.
CalendarDescriptor calendar(QString identifier, QString title, QString sourceIdentifier = u"src"_s,
                            QString sourceTitle = u"Fastmail"_s)
{
    return CalendarDescriptor(std::move(identifier), std::move(title), std::move(sourceIdentifier),
                              std::move(sourceTitle), CalendarSourceKind::calDAV, std::nullopt, false, true);
}

// Occurrence start 1000 and scheduled start 1060 are fixed, so the cases vary only source,
// calendar, series, fingerprint and the uniqueness flag.
MeetingIdentity identity(QString source, QString calendarIdentifier, QString series,
                         std::optional<CalendarFingerprint> fingerprint, bool unique)
{
    return MeetingIdentity(std::move(source), std::move(calendarIdentifier), std::move(series), Date(1000), Date(1060),
                           std::move(fingerprint), unique);
}

// The identity as the validator writes it for a present calendar.
MeetingIdentity identityIn(const CalendarDescriptor& present, const MeetingIdentity& stored, bool unique)
{
    // Series and both dates come from the stored identity, while source, calendar identifier and
    // fingerprint come from the present calendar. Only the uniqueness flag is left to the caller.
    return MeetingIdentity(present.sourceIdentifier, present.identifier, stored.seriesIdentifier,
                           stored.occurrenceStart, stored.scheduledStart, present.fingerprint(), unique);
}

// Both share source "src" and source title "Fastmail", so their fingerprints differ only by
// calendar title.
const CalendarDescriptor work = calendar(u"work"_s, u"Work"_s);
const CalendarDescriptor home = calendar(u"home"_s, u"Home"_s);

} // namespace

TEST(CalendarPersistentIdentityValidator, NothingToDoGivesAnEmptyResult)
{
    // Empty records and no calendars give the default-constructed resolution.
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate({}, {}), Resolution());
    // Selection records get no migration and no issue here, not even one naming the calendar
    // "gone" that is absent.
    const QList<Record> selectionsOnly{Record::calendarSelection(CalendarSelectionRecord(u"gone"_s, std::nullopt)),
                                       Record::calendarSelection(CalendarSelectionRecord::forCalendar(work))};
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate(selectionsOnly, {}), Resolution());

    // The stored identity already equals what the validator would write for work, with unique true
    // because no other listed calendar has work's fingerprint. So there is nothing to migrate.
    const auto current = identityIn(work, identity({}, {}, u"local:1"_s, {}, false), true);
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate({Record::delivery(current)}, {work, home}), Resolution());
}

TEST(CalendarPersistentIdentityValidator, RefreshesIdentitiesWhoseCalendarIsPresent)
{
    // Same title and source as work, hence the same fingerprint, so when both are present work's
    // fingerprint is shared.
    const auto twin = calendar(u"work-twin"_s, u"Work"_s);
    struct Case {
        const char* name;
        MeetingIdentity stored;
        QList<CalendarDescriptor> calendars;
        bool expectedUnique;
    };
    // Each stored identity sits in "work" and is stale in one field. The expected migration is to
    // identityIn(work, …), with uniqueness false only when twin shares the fingerprint.
    const Case cases[] = {
        {"empty source filled in",
         identity(u""_s, u"work"_s, u"local:1"_s, work.fingerprint(), true),
         {work, home},
         true},
        {"titles changed",
         identity(u"src"_s, u"work"_s, u"local:1"_s,
                  CalendarFingerprint(CalendarSourceKind::calDAV, u"Old"_s, u"Work"_s), true),
         {work},
         true},
        {"fingerprint gained", identity(u"src"_s, u"work"_s, u"external:1"_s, std::nullopt, false), {home, work}, true},
        {"another calendar gained the fingerprint",
         identity(u"src"_s, u"work"_s, u"external:1"_s, work.fingerprint(), true),
         {work, twin},
         false},
        {"uniqueness regained", identity(u"src"_s, u"work"_s, u"external:1"_s, work.fingerprint(), false), {work}, true},
    };
    for (const auto& c : cases) {
        const auto resolution = CalendarPersistentIdentityValidator::validate({Record::snooze(c.stored)}, c.calendars);
        EXPECT_EQ(resolution,
                  Resolution({CalendarIdentityMigration(c.stored, identityIn(work, c.stored, c.expectedUnique))}, {}))
            << c.name;
        // value(0) gives a default migration if none was produced, so this also fails when the
        // list is empty.
        EXPECT_TRUE(resolution.migrations.value(0).isValid()) << c.name;
    }
}

TEST(CalendarPersistentIdentityValidator, FirstCalendarWithTheIdentifierAndAFittingSourceIsTheSameCalendar)
{
    // Same identifier as work but under source "other-src", and listed before work.
    const auto elsewhere = calendar(u"work"_s, u"Work"_s, u"other-src"_s, u"iCloud"_s);
    const auto stored = identity(u"src"_s, u"work"_s, u"local:1"_s, work.fingerprint(), true);
    // Passing over elsewhere, the validator takes work, whose source fits the stored "src". The
    // identity is already current, so the result is empty.
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate({Record::delivery(stored)}, {elsewhere, work}),
              Resolution());

    // Under another non-empty source the calendar does not count as the same one.
    const auto record = Record::delivery(stored);
    // With only elsewhere, the stored non-empty source "src" does not fit, so the calendar counts
    // as vanished. The series "local:1" then gives localIdentityLost.
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate({record}, {elsewhere}),
              Resolution({}, {CalendarReconciliationIssue(record, Reason::localIdentityLost)}));
}

TEST(CalendarPersistentIdentityValidator, VanishedCalendarsAreDecidedStepByStep)
{
    // moved and movedTwin keep work's title and source, so both carry work's fingerprint under new
    // identifiers.
    const auto moved = calendar(u"work-new"_s, u"Work"_s);
    const auto movedTwin = calendar(u"work-a"_s, u"Work"_s);
    // The title holds only whitespace, which the validator treats as an incomplete fingerprint.
    const CalendarFingerprint blank(CalendarSourceKind::calDAV, u"Fastmail"_s, u" \n"_s);
    struct Case {
        const char* name;
        MeetingIdentity stored;
        QList<CalendarDescriptor> calendars;
        Reason reason;
        QList<QString> candidates;
    };
    // Cases follow the validator's order of checks. A local series is lost before any fingerprint
    // is consulted. A missing or blank fingerprint comes next, then a stored non-unique flag, then
    // the count of matching calendars.
    const Case cases[] = {
        {"local series, even with a matching fingerprint",
         identity(u"src"_s, u"gone"_s, u"local:1"_s, work.fingerprint(), true),
         {moved},
         Reason::localIdentityLost,
         {}},
        {"no fingerprint",
         identity(u"src"_s, u"gone"_s, u"external:1"_s, std::nullopt, true),
         {moved},
         Reason::incompleteLegacyFingerprint,
         {}},
        {"blank calendar title",
         identity(u"src"_s, u"gone"_s, u"external:1"_s, blank, true),
         {moved},
         Reason::incompleteLegacyFingerprint,
         {}},
        {"shared when stored, even with one match now",
         identity(u"src"_s, u"gone"_s, u"external:1"_s, work.fingerprint(), false),
         {moved},
         Reason::fingerprintWasNotUnique,
         {}},
        {"no calendar with the fingerprint",
         identity(u"src"_s, u"gone"_s, u"external:1"_s, work.fingerprint(), true),
         {home},
         Reason::noMatch,
         {}},
        {"two calendars with the fingerprint",
         identity(u"src"_s, u"gone"_s, u"external:1"_s, work.fingerprint(), true),
         {moved, home, movedTwin},
         Reason::ambiguousFingerprint,
         {u"work-a"_s, u"work-new"_s}},
    };
    // In the ambiguous case the calendars arrive as moved, home, movedTwin, yet the candidates are
    // expected as "work-a" then "work-new", so they come back sorted.
    for (const auto& c : cases) {
        // Exclusion records carry a fresh id each time. The issue must hold that exact record.
        const auto record = Record::exclusion(QUuid::createUuid(), c.stored);
        const auto resolution = CalendarPersistentIdentityValidator::validate({record}, c.calendars);
        EXPECT_EQ(resolution, Resolution({}, {CalendarReconciliationIssue(record, c.reason, c.candidates)})) << c.name;
        // An issue's selection is derived from the stored identity: its vanished calendar
        // identifier plus its stored fingerprint.
        EXPECT_EQ(resolution.issues.value(0).selection, CalendarSelectionRecord(u"gone"_s, c.stored.calendarFingerprint))
            << c.name;
    }
}

TEST(CalendarPersistentIdentityValidator, MovesAnExternalSeriesToTheOneCalendarWithItsFingerprint)
{
    // moved has a new identifier and a new source "src-new" but keeps the Work title and Fastmail
    // source title, so it alone matches the stored fingerprint. home does not.
    const auto moved = calendar(u"work-new"_s, u"Work"_s, u"src-new"_s);
    const auto stored = identity(u"src"_s, u"gone"_s, u"external:1"_s, moved.fingerprint(), true);
    const auto resolution = CalendarPersistentIdentityValidator::validate({Record::delivery(stored)}, {home, moved});
    // The migration takes the new source and identifier from moved and stays unique.
    EXPECT_EQ(resolution, Resolution({CalendarIdentityMigration(stored, identityIn(moved, stored, true))}, {}));
    EXPECT_TRUE(resolution.migrations.value(0).isValid());
}

TEST(CalendarPersistentIdentityValidator, OneMigrationPerIdentityAndOneIssuePerRecord)
{
    const auto moved = calendar(u"work-new"_s, u"Work"_s);
    const auto movable = identity(u"src"_s, u"gone"_s, u"external:1"_s, work.fingerprint(), true);
    const auto lost = identity(u"src"_s, u"gone"_s, u"local:2"_s, work.fingerprint(), true);
    const QUuid exclusionID = QUuid::createUuid();
    // movable appears in three records and yields one migration. lost appears in three records,
    // but records[5] equals records[4], so only records[3] and records[4] yield issues.
    const QList<Record> records{
        Record::exclusion(exclusionID, movable), Record::delivery(movable), Record::snooze(movable),
        Record::exclusion(exclusionID, lost),    Record::delivery(lost),    Record::delivery(lost),
    };
    EXPECT_EQ(CalendarPersistentIdentityValidator::validate(records, {moved}),
              Resolution({CalendarIdentityMigration(movable, identityIn(moved, movable, true))},
                         {CalendarReconciliationIssue(records[3], Reason::localIdentityLost),
                          CalendarReconciliationIssue(records[4], Reason::localIdentityLost)}));
}

// Whatever the stored records and the calendars, every migration is one the stores accept,
// each identity is migrated at most once and only from a record's identity, and the candidates
// of every issue are sorted.
TEST(CalendarPersistentIdentityValidator, EveryMigrationOverGeneratedInputsIsValid)
{
    // A fixed seed keeps all 3000 rounds reproducible.
    std::mt19937 random(20240611);
    // Draws uniformly from a pool, which must be non-empty. The records pool is drawn only after
    // the isEmpty check.
    const auto pick = [&](const auto& pool) {
        return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
    };
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };

    // Small pools force repeated identifiers, sources and fingerprints, so same-calendar matches,
    // shared fingerprints and ambiguity occur often.
    const std::vector<QString> identifiers{u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s};
    const std::vector<QString> sources{u"s1"_s, u"s2"_s};
    // Includes an empty stored source alongside the two real ones.
    const std::vector<QString> storedSources{u""_s, u"s1"_s, u"s2"_s};
    // The " " title produces blank fingerprints.
    const std::vector<QString> titles{u"Work"_s, u"Home"_s, u" "_s};
    const std::vector<QString> sourceTitles{u"Fastmail"_s, u"iCloud"_s};
    const std::vector<CalendarSourceKind> kinds{CalendarSourceKind::calDAV, CalendarSourceKind::local};
    const std::vector<QString> series{u"external:a"_s, u"external:b"_s, u"local:a"_s};
    const std::vector<Date> dates{Date(100), Date(160)};

    int sameCalendarMigrations = 0;
    int fingerprintMigrations = 0;
    for (int round = 0; round < 3000; ++round) {
        QList<CalendarDescriptor> calendars;
        // Zero to five calendars, so rounds with no calendars at all occur.
        const int calendarCount = std::uniform_int_distribution<int>(0, 5)(random);
        for (int i = 0; i < calendarCount; ++i) {
            calendars.append(CalendarDescriptor(pick(identifiers), pick(titles), pick(sources), pick(sourceTitles),
                                                pick(kinds), std::nullopt, false, true));
        }
        QList<Record> records;
        const int recordCount = std::uniform_int_distribution<int>(0, 8)(random);
        for (int i = 0; i < recordCount; ++i) {
            // 15% of the time an earlier record is repeated, to exercise deduplication.
            if (!records.isEmpty() && chance(15)) {
                records.append(pick(records));
                continue;
            }
            std::optional<CalendarFingerprint> print;
            // About one stored identity in five has no fingerprint.
            if (chance(80))
                print = CalendarFingerprint(pick(kinds), pick(sourceTitles), pick(titles));
            const MeetingIdentity stored(pick(storedSources), pick(identifiers), pick(series), pick(dates), pick(dates),
                                         print, chance(60));
            // Picks one of five record kinds. A selection record reuses the drawn fingerprint
            // under a random identifier.
            switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0:
                records.append(Record::calendarSelection(CalendarSelectionRecord(pick(identifiers), print)));
                break;
            case 1:
                records.append(Record::exclusion(QUuid::createUuid(), stored));
                break;
            case 2:
                records.append(Record::delivery(stored));
                break;
            case 3:
                records.append(Record::snooze(stored));
                break;
            default:
                records.append(Record::persistentIdentity(stored));
                break;
            }
        }

        const auto resolution = CalendarPersistentIdentityValidator::validate(records, calendars);
        QSet<MeetingIdentity> originals;
        for (const auto& migration : resolution.migrations) {
            // Counts a migration as same-calendar when the identifier is unchanged, and as a
            // fingerprint move otherwise.
            ++(migration.originalIdentity.calendarIdentifier == migration.currentIdentity.calendarIdentifier
                   ? sameCalendarMigrations
                   : fingerprintMigrations);
            EXPECT_TRUE(migration.isValid()) << json::toBytes(migration.toJson()).toStdString();
            // A migration must change something.
            EXPECT_FALSE(migration.originalIdentity == migration.currentIdentity);
            // No original identity may be migrated twice, even when the records repeat it.
            EXPECT_FALSE(originals.contains(migration.originalIdentity));
            originals.insert(migration.originalIdentity);
            // The original must be the identity of some input record.
            EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                    [&](const Record& r) { return r.identity() == migration.originalIdentity; }));
        }
        for (const auto& issue : resolution.issues) {
            // Selection records never produce issues here, so neither the selection component nor
            // conflictingSelection can appear.
            EXPECT_NE(issue.reason, Reason::conflictingSelection);
            EXPECT_NE(issue.component(), CalendarReconciliationComponent::calendarSelection);
            EXPECT_TRUE(std::is_sorted(issue.candidateCalendarIdentifiers.begin(),
                                       issue.candidateCalendarIdentifiers.end(), text::plainLess));
        }
    }
    // The generator must reach both kinds of migration to say anything.
    EXPECT_GT(sameCalendarMigrations, 100);
    // More than 100 of each kind over 3000 rounds shows the generator reaches both paths.
    EXPECT_GT(fingerprintMigrations, 100);
}
