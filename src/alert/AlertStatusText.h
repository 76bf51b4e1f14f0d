#pragma once

#include "records/Date.h"
#include "records/MeetingOccurrence.h"

#include <QList>

#include <QString>
#include <QStringList>

namespace quorvane {

// The status line of a meeting in the alert: a countdown before the start, then how long the
// meeting has been running, then "Meeting ended".
QString statusText(Date start, Date end, Date now);

// The status line as the card shows it: the separator "·" bound to the words after it, so that
// a line that wraps breaks before the separator, never after it.
QString statusLineShown(const QString& status);

// Every status line the meeting's card can show from `now` on, each at its longest: the current
// one, the countdown's longer forms still ahead ("Starts in 1 hr 59 min" follows "Starts in
// 2 hrs", "Starts in 59 sec" follows "Starts in 1:00"), the running line in its first minute and
// in its last, and "Meeting ended". The card keeps room for the tallest of them.
QStringList statusTextsFrom(Date start, Date end, Date now);

// The failures the alert of `meetings` can foresee saying: a meeting link that did not open.
QStringList foreseenFailureTexts(const QList<MeetingOccurrence>& meetings);

// The countdown before the start, for a whole number of seconds still to wait.
QString countdownText(qint64 secondsUntilStart);

} // namespace quorvane
