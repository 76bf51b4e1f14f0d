// The alert on a real desktop, built as the composition root builds it (the controller over Qt's
// windows, the session monitor and its own timer service), for tests/desktops/run-desktops.sh.
//   quorvane_alert_probe alert <seconds> [<dismiss>]
//                                          presents one meeting <seconds> after start, and ends
//                                          it itself <dismiss> seconds later if no key did
//   quorvane_alert_probe editor            an ordinary window that takes the keyboard
// Each prints one line per event on standard output, "<seconds since start> <event> [details]",
// for the script to read beside what the compositor itself says.
#include "alert/FullScreenAlertController.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/QtAlertWindowBackend.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "platform/X11Desktop.h"
#include "records/CalendarDescriptor.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>

namespace quorvane {
namespace {

// Started first thing in main, so every logged time counts from process start.
QElapsedTimer sinceStart;

// Prints '<seconds> <event>' with three decimals and flushes at once, so the script reading
// standard output sees each line as it happens rather than when a buffer fills.
void say(const QString& event)
{
    std::printf("%.3f %s\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e9, qPrintable(event));
    std::fflush(stdout);
}

// Escape, Return and Space are named outright; any other key prints its text, or its numeric key
// code when the text is empty.
QString keyName(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return QStringLiteral("Escape");
    if (event->key() == Qt::Key_Return)
        return QStringLiteral("Return");
    if (event->key() == Qt::Key_Space)
        return QStringLiteral("space");
    return event->text().isEmpty() ? QString::number(event->key()) : event->text();
}

// Notes the keys and activation changes of one window.
class Watcher final : public QObject {
public:
    explicit Watcher(QString who) : m_who(std::move(who)) {}

protected:
    // Only events whose target is a window object are logged, and returning false always passes
    // the event on, so watching never changes what the window receives.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            say(QStringLiteral("%1-key %2 stamp=%3 repeat=%4")
                    .arg(m_who, keyName(static_cast<QKeyEvent*>(event)))
                    .arg(static_cast<QKeyEvent*>(event)->timestamp())
                    .arg(static_cast<QKeyEvent*>(event)->isAutoRepeat()));
        if (event->type() == QEvent::FocusIn && watched->isWindowType())
            say(QStringLiteral("%1-qt-focus-in").arg(m_who));
        return false;
    }

private:
    QString m_who;
};

// One fixed meeting on a local calendar, ending 1800 after its start and carrying a join link, so
// there is always exactly one meeting to show.
MeetingOccurrence meeting(Date start)
{
    const MeetingIdentity identity(QStringLiteral("local"), QStringLiteral("work"), QStringLiteral("series"), start);
    const CalendarDescriptor calendar(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("local"),
                                      QStringLiteral("On This Computer"), CalendarSourceKind::local,
                                      QStringLiteral("#3D7EFF"), false, true);
    return MeetingOccurrence(identity, QStringLiteral("Design review"), start, start.addingTimeInterval(1800), false,
                             false, MeetingParticipationStatus::accepted, true, QStringLiteral("Room 4.12"), false,
                             calendar, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")));
}

// Shows a maximized line edit, asks for activation, and logs its keys, focus and the application's
// active state so the script can see when it gains or loses the keyboard.
int runEditor(QApplication& app)
{
    QLineEdit editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.setPlaceholderText(QStringLiteral("An ordinary window with the keyboard"));
    editor.resize(800, 500);
    editor.showMaximized();
    editor.activateWindow();
    Watcher watcher(QStringLiteral("editor"));
    // The filter goes on the QWindow rather than the widget because Watcher logs only events whose
    // target is a window object.
    editor.windowHandle()->installEventFilter(&watcher);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        say(state == Qt::ApplicationActive ? QStringLiteral("editor-active") : QStringLiteral("editor-inactive"));
    });
    // winId gives the native window identifier, which the script can set beside the window
    // system's own reports.
    say(QStringLiteral("editor-shown platform=%1 window=%2").arg(QGuiApplication::platformName()).arg(editor.winId()));
    return app.exec();
}

// '?' is returned only for a value outside the five listed kinds.
QString actionName(FullScreenAlertAction::Kind kind)
{
    switch (kind) {
    case FullScreenAlertAction::Kind::join:
        return QStringLiteral("join");
    case FullScreenAlertAction::Kind::dismiss:
        return QStringLiteral("dismiss");
    case FullScreenAlertAction::Kind::exclude:
        return QStringLiteral("exclude");
    case FullScreenAlertAction::Kind::snooze:
        return QStringLiteral("snooze");
    case FullScreenAlertAction::Kind::expired:
        return QStringLiteral("expired");
    }
    return QStringLiteral("?");
}

// Every key press and release that reaches the alert's window, before the alert judges it: its
// stamp (the window system's own time) and whether the hold runs. Installed on the application
// after the panel's own filter, it sees each key first; the window's Watcher then sees only the
// presses the alert let through.
class KeyLog final : public QObject {
public:
    explicit KeyLog(FullScreenAlertPanel* panel) : m_panel(panel) {}

protected:
    // The QPointer reads null once the panel is destroyed, so logging stops instead of following a
    // stale pointer; keyboard-stamp prints 'none' while the panel has no keyboard time.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !m_panel || watched != m_panel->windowHandle())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto keyboard = m_panel->keyboardTime();
        say(QStringLiteral("alert-key-in %1 %2 stamp=%3 repeat=%4 held=%5 keyboard-stamp=%6")
                .arg(keyName(key), type == QEvent::KeyPress ? QStringLiteral("press") : QStringLiteral("release"))
                .arg(key->timestamp())
                .arg(key->isAutoRepeat())
                .arg(m_panel->areKeysHeld())
                .arg(keyboard ? QString::number(*keyboard) : QStringLiteral("none")));
        return false;
    }

private:
    QPointer<FullScreenAlertPanel> m_panel;
};

// The first expose of the shown window, once handled.
class FirstFrame final : public QObject {
public:
    explicit FirstFrame(const QElapsedTimer& since) : m_since(since) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // m_done limits this to the first exposed frame; the line is queued so it is printed only
        // after the expose event has gone through its handlers.
        if (!m_done && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            m_done = true;
            QMetaObject::invokeMethod(
                this, [this] { say(QStringLiteral("alert-first-frame after-ms=%1").arg(m_since.elapsed())); },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Refers to AlertRun's m_shownAt, so after-ms counts from the moment present() began.
    const QElapsedTimer& m_since;
    bool m_done = false;
};

// One alert over whatever window has the keyboard, reported line by line.
class AlertRun final {
public:
    // The backend reads time from the same timer service the controller uses; the declaration
    // order builds m_timers, m_monitor and m_backend before the controller that is given them.
    AlertRun(QApplication& app, double dismissAfter)
        : m_app(app), m_dismissAfter(dismissAfter),
          m_backend([this] { return m_timers.now(); }, [] { return AlertAccessibilitySettings{}; }),
          m_controller(m_monitor, m_timers, m_backend)
    {
        // report runs every 500 ms once present() starts m_poll.
        QObject::connect(&m_poll, &QTimer::timeout, [this] { report(); });
        // The hold's edges, as the panel sees them, to the tens of milliseconds.
        QObject::connect(&m_holdPoll, &QTimer::timeout, [this] { reportHold(); });
    }

    void presentAfter(double delay)
    {
        // Schedules present() after delay seconds; the token is kept in m_due for the life of the
        // run.
        m_due = m_timers.schedule(m_timers.now().addingTimeInterval(delay), [this] { present(); });
        say(QStringLiteral("alert-waiting platform=%1").arg(QGuiApplication::platformName()));
    }

private:
    void present()
    {
        // The meeting starts 300 after now, so it is still ahead when the alert shows it.
        const auto start = m_timers.now().addingTimeInterval(300);
        // call times only the present() call, while m_shownAt keeps running for the first-frame
        // and keyboard-confirmed lines.
        QElapsedTimer call;
        call.start();
        m_shownAt.start();
        // Presents a single meeting and sends every action to acted(), which ends the run.
        const bool shown = m_controller.present({meeting(start)}, std::nullopt,
                                                [this](const FullScreenAlertAction& action) { acted(action); });
        say(QStringLiteral("alert-presented ok=%1 platform=%2 call-ms=%3 main-screen=%4")
                .arg(shown)
                .arg(QGuiApplication::platformName())
                .arg(call.elapsed())
                .arg(m_backend.mainScreenID().value_or(QString())));
        // The filters are installed only when a panel with a native window exists; otherwise only
        // the polls report.
        if (FullScreenAlertPanel* panel = m_backend.currentPanel(); panel && panel->windowHandle())
            watch(panel);
        // An immediate report, so the first state line does not wait 500 ms for the poll.
        report();
        m_poll.start(500);
        m_holdPoll.start(20);
        // A dismiss value of zero or less, the default, leaves the alert up until a key ends it.
        if (m_dismissAfter > 0)
            QTimer::singleShot(static_cast<int>(m_dismissAfter * 1000), &m_app, [this] { dismissItself(); });
    }

    void watch(FullScreenAlertPanel* panel)
    {
        panel->windowHandle()->installEventFilter(&m_watcher);
        // m_keyLog owns the filter for the rest of the run.
        m_keyLog = std::make_unique<KeyLog>(panel);
        QCoreApplication::instance()->installEventFilter(m_keyLog.get());
        say(QStringLiteral("alert-window %1").arg(panel->winId()));
        // Parented to the panel so it is deleted together with it.
        auto* firstFrame = new FirstFrame(m_shownAt);
        firstFrame->setParent(panel);
        panel->windowHandle()->installEventFilter(firstFrame);
    }

    void acted(const FullScreenAlertAction& action)
    {
        // now prints 0 when no panel is current.
        const FullScreenAlertPanel* panel = m_backend.currentPanel();
        say(QStringLiteral("alert-action %1 now=%2")
                .arg(actionName(action.kind()))
                .arg(panel ? panel->eventTimeNow() : 0));
        stopAndQuit();
    }

    void dismissItself()
    {
        // If a key has already ended the alert, acted() has scheduled the quit, and nothing more
        // is done here.
        if (!m_controller.isPresenting())
            return;
        say(QStringLiteral("alert-dismissed-by-itself"));
        m_controller.dismiss();
        stopAndQuit();
    }

    // Both polls stop at once; the quit waits 1500 ms so the active window can be logged after the
    // alert has gone.
    void stopAndQuit()
    {
        m_poll.stop();
        m_holdPoll.stop();
        // The keyboard's way back, as the window system reports it a moment later.
        QTimer::singleShot(1500, &m_app, [this] {
            const auto active = X11Desktop::activeWindow();
            // Prints 0 when no active window is reported.
            say(QStringLiteral("after-dismiss x11-active=%1").arg(active ? active->window : 0));
            m_app.quit();
        });
    }

    void report()
    {
        FullScreenAlertPanel* panel = m_backend.currentPanel();
        // Nothing is reported before present() or after the controller stops presenting.
        if (!panel || !m_controller.isPresenting())
            return;
        // keyboard-confirmed is logged once, the first time the controller's panel is the key
        // window, timed from m_shownAt.
        const bool key = m_controller.panel() && m_controller.panel()->isKeyWindow();
        if (key && !m_keyReported) {
            m_keyReported = true;
            say(QStringLiteral("alert-keyboard-confirmed after-ms=%1").arg(m_shownAt.elapsed()));
        }
        const QRect frame = panel->geometry();
        say(QStringLiteral("alert-state geometry=%1,%2,%3x%4 screen=%5 qt-active=%6 confirmed=%7")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(panel->screen() ? panel->screen()->name() : QString())
                .arg(panel->isActiveWindow())
                .arg(key));
    }

    // Lines when the panel's keyboard time is set and when its hold starts or ends, each with the
    // panel's reckoning of the window system's time.
    void reportHold()
    {
        const FullScreenAlertPanel* panel = m_backend.currentPanel();
        if (!panel || !m_controller.isPresenting())
            return;
        // Logs only on change, so the 20 ms poll gives one line per edge; the keyboard time is
        // logged once it becomes set.
        if (const auto keyboard = panel->keyboardTime(); keyboard != m_keyboardTime) {
            m_keyboardTime = keyboard;
            say(QStringLiteral("alert-keyboard-time stamp=%1 now=%2")
                    .arg(keyboard ? QString::number(*keyboard) : QStringLiteral("none"))
                    .arg(panel->eventTimeNow()));
        }
        // m_held starts empty, so the first poll always logs the hold state, whichever it is.
        if (const bool held = panel->areKeysHeld(); held != m_held) {
            m_held = held;
            say(QStringLiteral("alert-keys-held %1 now=%2").arg(held).arg(panel->eventTimeNow()));
        }
    }

    QApplication& m_app;
    double m_dismissAfter = 0;
    RunLoopAlertTimerScheduler m_timers;
    WorkspaceAlertPresentationSessionMonitor m_monitor;
    QtAlertWindowBackend m_backend;
    FullScreenAlertController m_controller;
    Watcher m_watcher{QStringLiteral("alert")};
    std::unique_ptr<KeyLog> m_keyLog;
    QElapsedTimer m_shownAt;
    QTimer m_poll;
    QTimer m_holdPoll;
    bool m_keyReported = false;
    std::optional<quint64> m_keyboardTime;
    std::optional<bool> m_held;
    // Keeps the token for the scheduled present() for the life of the run.
    std::unique_ptr<AlertTimerToken> m_due;
};

// run stays on the stack until exec returns, so its timers, filters and controller live through
// the whole event loop.
int runAlert(QApplication& app, double delay, double dismissAfter)
{
    AlertRun run(app, dismissAfter);
    run.presentAfter(delay);
    return app.exec();
}

} // namespace
} // namespace quorvane

int main(int argc, char** argv)
{
    using namespace quorvane;
    // Started before QApplication is built, so logged times include application startup.
    sinceStart.start();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // value() returns an empty string for a missing argument, so running with no mode falls
    // through to the usage line.
    if (arguments.value(1) == QLatin1String("editor"))
        return runEditor(app);
    if (arguments.value(1) == QLatin1String("alert"))
        return runAlert(app, arguments.value(2, QStringLiteral("3")).toDouble(),
                        arguments.value(3, QStringLiteral("0")).toDouble());
    std::fprintf(stderr, "usage: %s editor | alert <seconds> [<dismiss>]\n", argv[0]);
    // Exit code 2 for a missing or unknown mode.
    return 2;
}
