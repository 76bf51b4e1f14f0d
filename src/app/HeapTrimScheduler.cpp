#include "app/HeapTrimScheduler.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane {

HeapTrimScheduler::HeapTrimScheduler(std::chrono::milliseconds quietTime, std::function<void()> trim, QObject* parent)
    : QObject(parent), m_trim(trim ? std::move(trim) : std::function<void()>(&HeapTrimScheduler::trimHeap))
{
    m_quiet.setSingleShot(true);
    // A trim a little early or late costs nothing; a coarse timer lets the system batch the wake-up.
    m_quiet.setTimerType(Qt::CoarseTimer);
    m_quiet.setInterval(quietTime);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_trim(); });
}

void HeapTrimScheduler::noteActivity()
{
    m_quiet.start();
}

void HeapTrimScheduler::trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace quorvane
