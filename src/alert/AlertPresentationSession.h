#pragma once

#include "alert/AppAlertPresenting.h"
#include "records/MeetingOccurrence.h"

#include <QList>

namespace quorvane {

// The presentation in progress: its meetings and its one-shot handler. A presentation is in
// progress exactly while the handler is set; it is taken out before it is called, so it runs
// at most once.
struct AlertPresentationSession {
    QList<MeetingOccurrence> meetings;
    AppAlertPresenting::ActionHandler actionHandler;
};

} // namespace quorvane
