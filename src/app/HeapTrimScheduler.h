#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorvane {

// Hands the memory freed after a burst of work back to the system once the program has been
// quiet for a moment. A calendar pass parses every event of the coming days in the calendar
// library's worker threads; the allocator keeps what they freed resident (about 12 MiB with
// 2,000 events) until told otherwise. Nothing is scheduled while nothing happens, so an idle
// program is never woken for it. Main thread only.
class HeapTrimScheduler : public QObject {
    Q_OBJECT
public:
    // `trim` returns free memory to the system; by default the C library's own trim.
    explicit HeapTrimScheduler(std::chrono::milliseconds quietTime = std::chrono::seconds(3),
                               std::function<void()> trim = {}, QObject* parent = nullptr);

    // Work happened (or is about to): trims once the program has been quiet for the quiet time.
    void noteActivity();

    // Returns free memory to the system now, where the C library can.
    static void trimHeap();

private:
    QTimer m_quiet;
    std::function<void()> m_trim;
};

} // namespace quorvane
