#pragma once

#include "records/CalendarDescriptor.h"
#include "records/Date.h"
#include "records/MeetingOccurrence.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvane {

// What one account contributes to an operation: its groups under namespaced identifiers and
// the calendars by the provider's own identifier.
struct RemoteCalendarCatalog {
    RemoteCalendarAccountMetadata account;
    // In the order the backend gave its groups; each group's calendars in display order.
    QList<CalendarGroup> groups;
    // Keyed by the canonical form of the provider's identifier, so that canonically
    // equivalent spellings are one key, as everywhere text is compared.
    QHash<QString, CalendarDescriptor> calendarsByProviderIdentifier;

    // The calendar that the account lists under the provider's identifier, if any.
    std::optional<CalendarDescriptor> calendar(const QString& providerIdentifier) const;
};

// How a connected account's answers become the program's calendars and occurrences: every
// identifier in the remote namespace, the kind always the account's, and the account's label
// where the answer names no source.
class RemoteCalendarMapping {
public:
    // A remote source's title, trimmed, or the account's label when nothing is left.
    static QString sourceTitle(const QString& title, const RemoteCalendarAccountMetadata& account);

    // The account's groups under namespaced identifiers. Fails when the account lists one
    // provider calendar identifier twice.
    static RemoteCalendarCatalog catalog(const RemoteCalendarAccountMetadata& account,
                                         const QList<RemoteCalendarGroup>& groups);

    // A remote event as a meeting occurrence in the remote identifier namespace. Fails with
    // invalidRemoteMeetingIdentity when the event has an empty series identifier.
    static MeetingOccurrence occurrence(const RemoteMeetingOccurrence& remote,
                                        const RemoteCalendarAccountMetadata& account);

    // One account's meetings as occurrences: those within the interval and the requested
    // calendars (absent: all). Every meeting is mapped first, so one without identity fails the
    // whole answer even when it lies outside the interval.
    static QList<MeetingOccurrence> occurrencesWithin(const QList<RemoteMeetingOccurrence>& meetings,
                                                      const RemoteCalendarAccountMetadata& account,
                                                      DateInterval interval,
                                                      const std::optional<QSet<QString>>& calendarIdentifiers);
};

} // namespace quorvane
