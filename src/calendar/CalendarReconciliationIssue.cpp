/*
 * Construction and JSON round-tripping of reconciliation issues. Every constructor and the JSON
 * reader pass through one private constructor, which sorts the candidate identifiers. The public
 * constructors derive the missing half of the selection-and-record pair from the half they are
 * given.
 */
#include "calendar/CalendarReconciliationIssue.h"

#include "records/Text.h"

#include <algorithm>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// Stable sorting keeps candidates that compare equal in the order they were found; the list is
// taken by value and returned sorted.
QList<QString> sortedAscending(QList<QString> identifiers)
{
    std::stable_sort(identifiers.begin(), identifiers.end(), text::plainLess);
    return identifiers;
}

} // namespace

// All other constructors delegate here, so candidate sorting happens in exactly one place.
CalendarReconciliationIssue::CalendarReconciliationIssue(CalendarSelectionRecord selection,
                                                         CalendarReconciliationRecord record,
                                                         CalendarReconciliationReason reason,
                                                         QList<QString> candidateCalendarIdentifiers)
    : selection(std::move(selection)), record(std::move(record)), reason(reason),
      candidateCalendarIdentifiers(sortedAscending(std::move(candidateCalendarIdentifiers)))
{
}

// The selection is derived from the record, so the two always agree for record issues.
CalendarReconciliationIssue::CalendarReconciliationIssue(CalendarReconciliationRecord record,
                                                         CalendarReconciliationReason reason,
                                                         QList<QString> candidateCalendarIdentifiers)
    : CalendarReconciliationIssue(record.selectionRecord(), record, reason, std::move(candidateCalendarIdentifiers))
{
}

// A selection issue wraps its selection as a calendar-selection record, so `record` is never left
// empty.
CalendarReconciliationIssue::CalendarReconciliationIssue(CalendarSelectionRecord selection,
                                                         CalendarReconciliationReason reason,
                                                         QList<QString> candidateCalendarIdentifiers)
    : CalendarReconciliationIssue(selection, CalendarReconciliationRecord::calendarSelection(selection), reason,
                                  std::move(candidateCalendarIdentifiers))
{
}

// Candidates are re-sorted on reading, so stored JSON in any order still yields the ascending
// invariant.
CalendarReconciliationIssue CalendarReconciliationIssue::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    CalendarSelectionRecord selection = reader.required<CalendarSelectionRecord>("selection"_L1);
    std::optional<CalendarReconciliationRecord> record = reader.optional<CalendarReconciliationRecord>("record"_L1);
    const auto reason = reader.required<CalendarReconciliationReason>("reason"_L1);
    auto candidates = reader.required<QList<QString>>("candidateCalendarIdentifiers"_L1);
    // JSON with no record reads as an issue of the saved selection itself.
    if (!record)
        record = CalendarReconciliationRecord::calendarSelection(selection);
    return CalendarReconciliationIssue(std::move(selection), std::move(*record), reason, std::move(candidates));
}

QJsonObject CalendarReconciliationIssue::toJson() const
{
    // The record is always written, so reading back takes it as stored instead of rebuilding it
    // from the selection.
    return json::ObjectWriter()
        .set("selection"_L1, selection)
        .set("record"_L1, record)
        .set("reason"_L1, reason)
        .set("candidateCalendarIdentifiers"_L1, candidateCalendarIdentifiers)
        .object();
}

} // namespace quorvane
