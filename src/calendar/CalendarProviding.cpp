#include "calendar/CalendarProviding.h"

#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolver.h"

namespace quorvane {

QCoro::Task<CalendarSelectionResolution>
CalendarProviding::resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections)
{
    // Nothing saved, or an empty choice, needs no calendar: it resolves even without access.
    if (!selections || selections->isEmpty())
        co_return CalendarSelectionResolver::resolve(selections, {});
    const QList<CalendarGroup> groups = co_await calendarGroups();
    QList<CalendarDescriptor> calendars;
    for (const auto& group : groups)
        calendars.append(group.calendars);
    co_return CalendarSelectionResolver::resolve(selections, calendars);
}

void requireValidOccurrenceInterval(const DateInterval& interval)
{
    const double duration = interval.duration();
    if (!(duration > 0.0))
        throw CalendarRepositoryError::invalidInterval();
    if (Seconds(duration) > maximumOccurrenceInterval)
        throw CalendarRepositoryError::intervalTooLarge(Seconds(maximumOccurrenceInterval).count());
}

} // namespace quorvane
