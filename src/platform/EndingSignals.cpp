#include "platform/EndingSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Shared with the handler, which may touch nothing else: the pipe's two ends, set before the
// handlers are installed and cleared after they are gone, and the first signal taken, which
// main() still reads once everything else has ended.
volatile sig_atomic_t pipeReadEnd = -1;
volatile sig_atomic_t pipeWriteEnd = -1;
volatile sig_atomic_t firstSignal = 0;

// Async-signal-safe: only write(), signal() and raise().
extern "C" void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (firstSignal != 0) {
        // The quit asked for before has not ended the program: this one does, as by default.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        errno = savedErrno;
        return;
    }
    firstSignal = signal;
    const char byte = 1;
    // A full pipe already holds the wake-up; nothing else can go wrong that could be told here.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &byte, 1);
    errno = savedErrno;
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The main thread's calls that the signal breaks into go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

bool isIgnored(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

EndingSignals::EndingSignals(std::function<void()> quit, QObject* parent) : QObject(parent), m_quit(std::move(quit))
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the program still ends, only less tidily
    pipeReadEnd = ends[0];
    pipeWriteEnd = ends[1];
    firstSignal = 0;
    m_notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignals::takeSignal);
    for (const int signal : handled) {
        // A signal the program was started to ignore stays ignored: `nohup` keeps it running
        // when the terminal closes, a shell's background job leaves Ctrl+C to the foreground.
        if (isIgnored(signal))
            continue;
        setDisposition(signal, &onEndingSignal);
        m_installed.append(signal);
    }
}

EndingSignals::~EndingSignals()
{
    if (!m_notifier)
        return;
    for (const int signal : m_installed)
        setDisposition(signal, SIG_DFL);
    delete m_notifier;
    ::close(pipeReadEnd);
    ::close(pipeWriteEnd);
    pipeReadEnd = -1;
    pipeWriteEnd = -1;
}

std::optional<int> EndingSignals::received()
{
    if (firstSignal == 0)
        return std::nullopt;
    return static_cast<int>(firstSignal);
}

void EndingSignals::endAs(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // A signal whose default does not end the process ends it here.
    std::_Exit(128 + signal);
}

void EndingSignals::takeSignal()
{
    char bytes[16];
    while (::read(pipeReadEnd, bytes, sizeof bytes) > 0) {}
    // Once: the loop is already ending, and a second signal ends the process by itself.
    if (m_quit)
        std::exchange(m_quit, nullptr)();
}

} // namespace quorvane
