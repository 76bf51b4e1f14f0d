/*
 * Builds the two kinds of calendar-store failure and renders them. message gives translated text
 * for the user and names a failing calendar by its title. debugDescription gives a log line with
 * the kind, the identifier, the title and the service's detail. serviceUnreachable leaves the
 * identifier and title empty.
 */
#include "platform/CalendarStoreUnavailableError.h"

#include <QCoreApplication>

namespace quorvane {

CalendarStoreUnavailableError CalendarStoreUnavailableError::serviceUnreachable(QString detail)
{
    return CalendarStoreUnavailableError(Kind::serviceUnreachable, {}, {}, std::move(detail));
}

CalendarStoreUnavailableError CalendarStoreUnavailableError::calendarUnavailable(QString calendarIdentifier,
                                                                                 QString calendarTitle, QString detail)
{
    return CalendarStoreUnavailableError(Kind::calendarUnavailable, std::move(calendarIdentifier),
                                         std::move(calendarTitle), std::move(detail));
}

QString CalendarStoreUnavailableError::message() const
{
    if (m_kind == Kind::serviceUnreachable)
        return QCoreApplication::translate("CalendarStoreUnavailableError",
                                           "The desktop calendar service is not responding. Quorvane keeps trying "
                                           "and alerts from the meetings it read last.");
    // Only the title reaches the user's text; the identifier and detail stay in the debug form.
    return QCoreApplication::translate("CalendarStoreUnavailableError",
                                       "The calendar “%1” could not be opened. Quorvane keeps trying and alerts from "
                                       "the meetings it read last; untick the calendar if you no longer use it.")
        .arg(m_calendarTitle);
}

QString CalendarStoreUnavailableError::debugDescription() const
{
    if (m_kind == Kind::serviceUnreachable)
        return QStringLiteral("CalendarStoreUnavailableError.serviceUnreachable: %1").arg(m_detail);
    // The three-string arg fills %1, %2 and %3 in one pass, so a title containing "%2" is not
    // substituted again.
    return QStringLiteral("CalendarStoreUnavailableError.calendarUnavailable(%1, %2): %3")
        .arg(m_calendarIdentifier, m_calendarTitle, m_detail);
}

} // namespace quorvane
