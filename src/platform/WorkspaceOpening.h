#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace quorvane {

// What the program asks of the desktop besides its own windows: to open a web address in the
// user's browser, to show the desktop's settings for online accounts and to start its calendar
// application. Each says whether it worked, as the launcher that was run reports it once it has
// ended or has run for a few seconds: the caller tells the user what did not open.
class WorkspaceOpening {
public:
    virtual ~WorkspaceOpening() = default;

    // Hands an http or https address to the user's browser; any other address is refused, since
    // the desktop would hand it to whatever program claims its scheme. False when it was refused
    // or could not be handed over.
    virtual QCoro::Task<bool> openWebURL(QUrl url) = 0;

    // Opens the desktop's online-accounts settings; false when this desktop has none or they did
    // not open.
    virtual QCoro::Task<bool> openOnlineAccountsSettings() = 0;

    // Starts the desktop's calendar application; false when none is installed or it could not be
    // started.
    virtual QCoro::Task<bool> openCalendarApplication() = 0;
};

} // namespace quorvane
