/*
 * Turns a CalendarRepositoryError into a text for the user and a text for developers. The kind set
 * by the factory methods picks the text, and a payload is printed only for the kind that carries
 * it.
 */
#include "calendar/CalendarRepositoryError.h"

#include <QCoreApplication>

namespace quorvane {

QString CalendarRepositoryError::message() const
{
    // Only access failures get their own user text. Both interval kinds share the second text,
    // which names neither the span asked for nor the maximum.
    if (m_kind == Kind::accessNotGranted)
        return QCoreApplication::translate("CalendarRepositoryError",
                                           "Quorvane cannot read the desktop's calendars. Make sure the desktop "
                                           "calendar service is running, or connect a calendar account.");
    return QCoreApplication::translate("CalendarRepositoryError",
                                       "The calendars were asked for a time range they do not accept. Choose Refresh "
                                       "in the menu; if it keeps happening, quit and reopen Quorvane.");
}

QString CalendarRepositoryError::debugDescription() const
{
    switch (m_kind) {
    case Kind::accessNotGranted:
        return QStringLiteral("CalendarRepositoryError.accessNotGranted(%1)").arg(caseName(m_state));
    case Kind::intervalTooLarge:
        // Formatting with 'g' and 17 significant digits prints the maximum so that it reads back
        // as the same double; for example, 86400 prints as "86400".
        return QStringLiteral("CalendarRepositoryError.intervalTooLarge(maximum: %1)").arg(m_maximum, 0, 'g', 17);
    case Kind::invalidInterval:
        return QStringLiteral("CalendarRepositoryError.invalidInterval");
    }
    // Reached only when m_kind holds a value outside the enumerators, because every case above
    // returns.
    return QStringLiteral("CalendarRepositoryError");
}

} // namespace quorvane
