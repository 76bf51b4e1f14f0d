#include "calendar/CalendarRepositoryError.h"

namespace quorvane {

QString CalendarRepositoryError::debugDescription() const
{
    switch (m_kind) {
    case Kind::accessNotGranted:
        return QStringLiteral("CalendarRepositoryError.accessNotGranted(%1)").arg(caseName(m_state));
    case Kind::intervalTooLarge:
        return QStringLiteral("CalendarRepositoryError.intervalTooLarge(maximum: %1)").arg(m_maximum, 0, 'g', 17);
    case Kind::invalidInterval:
        return QStringLiteral("CalendarRepositoryError.invalidInterval");
    }
    return QStringLiteral("CalendarRepositoryError");
}

} // namespace quorvane
