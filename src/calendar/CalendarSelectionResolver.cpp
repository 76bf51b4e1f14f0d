/*
 * Maps saved calendar selections onto the calendars present. resolve first builds two look-up
 * tables, one keyed by canonical identifier and one keyed by fingerprint. It then walks the
 * selections in saved order and takes each selection's calendar by identifier, or else by a
 * complete fingerprint that only one calendar shares. It records an issue when neither works or
 * when an earlier selection already took that calendar. Refreshed records and their identifiers
 * come back only when no issue arose; otherwise the saved list is returned unchanged, together
 * with the issues.
 */
#include "calendar/CalendarSelectionResolver.h"

#include "records/Text.h"

#include <QSet>

namespace quorvane {

using Reason = CalendarReconciliationReason;

QHash<QString, CalendarDescriptor>
CalendarSelectionResolver::calendarsByIdentifier(const QList<CalendarDescriptor>& calendars)
{
    QHash<QString, CalendarDescriptor> result;
    for (const auto& calendar : calendars) {
        const QString key = text::canonical(calendar.identifier);
        // The first calendar in list order keeps the key. A later calendar with the same canonical
        // identifier is dropped, so identifier look-ups never reach it.
        if (!result.contains(key))
            result.insert(key, calendar);
    }
    return result;
}

QHash<CalendarFingerprint, QList<CalendarDescriptor>>
CalendarSelectionResolver::calendarsByFingerprint(const QList<CalendarDescriptor>& calendars)
{
    QHash<CalendarFingerprint, QList<CalendarDescriptor>> result;
    // operator[] creates an empty list the first time a fingerprint is seen. Calendars that share
    // a fingerprint all stay in its list, which lets resolve report an ambiguous match.
    for (const auto& calendar : calendars)
        result[calendar.fingerprint()].append(calendar);
    return result;
}

CalendarSelectionResolution
CalendarSelectionResolver::resolve(const std::optional<QList<CalendarSelectionRecord>>& selections,
                                   const QList<CalendarDescriptor>& calendars)
{
    // An absent saved list gives the default resolution: no identifiers, nothing to save and no
    // issues.
    if (!selections)
        return {};
    // An empty saved list resolves successfully to nothing: an empty identifier set and an empty
    // list to save, unlike the absent case.
    if (selections->isEmpty())
        return CalendarSelectionResolution(QSet<QString>(), QList<CalendarSelectionRecord>(), {});

    const auto byIdentifier = calendarsByIdentifier(calendars);
    const auto byFingerprint = calendarsByFingerprint(calendars);
    QSet<QString> chosen; // canonical identifiers of the calendars already taken
    QList<CalendarSelectionRecord> refreshed;
    QList<CalendarReconciliationIssue> issues;

    for (const auto& selection : *selections) {
        std::optional<CalendarDescriptor> target;
        if (const auto found = byIdentifier.constFind(text::canonical(selection.calendarIdentifier));
            found != byIdentifier.constEnd()) {
            target = *found;
        } else if (!selection.fingerprint || !selection.fingerprint->isComplete()) {
            issues.append(CalendarReconciliationIssue(selection, Reason::incompleteLegacyFingerprint));
            continue;
        } else {
            const QList<CalendarDescriptor> matches = byFingerprint.value(*selection.fingerprint);
            if (matches.isEmpty()) {
                issues.append(CalendarReconciliationIssue(selection, Reason::noMatch));
                continue;
            }
            // When two or more calendars share the fingerprint, every one of their identifiers
            // goes into the issue as a candidate, and none is picked.
            if (matches.size() > 1) {
                QList<QString> candidates;
                for (const auto& match : matches)
                    candidates.append(match.identifier);
                issues.append(CalendarReconciliationIssue(selection, Reason::ambiguousFingerprint, candidates));
                continue;
            }
            target = matches.first();
        }

        const QString key = text::canonical(target->identifier);
        // Example: selections A and B both reach calendar X. A comes first and takes X, so B gets
        // a conflictingSelection issue naming X.
        if (chosen.contains(key)) {
            issues.append(CalendarReconciliationIssue(selection, Reason::conflictingSelection, {target->identifier}));
            continue;
        }
        chosen.insert(key);
        refreshed.append(CalendarSelectionRecord::forCalendar(*target));
    }

    // A single issue voids every selection that did resolve: no identifiers are returned, and the
    // saved list goes back as it was.
    if (!issues.isEmpty())
        return CalendarSelectionResolution(std::nullopt, *selections, std::move(issues));
    QSet<QString> identifiers;
    // The returned identifiers are taken from the refreshed records, not the canonical keys that
    // were collected in chosen.
    for (const auto& selection : std::as_const(refreshed))
        identifiers.insert(selection.calendarIdentifier);
    return CalendarSelectionResolution(std::move(identifiers), std::move(refreshed), {});
}

} // namespace quorvane
