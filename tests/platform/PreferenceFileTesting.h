#pragma once

#include "platform/SettingsFilePreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::testing {

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// QSettings keeps one parsed copy of each file per process, so a second store on the same path
// reads memory rather than the disk. A copy under a path never used before is read from disk,
// as the next start of the program would read the file.
inline std::unique_ptr<SettingsFilePreferenceStore> reopenedCopy(const QString& path, const QTemporaryDir& folder)
{
    const QString copy = folder.filePath(QStringLiteral("reopened-%1.conf").arg(QUuid::createUuid().toString(QUuid::Id128)));
    EXPECT_TRUE(QFile::copy(path, copy)) << path.toStdString();
    return std::make_unique<SettingsFilePreferenceStore>(copy);
}

} // namespace quorvane::testing
