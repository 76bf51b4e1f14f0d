/*
 * Turns each error kind into a translated, user-facing message and into a fixed, untranslated
 * description for logs. Only the web-address kind carries an address, and both texts embed it.
 */
#include "platform/DesktopOpenError.h"

#include <QCoreApplication>

namespace quorvane {

QString DesktopOpenError::message() const
{
    switch (m_kind) {
    // The address is written out with toString, so the text keeps its query and fragment.
    case Kind::webAddressNotOpened:
        // The whole address, as written: the user may have to type it into a browser elsewhere.
        return QCoreApplication::translate("DesktopOpenError",
                                           "Could not open %1 in a web browser. Copy the address and open it "
                                           "yourself.")
            .arg(m_address.toString());
    case Kind::calendarApplicationNotStarted:
        return QCoreApplication::translate("DesktopOpenError",
                                           "Could not open a calendar application. Install GNOME Calendar, "
                                           "Evolution, KOrganizer or Merkuro to manage the desktop's calendars.");
    }
    // Reached only for a Kind value outside the two enumerated cases.
    return {};
}

QString DesktopOpenError::debugDescription() const
{
    switch (m_kind) {
    case Kind::webAddressNotOpened:
        // Unlike message(), this text is not translated, so logs read the same in every language.
        return QStringLiteral("DesktopOpenError.webAddressNotOpened(%1)").arg(m_address.toString());
    case Kind::calendarApplicationNotStarted:
        return QStringLiteral("DesktopOpenError.calendarApplicationNotStarted");
    }
    return {};
}

} // namespace quorvane
