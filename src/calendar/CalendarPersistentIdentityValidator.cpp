/*
 * Ties each stored identity to the calendars present, deciding per record in list order. Duplicate
 * records and records with no identity are skipped; an identity whose calendar is still present is
 * refreshed from it, and any other is migrated only when its stored fingerprint, known to be
 * complete and unique, names exactly one present calendar. Migrations are collected once per
 * original identity through `migrated`, while issues are collected once per distinct record.
 */
#include "calendar/CalendarPersistentIdentityValidator.h"

#include "calendar/CalendarSelectionResolver.h"
#include "records/Text.h"

#include <QSet>

namespace quorvane {

using namespace Qt::StringLiterals;
using Reason = CalendarReconciliationReason;

namespace {

// The first calendar, in list order, with the identity's calendar identifier and a source the
// identity does not contradict.
const CalendarDescriptor* sameCalendar(const MeetingIdentity& identity, const QList<CalendarDescriptor>& calendars)
{
    // An empty stored source accepts any calendar with the identifier; when several calendars
    // qualify, the earliest in the list is taken.
    for (const auto& calendar : calendars) {
        if (text::equivalent(calendar.identifier, identity.calendarIdentifier)
            && (identity.sourceIdentifier.isEmpty()
                || text::equivalent(identity.sourceIdentifier, calendar.sourceIdentifier)))
            return &calendar;
    }
    return nullptr;
}

// Series and start fields come from the stored identity; source, identifier and fingerprint come
// from the calendar, with uniqueness as the caller found it.
MeetingIdentity identityIn(const CalendarDescriptor& calendar, const MeetingIdentity& identity,
                           bool fingerprintIsUnique)
{
    return MeetingIdentity(calendar.sourceIdentifier, calendar.identifier, identity.seriesIdentifier,
                           identity.occurrenceStart, identity.scheduledStart, calendar.fingerprint(),
                           fingerprintIsUnique);
}

} // namespace

CalendarPersistentIdentityResolution
CalendarPersistentIdentityValidator::validate(const QList<CalendarReconciliationRecord>& records,
                                              const QList<CalendarDescriptor>& calendars)
{
    // Built once per call, it serves both the uniqueness count of a present calendar and the
    // lookup of a stored fingerprint.
    const auto byFingerprint = CalendarSelectionResolver::calendarsByFingerprint(calendars);
    QSet<CalendarReconciliationRecord> seen;
    QSet<MeetingIdentity> migrated;
    QList<CalendarIdentityMigration> migrations;
    QList<CalendarReconciliationIssue> issues;

    // A later record carrying the same identity derives the same target from the same calendars,
    // so dropping its migration loses nothing.
    const auto migrate = [&](const MeetingIdentity& original, MeetingIdentity current) {
        if (migrated.contains(original))
            return;
        migrated.insert(original);
        migrations.append(CalendarIdentityMigration(original, std::move(current)));
    };

    for (const auto& record : records) {
        // A repeated record gets neither a second issue nor a second migration.
        if (seen.contains(record))
            continue;
        seen.insert(record);
        const std::optional<MeetingIdentity> stored = record.identity();
        if (!stored)
            continue;
        const MeetingIdentity& identity = *stored;

        if (const CalendarDescriptor* calendar = sameCalendar(identity, calendars)) {
            // Two present calendars sharing this fingerprint give a size of 2, so the refreshed
            // identity is marked not unique; if this calendar later disappears, the record stops
            // at fingerprintWasNotUnique.
            const bool unique = byFingerprint.value(calendar->fingerprint()).size() == 1;
            MeetingIdentity refreshed = identityIn(*calendar, identity, unique);
            // An identity already matching its calendar yields no migration; a present calendar
            // never yields an issue.
            if (!(refreshed == identity))
                migrate(identity, std::move(refreshed));
            continue;
        }
        if (!identity.seriesIdentifier.startsWith("external:"_L1)) {
            issues.append(CalendarReconciliationIssue(record, Reason::localIdentityLost));
            continue;
        }
        if (!identity.calendarFingerprint || !identity.calendarFingerprint->isComplete()) {
            issues.append(CalendarReconciliationIssue(record, Reason::incompleteLegacyFingerprint));
            continue;
        }
        if (!identity.calendarFingerprintIsUnique) {
            issues.append(CalendarReconciliationIssue(record, Reason::fingerprintWasNotUnique));
            continue;
        }
        // A missing fingerprint yields an empty list, which is reported as noMatch.
        const QList<CalendarDescriptor> matches = byFingerprint.value(*identity.calendarFingerprint);
        if (matches.isEmpty()) {
            issues.append(CalendarReconciliationIssue(record, Reason::noMatch));
        } else if (matches.size() > 1) {
            // Candidates are collected in the grouped order; the issue's constructor sorts them.
            QList<QString> candidates;
            for (const auto& match : matches)
                candidates.append(match.identifier);
            issues.append(CalendarReconciliationIssue(record, Reason::ambiguousFingerprint, candidates));
        } else {
            // Exactly one present calendar has the fingerprint, so the new identity is marked
            // unique.
            migrate(identity, identityIn(matches.first(), identity, true));
        }
    }
    return CalendarPersistentIdentityResolution(std::move(migrations), std::move(issues));
}

} // namespace quorvane
