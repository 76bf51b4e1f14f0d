#include "platform/OwnSessionProcess.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Where the kernel offers no process descriptors, how often the end is looked for.
constexpr int endPollMilliseconds = 100;

// How the program is to start: a session of its own, no signal blocked or ignored, its input
// empty, its output and errors going nowhere, and only those three open. Output shared with the
// reminder would tie the program to whatever reads the reminder's output (a pipe into a pager
// that a Ctrl+C ends, and the browser dies of SIGPIPE at its next write) and keep that reader
// waiting after the reminder has ended.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_files);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&m_files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&m_files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&m_files, STDERR_FILENO + 1);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_files);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The new process, or -1 when the program could not be started.
    pid_t spawn(const QByteArray& program, const QList<QByteArray>& arguments)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.constData()));
        for (const QByteArray& argument : arguments)
            argv.push_back(const_cast<char*>(argument.constData()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // The C library reports a program that could not be executed here, not as an exit.
        if (posix_spawn(&pid, program.constData(), &m_files, &m_attributes, argv.data(), environ) != 0)
            return -1;
        return pid;
    }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_files;
};

int openProcessDescriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

std::unique_ptr<OwnSessionProcess> OwnSessionProcess::start(const QString& program, const QStringList& arguments)
{
    QList<QByteArray> encoded;
    encoded.reserve(arguments.size());
    for (const QString& argument : arguments)
        encoded.append(argument.toLocal8Bit());
    const pid_t pid = SpawnSetup().spawn(QFile::encodeName(program), encoded);
    if (pid < 0)
        return nullptr;
    std::unique_ptr<OwnSessionProcess> process(new OwnSessionProcess(pid));
    process->watchEnd();
    return process;
}

OwnSessionProcess::OwnSessionProcess(pid_t pid) : m_pid(pid) {}

OwnSessionProcess::~OwnSessionProcess()
{
    // The program runs on, unwatched; once the reminder has ended, the system collects its end.
    if (m_processDescriptor >= 0)
        ::close(m_processDescriptor);
}

void OwnSessionProcess::watchEnd()
{
    // The process cannot be collected by anyone else meanwhile, so the descriptor is its own even
    // when it has already ended.
    m_processDescriptor = openProcessDescriptor(m_pid);
    if (m_processDescriptor >= 0) {
        ::fcntl(m_processDescriptor, F_SETFD, FD_CLOEXEC);
        m_endNotifier = new QSocketNotifier(m_processDescriptor, QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &OwnSessionProcess::collectEnd);
        return;
    }
    m_endPoll = new QTimer(this);
    connect(m_endPoll, &QTimer::timeout, this, &OwnSessionProcess::collectEnd);
    m_endPoll->start(endPollMilliseconds);
}

void OwnSessionProcess::collectEnd()
{
    if (m_ended)
        return;
    siginfo_t info{};
    int result = 0;
    do
        result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG);
    while (result < 0 && errno == EINTR);
    // Still running (only the poll asks that early).
    if (result == 0 && info.si_pid == 0)
        return;
    m_ended = true;
    if (m_endNotifier)
        m_endNotifier->setEnabled(false);
    if (m_endPoll)
        m_endPoll->stop();
    // Collected by someone else (a reminder that lets its children go) says nothing of how it
    // ended, so it does not count as success.
    Q_EMIT ended(result == 0 && info.si_code == CLD_EXITED && info.si_status == 0);
}

} // namespace quorvane
