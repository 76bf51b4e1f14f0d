#include "app/HeapTrimScheduler.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane {

HeapTrimScheduler::HeapTrimScheduler(std::chrono::milliseconds quietTime, std::chrono::milliseconds settleTime,
                                     std::function<void()> trim, QObject* parent)
    : QObject(parent), m_trim(trim ? std::move(trim) : std::function<void()>(&HeapTrimScheduler::trimHeap))
{
    for (auto [timer, interval] : {std::pair{&m_quiet, quietTime}, std::pair{&m_settled, settleTime}}) {
        timer->setSingleShot(true);
        // A trim a little early or late costs nothing; a coarse timer lets the system batch the wake-up.
        timer->setTimerType(Qt::CoarseTimer);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, [this] { m_trim(); });
    }
}

void HeapTrimScheduler::noteActivity()
{
    m_quiet.start();
    m_settled.start();
}

void HeapTrimScheduler::trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace quorvane
