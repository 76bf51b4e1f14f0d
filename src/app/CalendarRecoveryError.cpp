/*
 * Gives a recovery error a translated text for the user and a fixed debug form that names the kind
 * and, for an unreadable store, the store.
 */
#include "app/CalendarRecoveryError.h"

#include <QCoreApplication>

namespace quorvane {

QString CalendarRecoveryError::message() const
{
    switch (m_kind) {
    case Kind::unreadableComponent:
        return QCoreApplication::translate("CalendarRecoveryError",
                                           "Stored %1 must be reviewed before calendar recovery can continue.")
            .arg(m_component);
    case Kind::noCurrentCalendars:
        return QCoreApplication::translate(
            "CalendarRecoveryError", "No calendars are listed to select. Refresh the calendar list and try again.");
    }
    // Reached only for a Kind value outside the enum, since each named kind returns above; the
    // message is then empty.
    return {};
}

QString CalendarRecoveryError::debugDescription() const
{
    if (m_kind == Kind::unreadableComponent)
        return QStringLiteral("CalendarRecoveryError.unreadableComponent(%1)").arg(m_component);
    return QStringLiteral("CalendarRecoveryError.noCurrentCalendars");
}

} // namespace quorvane
