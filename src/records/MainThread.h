#pragma once

#include <QCoreApplication>
#include <QThread>

namespace quorvane {

// Stored state and the services around it live on the main thread and take no locks; in debug
// builds, a call from any other thread stops right where it was made.
inline void assertMainThread()
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "assertMainThread", "called off the main thread");
}

} // namespace quorvane
