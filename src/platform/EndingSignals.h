#pragma once

#include <QList>
#include <QObject>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace quorvane {

// The signals that end a desktop program from outside, taken as a quit: SIGTERM (a logout,
// `kill`, the session's service manager), SIGINT (Ctrl+C in the terminal the program runs from)
// and SIGHUP (that terminal closed). Their default ends the process on the spot, so that nothing
// that runs as the program ends would run: the records still waiting for the preferences file
// would be lost, and an alert already confirmed would be shown again at the next start. Here the
// handler only writes a byte to a pipe; the event loop reads it and asks for the quit, which
// ends the loop in order. Signals that come together are one quit: when a login session's scope
// stops (a shutdown, a reboot, a logout that ends the user's processes) the service manager sends
// SIGTERM and SIGHUP back to back, and a user may press Ctrl+C twice. Only a signal that comes
// once the quit has had `quitGrace` ends the process at once, as the signal's default does, for a
// quit that hangs. A signal the program was started to ignore (`nohup`, a shell's background job)
// stays ignored.
//
// One at a time per process, made after the application object and kept until the event loop
// has ended. Main thread only.
class EndingSignals final : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> handled{SIGTERM, SIGINT, SIGHUP};
    // How long the quit asked for by the first signal is given before another signal ends the
    // process at once.
    static constexpr std::chrono::milliseconds quitGrace{3000};
    // Milliseconds on a clock that only goes forward. It is read in the signal handler, so it
    // must be async-signal-safe.
    using SignalClock = std::int64_t (*)() noexcept;

    // Installs the handlers. `quit` is called on the event loop once for the first signal; the
    // clock judges how long the quit has had.
    explicit EndingSignals(std::function<void()> quit, SignalClock clock = &monotonicMilliseconds,
                           QObject* parent = nullptr);
    // Puts the signals' defaults back before the pipe goes.
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal that asked for the quit, once one did.
    static std::optional<int> received();
    // Ends the process as the given signal's default does; for the very end of main(), so that
    // whoever started the program (the shell, the service manager) learns how it ended.
    [[noreturn]] static void endAs(int signal);
    // Whether a signal that comes `sinceQuit` after the one that asked for the quit ends the
    // process at once: only once the quit has had `quitGrace`; before, it is part of the same quit.
    static bool endsAtOnce(std::chrono::milliseconds sinceQuit) { return sinceQuit >= quitGrace; }
    // The system's monotonic clock in milliseconds (clock_gettime, async-signal-safe).
    static std::int64_t monotonicMilliseconds() noexcept;

private:
    void takeSignal();

    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
    // The signals given a handler here; one the program was started to ignore is not.
    QList<int> m_installed;
};

} // namespace quorvane
