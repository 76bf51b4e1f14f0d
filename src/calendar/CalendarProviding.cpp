#include "calendar/CalendarProviding.h"

#include "calendar/CalendarRepositoryError.h"

namespace quorvane {

void requireValidOccurrenceInterval(const DateInterval& interval)
{
    const double duration = interval.duration();
    if (!(duration > 0.0))
        throw CalendarRepositoryError::invalidInterval();
    if (duration > maximumOccurrenceInterval)
        throw CalendarRepositoryError::intervalTooLarge(maximumOccurrenceInterval);
}

} // namespace quorvane
