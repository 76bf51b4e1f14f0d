/*
 * Formats clock times from the locale's own short pattern with its seconds cut out, optionally
 * after the weekday.
 */
#include "records/ClockFormat.h"

#include <QRegularExpression>

namespace quorvane::ClockFormat {

QString shortTime(const QTime& time, const QLocale& locale)
{
    // Removes a run of s with its separator, so "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time, format.trimmed());
}

QString weekdayAndShortTime(const QDateTime& dateTime, const QLocale& locale)
{
    return locale.toString(dateTime, QStringLiteral("ddd ")) + shortTime(dateTime.time(), locale);
}

} // namespace quorvane::ClockFormat
