#pragma once

#include "platform/DesktopLauncher.h"
#include "support/RunTask.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quorvane::testing {

// How a launcher stub behaves once it has started and noted its arguments; one that cannot start
// names an interpreter that is not there, and notes nothing.
enum class Launcher { exitsZero, exitsFour, crashes, keepsRunning, cannotStart };

// What the last stub that started noted of its own process.
struct StubProcess {
    qint64 pid = 0;
    qint64 session = 0;
    // The signals it ignores, as the kernel shows them ("SigIgn").
    quint64 ignoredSignals = 0;
    // What its open descriptors lead to, from descriptor 0 (its input) on.
    QStringList openFiles;
};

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
        static const char* const endings[] = {"exit 0", "exit 4", "kill -SEGV $$", keepRunning, "exit 0"};
        // Its process id, session and ignored signals, then where each open descriptor leads, read
        // before anything of its own is redirected.
        static const char* const noteProcess =
            "read -r _ _ _ _ _ session _ < /proc/$$/stat\n"
            "while read -r key value; do [ \"$key\" = SigIgn: ] && ignored=$value; done < /proc/$$/status\n"
            "files=$(for fd in 0 1 2; do /bin/readlink /proc/$$/fd/$fd; done\n"
            "  for fd in /proc/$$/fd/*; do case ${fd##*/} in (0|1|2) ;; *) /bin/readlink \"$fd\" ;; esac; done)\n"
            "printf '%s\\n' \"$$ $session $ignored\" \"$files\" > \"$folder/process.new\"\n"
            "/bin/mv \"$folder/process.new\" \"$folder/process\"\n";
        const char* interpreter = behaviour == Launcher::cannotStart ? "/nonexistent/sh" : "/bin/sh";
        QFile script(m_folder.filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!%1\nfolder='%2'\nprintf '%s\\n' \"$#\" \"$@\" > \"$folder/arguments\"\n%3%4\n")
                         .arg(QString::fromLatin1(interpreter), m_folder.path(), QString::fromLatin1(noteProcess),
                              QString::fromLatin1(endings[static_cast<int>(behaviour)]))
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

    // What the last stub noted of its process, once it has (nothing when none started).
    std::optional<StubProcess> process() const
    {
        QFile file(m_folder.filePath(QStringLiteral("process")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList first = lines.value(0).split(QLatin1Char(' '));
        if (first.size() != 3)
            return std::nullopt;
        lines.removeFirst();
        return StubProcess{.pid = first[0].toLongLong(),
                           .session = first[1].toLongLong(),
                           .ignoredSignals = first[2].toULongLong(nullptr, 16),
                           .openFiles = lines};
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
