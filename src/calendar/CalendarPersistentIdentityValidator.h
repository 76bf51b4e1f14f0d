#pragma once

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "records/CalendarDescriptor.h"

#include <QList>

namespace quorvane {

// Ties the identities inside stored exclusions, delivery records and snoozes to the calendars
// present. It never guesses: an identity that cannot be tied to exactly one calendar becomes an
// issue and is left as it is, and every migration it produces is one the stores accept
// (CalendarIdentityMigration::isValid).
class CalendarPersistentIdentityValidator {
public:
    CalendarPersistentIdentityValidator() = delete;

    // Per record, in order, the first rule that applies decides:
    //  1. a record seen before, or a calendar selection, is skipped;
    //  2. its calendar is present (same identifier, and the stored source empty or the same):
    //     the identity is refreshed from the calendar where anything differs, never an issue;
    //  3. a series that is not "external:" cannot be recognised elsewhere: localIdentityLost;
    //  4. no complete stored fingerprint: incompleteLegacyFingerprint;
    //  5. the fingerprint was shared when stored: fingerprintWasNotUnique;
    //  6. exactly one present calendar has the fingerprint: migrate to it; none: noMatch;
    //     several: ambiguousFingerprint.
    // An identity gets at most one migration however many records carry it; issues are per
    // record, so that each stored item can be named for discarding.
    static CalendarPersistentIdentityResolution validate(const QList<CalendarReconciliationRecord>& records,
                                                         const QList<CalendarDescriptor>& calendars);
};

} // namespace quorvane
