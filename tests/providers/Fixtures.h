#pragma once

#include "records/Date.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quorvane::testing {

// The bytes of a provider answer kept under tests/providers/fixtures, written after the
// examples in the providers' published API references.
inline QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/providers/fixtures/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

// An instant given by its UTC calendar date and time of day.
inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

} // namespace quorvane::testing
