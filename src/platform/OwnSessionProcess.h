#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace quorvane {

// A program the reminder starts for the user (the browser through xdg-open, the calendar, a
// settings panel), in a session of its own: a Ctrl+C or hang-up of the terminal the reminder runs
// in, a signal to the reminder's process group and the reminder's own end leave it running. Its
// end is watched and collected, so that it leaves no defunct entry behind; letting go of this
// object, at any time, stops watching and never stops the program.
class OwnSessionProcess final : public QObject {
    Q_OBJECT
public:
    // Starts `program` without a shell, each argument one word, its input empty, its output and
    // errors to /dev/null, none of the reminder's other open files and every signal at its default.
    // Null when the program could not be started (missing, not executable, a bad interpreter).
    static std::unique_ptr<OwnSessionProcess> start(const QString& program, const QStringList& arguments);

    ~OwnSessionProcess() override;
    OwnSessionProcess(const OwnSessionProcess&) = delete;
    OwnSessionProcess& operator=(const OwnSessionProcess&) = delete;

    pid_t processId() const { return m_pid; }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // The program has ended: `exitedWithZero` when it exited with status 0, false when it exited
    // with another status or was ended by a signal.
    void ended(bool exitedWithZero);

private:
    explicit OwnSessionProcess(pid_t pid);
    void watchEnd();
    void collectEnd();

    pid_t m_pid;
    // Readable once the program has ended; -1 where the kernel offers no process descriptors,
    // and the end is then looked for now and then instead.
    int m_processDescriptor = -1;
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer* m_endPoll = nullptr;
    bool m_ended = false;
};

} // namespace quorvane
