#pragma once

#include "records/Date.h"

#include <QString>

namespace quorvane {

// The status line of a meeting in the alert: a countdown before the start, then how long the
// meeting has been running, then "Meeting ended".
QString statusText(Date start, Date end, Date now);

// The status line as the card shows it: the separator "·" bound to the words after it, so that
// a line that wraps breaks before the separator, never after it.
QString statusLineShown(const QString& status);

// The countdown before the start, for a whole number of seconds still to wait.
QString countdownText(qint64 secondsUntilStart);

} // namespace quorvane
