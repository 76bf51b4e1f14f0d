#pragma once

#include "records/CalendarKinds.h"

#include <QString>

namespace quorvane {

// How the desktop calendar's card shows the calendar access, and what its button does.
struct CalendarAppAccountPresentation {
    enum class Action { requestAccess, openSettings };

    QString status;
    QString actionTitle;
    Action action = Action::requestAccess;
    bool isConnected = false;
    bool showsStatusIcon = false;

    // `failing`: the desktop calendar could not be read lately although access stands; the card
    // then says that it does not respond rather than that it is connected.
    explicit CalendarAppAccountPresentation(CalendarAuthorizationState authorizationState, bool failing = false);
    CalendarAppAccountPresentation(QString status, QString actionTitle, Action action, bool isConnected,
                                   bool showsStatusIcon)
        : status(std::move(status)), actionTitle(std::move(actionTitle)), action(action), isConnected(isConnected),
          showsStatusIcon(showsStatusIcon)
    {
    }

    bool operator==(const CalendarAppAccountPresentation&) const = default;
};

} // namespace quorvane
