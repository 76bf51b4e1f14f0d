// How fast the full-screen alert reaches the screen: from the moment its timer falls due to the
// panel's first exposed frame, on a real X display (run under Xvfb with a window manager, e.g.
//   Xvfb :115 -screen 0 1920x1080x24 & DISPLAY=:115 openbox & DISPLAY=:115 build/bench/alert_present_bench
// ), as the median of 20 presents, and the resident memory after the first present.
#include "alert/FullScreenAlertController.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/QtAlertWindowBackend.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "records/CalendarDescriptor.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace quorvane {
namespace {

// Resident memory of this process in MiB, from /proc.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

QList<MeetingOccurrence> batch(Date start, int count)
{
    QList<MeetingOccurrence> meetings;
    for (int i = 0; i < count; ++i) {
        const MeetingIdentity identity(QStringLiteral("local"), QStringLiteral("work"),
                                       QStringLiteral("series-%1").arg(i), start);
        const CalendarDescriptor calendar(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("local"),
                                          QStringLiteral("On This Computer"), CalendarSourceKind::local,
                                          QStringLiteral("#3D7EFF"), false, true);
        meetings.append(MeetingOccurrence(
            identity, QStringLiteral("Design review %1").arg(i), start, start.addingTimeInterval(1800), false, false,
            MeetingParticipationStatus::accepted, true, QStringLiteral("Room 4.12"), i == 1, calendar,
            QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))));
    }
    return meetings;
}

// Notes the first time the panel's window is exposed, once that expose has been handled (the
// frame painted and handed to the X server).
class FirstExpose final : public QObject {
public:
    std::optional<Date> at;
    RunLoopAlertTimerScheduler* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !at && static_cast<QWindow*>(watched)->isExposed())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!at)
                        at = clock->now();
                },
                Qt::QueuedConnection);
        return false;
    }
};

void waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void dueToFirstFrame(benchmark::State& state)
{
    const int meetings = static_cast<int>(state.range(0));
    RunLoopAlertTimerScheduler timers;
    WorkspaceAlertPresentationSessionMonitor monitor;
    QtAlertWindowBackend backend([&] { return timers.now(); }, [] { return AlertAccessibilitySettings{}; });
    FullScreenAlertController controller(monitor, timers, backend);

    std::vector<double> latencies;
    std::vector<double> presentCalls;
    double rssAfterFirst = 0;
    for (auto _ : state) {
        for (int run = 0; run < 20; ++run) {
            FirstExpose expose;
            expose.clock = &timers;
            const Date due = timers.now().addingTimeInterval(0.05);
            auto token = timers.schedule(due, [&] {
                const Date firing = timers.now();
                controller.present(batch(due.addingTimeInterval(120), meetings), std::nullopt, [](const auto&) {});
                presentCalls.push_back(timers.now().timeIntervalSince(firing) * 1000.0);
                if (auto* panel = backend.currentPanel(); panel && panel->windowHandle())
                    panel->windowHandle()->installEventFilter(&expose);
            });
            waitUntil([&] { return expose.at.has_value(); });
            if (!expose.at) {
                state.SkipWithError("the panel was never exposed (is an X display with a window manager there?)");
                return;
            }
            latencies.push_back(expose.at->timeIntervalSince(due) * 1000.0);
            if (run == 0)
                rssAfterFirst = residentMiB();
            controller.dismiss();
            waitUntil([] { return false; }, 100);
            // The program's event loop deletes a dismissed panel; this loop has to ask for it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // The share of the latency spent inside present(): building the page and showing the panel.
    std::sort(presentCalls.begin(), presentCalls.end());
    state.counters["present_call_median_ms"] = presentCalls[presentCalls.size() / 2];
    state.counters["median_ms"] = latencies[latencies.size() / 2 - 1] / 2 + latencies[latencies.size() / 2] / 2;
    state.counters["max_ms"] = latencies.back();
    state.counters["rss_after_first_MiB"] = rssAfterFirst;
}

} // namespace
} // namespace quorvane

BENCHMARK(quorvane::dueToFirstFrame)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
