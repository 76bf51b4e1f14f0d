#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorvane {

// Hands the memory freed after a burst of work back to the system once the program has been
// quiet for a moment, and once more when the calendar library has let go of its own caches. A
// calendar pass parses every event of the coming days in the calendar library's worker threads;
// the allocator keeps what they freed resident (about 12 MiB with 2,000 events) until told
// otherwise. The library's idle worker threads end 15 s after their last work, and only then
// does its small-block allocator give back the blocks it kept for them (about 0.8 MiB more), so
// the second trim comes a little after that. Nothing is scheduled while nothing happens, so an
// idle program is never woken for it. Main thread only.
class HeapTrimScheduler : public QObject {
    Q_OBJECT
public:
    // `trim` returns free memory to the system; by default the C library's own trim.
    explicit HeapTrimScheduler(std::chrono::milliseconds quietTime = std::chrono::seconds(3),
                               std::chrono::milliseconds settleTime = std::chrono::seconds(17),
                               std::function<void()> trim = {}, QObject* parent = nullptr);

    // Work happened (or is about to): trims once the program has been quiet for the quiet time,
    // and again once it has been quiet for the settle time.
    void noteActivity();

    // Returns free memory to the system now, where the C library can.
    static void trimHeap();

private:
    QTimer m_quiet;
    QTimer m_settled;
    std::function<void()> m_trim;
};

} // namespace quorvane
