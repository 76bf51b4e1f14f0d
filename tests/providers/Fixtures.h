#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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

} // namespace quorvane::testing
