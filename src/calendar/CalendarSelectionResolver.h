#pragma once

#include "calendar/CalendarSelectionResolution.h"
#include "records/CalendarDescriptor.h"
#include "records/CalendarFingerprint.h"
#include "records/CalendarSelectionRecord.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// Maps the saved calendar selection onto the calendars present, all or nothing: either every
// selection names its own present calendar, or the result names no calendar at all and lists
// each selection that failed. No alert is ever taken from a guessed calendar.
class CalendarSelectionResolver {
public:
    CalendarSelectionResolver() = delete;

    // A selection is found by its identifier first (its fingerprint is then not consulted),
    // else by a complete fingerprint that exactly one calendar has. The first selection in
    // saved order wins a calendar; later ones that reach the same calendar conflict.
    static CalendarSelectionResolution resolve(const std::optional<QList<CalendarSelectionRecord>>& selections,
                                               const QList<CalendarDescriptor>& calendars);

    // The calendars by identifier; where several share one, the first in list order. Keys are
    // the identifiers' canonical forms (text::canonical), so that look-ups follow the program's
    // text equality.
    static QHash<QString, CalendarDescriptor> calendarsByIdentifier(const QList<CalendarDescriptor>& calendars);

    // The calendars by their fingerprint, each list in input order. Fingerprints match only when
    // kind and both titles are equal, untrimmed.
    static QHash<CalendarFingerprint, QList<CalendarDescriptor>>
    calendarsByFingerprint(const QList<CalendarDescriptor>& calendars);
};

} // namespace quorvane
