#include "platform/EndingSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Shared with the handler, which may touch nothing else: the pipe's two ends, set before the
// handlers are installed and cleared after they are gone, the first signal taken, which main()
// still reads once everything else has ended, when it came and the clock that tells.
volatile sig_atomic_t pipeReadEnd = -1;
volatile sig_atomic_t pipeWriteEnd = -1;
volatile sig_atomic_t firstSignal = 0;
std::atomic<std::int64_t> quitAskedAt{0};
std::atomic<EndingSignals::SignalClock> signalClock{&EndingSignals::monotonicMilliseconds};
static_assert(std::atomic<std::int64_t>::is_always_lock_free
                  && std::atomic<EndingSignals::SignalClock>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Async-signal-safe: only the clock, write(), signal() and raise().
extern "C" void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    const std::int64_t now = signalClock.load()();
    if (firstSignal != 0) {
        // Part of the quit asked for moments ago, as the service manager's SIGHUP that follows
        // its SIGTERM: the quit runs on.
        if (!EndingSignals::endsAtOnce(std::chrono::milliseconds(now - quitAskedAt.load()))) {
            errno = savedErrno;
            return;
        }
        // The quit asked for before has had its time and not ended the program: this signal
        // does, as by default.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        errno = savedErrno;
        return;
    }
    quitAskedAt.store(now);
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
    // One handler at a time: a signal that comes while another is taken waits until it has been,
    // and so finds the quit it asked for.
    sigemptyset(&action.sa_mask);
    for (const int ending : EndingSignals::handled)
        sigaddset(&action.sa_mask, ending);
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

EndingSignals::EndingSignals(std::function<void()> quit, SignalClock clock, QObject* parent)
    : QObject(parent), m_quit(std::move(quit))
{
    signalClock.store(clock ? clock : &monotonicMilliseconds);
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

std::int64_t EndingSignals::monotonicMilliseconds() noexcept
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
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
    // Once: the loop is already ending, and a signal after its grace ends the process by itself.
    if (m_quit)
        std::exchange(m_quit, nullptr)();
}

} // namespace quorvane
