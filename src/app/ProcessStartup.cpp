/*
 * Ignores SIGXFSZ so an oversized write fails instead of ending the process.
 */
#include "app/ProcessStartup.h"

#include <csignal>

namespace quorvane {

void prepareProcess()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace quorvane
