#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace quorvane::ClockFormat {

// Hours and minutes in the locale's short time format, with its AM/PM marker where the locale
// uses one, and never seconds (the C locale's short format has them). The one clock format of
// the program: the tray menu and the alert write times alike.
QString shortTime(const QTime& time, const QLocale& locale);

// The abbreviated weekday, a space, and the short time.
QString weekdayAndShortTime(const QDateTime& dateTime, const QLocale& locale);

} // namespace quorvane::ClockFormat
