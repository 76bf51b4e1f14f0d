/*
 * Maps the desktop calendar's access state, and whether it has failed lately, to the card's status
 * text, button title, button action and two flags. Only an undetermined state asks for access, and
 * only then is the status icon hidden; every other state sends the button to the settings. Only
 * full access that is not failing counts as connected.
 */
#include "windows/CalendarAppAccountPresentation.h"

#include <QCoreApplication>

namespace quorvane {

namespace {
// Looks the text up under this struct's translation context; a source text with no translation
// comes back unchanged.
QString text(const char* source)
{
    return QCoreApplication::translate("CalendarAppAccountPresentation", source);
}
} // namespace

CalendarAppAccountPresentation::CalendarAppAccountPresentation(CalendarAuthorizationState authorizationState,
                                                               bool failing)
{
    using State = CalendarAuthorizationState;
    // Sets all five fields in one call, so every case fills every field and none keeps a default
    // by accident.
    const auto set = [this](const char* statusText, const char* title, Action what, bool connected, bool icon) {
        status = text(statusText);
        actionTitle = text(title);
        action = what;
        isConnected = connected;
        showsStatusIcon = icon;
    };
    switch (authorizationState) {
    case State::notDetermined:
        set("Not connected", "Connect…", Action::requestAccess, false, false);
        return;
    case State::denied:
        set("Access denied", "Open Settings…", Action::openSettings, false, true);
        return;
    case State::restricted:
        set("Access restricted", "Open Settings…", Action::openSettings, false, true);
        return;
    case State::writeOnly:
        set("Full access required", "Open Settings…", Action::openSettings, false, true);
        return;
    case State::fullAccess:
        // Access is granted but the calendar was not read lately. The card keeps the settings
        // button and the icon, yet is not counted as connected.
        if (failing)
            set("Not responding", "Manage…", Action::openSettings, false, true);
        else
            set("Connected", "Manage…", Action::openSettings, true, true);
        return;
    case State::unknown:
        set("Access unavailable", "Open Settings…", Action::openSettings, false, true);
        return;
    }
}

} // namespace quorvane
