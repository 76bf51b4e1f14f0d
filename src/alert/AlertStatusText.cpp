/*
 * Builds the card's status lines, translated in the "MeetingAlertCard" context, and the failure
 * texts it may show. `statusText` picks the line by where now falls against start and end.
 * `statusTextsFrom` calls it and `countdownText` at chosen instants, so the card can keep room for
 * the tallest.
 */
#include "alert/AlertStatusText.h"

#include "platform/DesktopOpenError.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MeetingAlertCard", text);
}

} // namespace

QString statusText(Date start, Date end, Date now)
{
    // Seconds to the start round up: 0.2 s before reads "Starts in 1 sec".
    if (now < start)
        return countdownText(static_cast<qint64>(std::ceil(start.timeIntervalSince(now))));
    if (now >= end)
        return tr("Meeting ended");
    // The running time rounds down: at 59.9 s it is still "just now", and at 125 s it is 2 min.
    const auto running = static_cast<qint64>(std::floor(now.timeIntervalSince(start)));
    if (running < 60)
        return tr("In progress \u00b7 started just now");
    return tr("In progress \u00b7 started %1 min ago").arg(running / 60);
}

QStringList statusTextsFrom(Date start, Date end, Date now)
{
    QStringList texts{statusText(start, end, now)};
    if (now < start) {
        const auto seconds = static_cast<qint64>(std::ceil(start.timeIntervalSince(now)));
        const qint64 hours = seconds / 3600;
        // The longest countdown of the last minute, of the last hour and of each hour before it
        // (the hours' digits and units decide which: the last hour of each count of digits).
        QList<qint64> longest{59, 3599};
        for (const qint64 hour : {qint64(1), qint64(9), qint64(99), hours})
            if (hour >= 1 && hour <= hours)
                longest.append(hour * 3600 + 3599);
        for (const qint64 last : std::as_const(longest))
            texts.append(countdownText(std::min(seconds, last)));
    }
    // A running line is added only before the end, measured from the start or from now if later.
    if (const Date running = std::max(now, start); running < end) {
        texts.append(statusText(start, end, running));
        // The last instant before the end: the most minutes the line counts.
        texts.append(statusText(start, end, std::max(running, end.addingTimeInterval(-0.001))));
    }
    texts.append(statusText(start, end, std::max(now, end)));
    // Only the first of each repeated line is kept, so the current line stays first.
    texts.removeDuplicates();
    return texts;
}

QString statusLineShown(const QString& status)
{
    QString shown = status;
    return shown.replace(QStringLiteral(" \u00b7 "), QStringLiteral(" \u00b7\u00a0"));
}

QString countdownText(qint64 seconds)
{
    // A negative count shows as 0 sec.
    if (seconds < 60)
        return tr("Starts in %1 sec").arg(std::max<qint64>(seconds, 0));
    if (seconds < 3600)
        return tr("Starts in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    const QString hoursText = hours == 1 ? tr("Starts in %1 hr").arg(hours) : tr("Starts in %1 hrs").arg(hours);
    // Less than a minute over whole hours drops the minutes: 3630 reads "Starts in 1 hr".
    if (rest < 60)
        return hoursText;
    return tr("%1 %2 min").arg(hoursText).arg(rest / 60);
}

QStringList foreseenFailureTexts(const QList<MeetingOccurrence>& meetings)
{
    QStringList texts;
    for (const MeetingOccurrence& meeting : meetings)
        if (meeting.meetingURL)
            texts.append(DesktopOpenError::webAddressNotOpened(*meeting.meetingURL).message());
    return texts;
}

} // namespace quorvane
