#pragma once

#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarSelectionResolution.h"
#include "records/AsyncStream.h"
#include "records/CalendarDescriptor.h"
#include "records/CalendarKinds.h"
#include "records/CalendarSelectionRecord.h"
#include "records/Date.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The answer of one occurrence query, with the sources that failed in it while others answered.
struct OccurrenceFetch {
    QList<MeetingOccurrence> occurrences;
    // The sources whose occurrences are missing from the list because they failed in this very
    // query, by occurrenceSourceIdentifier's keys, or by calendarFailureKey's for a desktop
    // calendar that failed alone; empty when every source asked answered.
    QSet<QString> failedSources;
    // The sources that were not asked but answered from what they said lately (same keys); only
    // a query that allows it has any.
    QSet<QString> recalledSources;
};

// Whether an occurrence query asks every source, or may take what the sources said lately.
enum class OccurrenceFreshness {
    // Every source that can answer is asked: what is handed to the user is read now.
    askEverySource,
    // While one source fails, the others may answer from what they said a few minutes ago: the
    // quick retries made for the failing source's sake do not ask them each time.
    mayRecallRecentAnswers,
};

// The source an occurrence comes from: "local" for the desktop calendars, and for a connected
// account's calendars the account's health identifier, "remote:<provider>:<account uuid>".
QString occurrenceSourceIdentifier(const MeetingOccurrence& occurrence);

// The key under which one desktop calendar that failed while the rest of its source answered is
// named among a query's failed sources: "local:" and the calendar's identifier. Its meetings
// stand in from the last good answer; the other calendars' are the source's answer.
QString calendarFailureKey(const QString& calendarIdentifier);

// Whether the failed sources of a query name the calendar: its whole source (by `sourceIdentifier`)
// or the calendar alone.
bool failedSourcesName(const QSet<QString>& failedSources, const QString& sourceIdentifier,
                       const QString& calendarIdentifier);

// The one interface through which the program reads calendars: access, the calendar list by
// source, the mapping of saved selections and stored identities onto the calendars present,
// the occurrences of an interval, and change notices.
//
// Every operation is a coroutine on the main thread. An implementation handles one call at a
// time: a call lets others in only where it awaits something, and changes its state only in
// steps with no await inside. Failing operations throw; the errors of calendar reads are
// CalendarRepositoryError, and platform errors (of the access request) pass through unchanged.
class CalendarProviding {
public:
    virtual ~CalendarProviding() = default;

    // The current calendar access, read without asking the user anything. Never fails.
    virtual QCoro::Task<CalendarAuthorizationState> authorizationState() = 0;

    // Asks for full calendar access where the platform still allows asking; answers the
    // resulting state.
    virtual QCoro::Task<CalendarAuthorizationState> requestAccess() = 0;

    // Every calendar that can hold events, grouped by source, in display order.
    virtual QCoro::Task<QList<CalendarGroup>> calendarGroups() = 0;

    // Maps the saved selection (absent: the user never chose) onto the calendars present. The
    // default resolves an absent or empty selection without reading any calendar, and any other
    // through calendarGroups() and CalendarSelectionResolver.
    virtual QCoro::Task<CalendarSelectionResolution>
    resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections);

    // reconcile(records:) of the identities wrapped as persistent-identity records; only the
    // issues are returned.
    virtual QCoro::Task<QList<CalendarReconciliationIssue>>
    resolvePersistentIdentities(QList<MeetingIdentity> identities) = 0;

    // The migrations that keep stored records tied to their calendars, and the issues of the
    // records that cannot follow.
    virtual QCoro::Task<CalendarPersistentIdentityResolution>
    reconcile(QList<CalendarReconciliationRecord> records) = 0;

    // The occurrences of the interval in the given calendars (absent: all; empty: none), sorted
    // by start, end, then series identifier. The interval must span more than 0 and at most
    // 2,678,400 seconds; that is checked before anything else.
    virtual QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                              std::optional<QSet<QString>> calendarIdentifiers) = 0;

    // occurrences() together with the sources that failed in the same call. A source that
    // merges several answers partially and says so here: its health is shared with other calls
    // and may have changed by the time this call returns. The default has one source, which
    // either answers or fails the call, and is always asked.
    virtual QCoro::Task<OccurrenceFetch> fetchOccurrences(DateInterval interval,
                                                          std::optional<QSet<QString>> calendarIdentifiers,
                                                          OccurrenceFreshness freshness);

    // A new stream that yields one notice whenever the calendars may have changed. It buffers
    // without limit; when its consumer stops reading, the source stops watching. Never fails.
    virtual QCoro::Task<ChangeStream> changes() = 0;
};

// The greatest span of an occurrence query.
inline constexpr std::chrono::days maximumOccurrenceInterval{31};

// The interval check that every calendar source makes before anything else, so that an interval
// fault is reported even without calendar access: a span of zero or less (or not a number) is
// invalidInterval, one above 31 days intervalTooLarge. Throws CalendarRepositoryError.
void requireValidOccurrenceInterval(const DateInterval& interval);

} // namespace quorvane
