#pragma once

#include "platform/DesktopLauncher.h"
#include "support/RunTask.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvane::testing {

// How a launcher stub behaves once it has started and noted its arguments.
enum class Launcher { exitsZero, exitsFour, crashes, keepsRunning };

// A folder of launcher stubs that is all of PATH while it lives, so that only the stubs are
// found: the desktop's own xdg-open and calendar programs stay out of the test.
class StubLaunchers {
public:
    StubLaunchers() : m_savedPath(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(m_folder.path())); }
    // The stubs still running are ended, and their end collected, before the folder goes.
    ~StubLaunchers()
    {
        release();
        processEventsUntil([] { return DesktopLauncher::runningCount() == 0; });
        qputenv("PATH", m_savedPath);
    }
    StubLaunchers(const StubLaunchers&) = delete;
    StubLaunchers& operator=(const StubLaunchers&) = delete;

    void install(const QString& program, Launcher behaviour)
    {
        // The one that keeps running ends once released, once the folder has gone, or after a minute.
        static const char* const keepRunning = "i=0; while [ $i -lt 3000 ] && [ -d \"$folder\" ] && "
                                               "[ ! -e \"$folder/release\" ]; do /bin/sleep 0.02; i=$((i+1)); done";
        static const char* const endings[] = {"exit 0", "exit 4", "kill -SEGV $$", keepRunning};
        QFile script(m_folder.filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nfolder='%1'\nprintf '%s\\n' \"$#\" \"$@\" > \"$folder/arguments\"\n%2\n")
                .arg(m_folder.path(), QString::fromLatin1(endings[static_cast<int>(behaviour)]))
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The count of arguments the last stub was given, then each of them, one a line.
    QStringList arguments() const
    {
        QFile file(m_folder.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Ends the stubs that keep running.
    void release() const
    {
        QFile file(m_folder.filePath(QStringLiteral("release")));
        static_cast<void>(file.open(QIODevice::WriteOnly));
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_savedPath;
};

} // namespace quorvane::testing
