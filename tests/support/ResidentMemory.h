#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include "support/UnderSanitizers.h"

// What the process holds in memory now, in KiB, from the kernel's own account of it; 0 when unknown.
inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}
