#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Runs one of the desktop's launchers (xdg-open, a calendar program, a settings panel) and learns
// from the launcher itself whether what it was asked to open opened: having started says nothing,
// since xdg-open starts on a desktop without a browser and only then fails.
class DesktopLauncher {
public:
    // How long a launcher that is still running is waited for. Some stay in the foreground for as
    // long as what they opened is open (xdg-open running the browser itself, a calendar program
    // started afresh); one still running by then has opened.
    static constexpr std::chrono::milliseconds patience{3000};

    // True when `program` exited with status 0, or is still running after `patience`; false when
    // it could not be started, exited with another status or crashed. It runs without a shell,
    // each argument one word, its input empty and its output discarded (never the program's own), in a session
    // of its own (OwnSessionProcess), so that it outlives the reminder however that ends; the
    // event loop runs on meanwhile. One still running is left to run and its end is collected;
    // nothing here ever stops it.
    static QCoro::Task<bool> run(QString program, QStringList arguments, std::chrono::milliseconds patience);

    // Launchers started and not yet ended, while the application lasts.
    static int runningCount();
};

} // namespace quorvane
