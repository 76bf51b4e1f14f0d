#include "app/AppDelegate.h"
#include "app/ApplicationInstanceGate.h"
#include "app/ProcessStartup.h"
#include "platform/ApplicationActivationChannel.h"
#include "platform/ApplicationInstanceFileLock.h"
#include "platform/EndingSignals.h"
#include "platform/QtPlatformChoice.h"
#include "platform/RunningApplicationActivator.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace quorvane;

int runApplicationLoop(int argc, char** argv)
{
    // The platform goes to Qt as an argument rather than through the environment, which the
    // programs the user opens from here (the browser, the calendar) would inherit.
    std::vector<char*> arguments(argv, argv + argc);
    QByteArray platformOption("-platform");
    QByteArray platform =
        QtPlatformChoice::preferredPlatform(QProcessEnvironment::systemEnvironment()).value_or(QByteArray());
    if (!platform.isEmpty()) {
        arguments.insert(arguments.begin() + 1, {platformOption.data(), platform.data()});
        argc = static_cast<int>(arguments.size());
    }
    arguments.push_back(nullptr);
    QApplication application(argc, arguments.data());
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.zentrel.Quorvane"));
    // The program lives in the tray: closing its last window must not end it and its alerts.
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout, `kill` or Ctrl+C ends the event loop in order, with the last try at the records
    // that wait for the preferences file. No window may refuse it, as one may refuse a quit():
    // the alert's panel takes a close request for Escape.
    EndingSignals endingSignals([] { QCoreApplication::exit(0); });
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    prepareProcess();
    ApplicationInstanceFileLock lock(ApplicationInstanceFileLock::defaultApplicationSupportDirectory());
    RunningApplicationActivator activator(ApplicationActivationChannel::sessionSocketPath());
    const ApplicationInstanceGate::Outcome outcome =
        ApplicationInstanceGate(lock, activator).acquireOrActivateExisting();
    if (!outcome.lease) {
        if (outcome.unansweredFailure) {
            // Nothing else would ever tell the user why no window appears.
            std::fprintf(stderr, "Quorvane cannot start: the single-instance lock %s cannot be taken: %s\n",
                         lock.plannedLockFilePath().toLocal8Bit().constData(),
                         outcome.unansweredFailure->message().toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    // The lease is held until the application loop has ended.
    const int status = runApplicationLoop(argc, argv);
    // Ended in order by a signal: whoever sent it, or the shell it came from, learns so.
    if (const std::optional<int> signal = EndingSignals::received())
        EndingSignals::endAs(*signal);
    return status;
}
