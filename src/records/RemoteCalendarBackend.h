#pragma once

#include "records/AsyncStream.h"
#include "records/Date.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The calendars and events of one connected account, as the calendar sources reach them
// without depending on sign-in and provider code. Implementations may handle one call at a
// time; callers keep the backend alive until each call has completed.
class RemoteCalendarBackend {
public:
    virtual ~RemoteCalendarBackend() = default;

    // The account this backend serves; its `id` tells backends apart.
    virtual RemoteCalendarAccountMetadata account() const = 0;

    // The account's calendars in provider order, under the provider's own identifiers.
    // Failures are the implementation's error values.
    virtual QCoro::Task<QList<RemoteCalendarGroup>> calendarGroups() = 0;

    // The occurrences overlapping `interval` in the given provider calendars: nothing means every
    // calendar of the account, an empty set means none (an empty answer, the provider is not
    // asked). An interval of zero or negative length is an error.
    virtual QCoro::Task<QList<RemoteMeetingOccurrence>> meetings(DateInterval interval,
                                                                 std::optional<QSet<QString>> calendarIdentifiers) = 0;

    // A new stream of change notices of this account for every call; it may end at once.
    // Never fails.
    virtual QCoro::Task<ChangeStream> changes() = 0;

protected:
    RemoteCalendarBackend() = default;
    RemoteCalendarBackend(const RemoteCalendarBackend&) = default;
    RemoteCalendarBackend& operator=(const RemoteCalendarBackend&) = default;
};

} // namespace quorvane
