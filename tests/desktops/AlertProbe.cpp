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
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace quorvane {
namespace {

QElapsedTimer sinceStart;

void say(const QString& event)
{
    std::printf("%.3f %s\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e9, qPrintable(event));
    std::fflush(stdout);
}

QString keyName(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return QStringLiteral("Escape");
    if (event->key() == Qt::Key_Return)
        return QStringLiteral("Return");
    return event->text().isEmpty() ? QString::number(event->key()) : event->text();
}

// Notes the keys and activation changes of one window.
class Watcher final : public QObject {
public:
    explicit Watcher(QString who) : m_who(std::move(who)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            say(QStringLiteral("%1-key %2").arg(m_who, keyName(static_cast<QKeyEvent*>(event))));
        if (event->type() == QEvent::FocusIn && watched->isWindowType())
            say(QStringLiteral("%1-qt-focus-in").arg(m_who));
        return false;
    }

private:
    QString m_who;
};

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

int runEditor(QApplication& app)
{
    QLineEdit editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.setPlaceholderText(QStringLiteral("An ordinary window with the keyboard"));
    editor.resize(800, 500);
    editor.showMaximized();
    editor.activateWindow();
    Watcher watcher(QStringLiteral("editor"));
    editor.windowHandle()->installEventFilter(&watcher);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        say(state == Qt::ApplicationActive ? QStringLiteral("editor-active") : QStringLiteral("editor-inactive"));
    });
    say(QStringLiteral("editor-shown platform=%1 window=%2").arg(QGuiApplication::platformName()).arg(editor.winId()));
    return app.exec();
}

int runAlert(QApplication& app, double delay, double dismissAfter)
{
    RunLoopAlertTimerScheduler timers;
    WorkspaceAlertPresentationSessionMonitor monitor;
    QtAlertWindowBackend backend([&] { return timers.now(); }, [] { return AlertAccessibilitySettings{}; });
    FullScreenAlertController controller(monitor, timers, backend);
    Watcher watcher(QStringLiteral("alert"));
    bool keyReported = false;
    QElapsedTimer shownAt;

    const auto report = [&] {
        FullScreenAlertPanel* panel = backend.currentPanel();
        if (!panel || !controller.isPresenting())
            return;
        const bool key = controller.panel() && controller.panel()->isKeyWindow();
        if (key && !keyReported) {
            keyReported = true;
            say(QStringLiteral("alert-keyboard-confirmed after-ms=%1").arg(shownAt.elapsed()));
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
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, report);

    auto due = timers.schedule(timers.now().addingTimeInterval(delay), [&] {
        const auto start = timers.now().addingTimeInterval(300);
        QElapsedTimer call;
        call.start();
        shownAt.start();
        const bool shown = controller.present({meeting(start)}, std::nullopt, [&](const FullScreenAlertAction& action) {
            say(QStringLiteral("alert-action %1")
                    .arg(action.kind() == FullScreenAlertAction::Kind::dismiss ? QStringLiteral("dismiss")
                                                                               : QStringLiteral("other")));
            poll.stop();
            // The keyboard's way back, as the window system reports it a moment later.
            QTimer::singleShot(1500, [&] {
                const auto active = X11Desktop::activeWindow();
                say(QStringLiteral("after-dismiss x11-active=%1").arg(active ? active->window : 0));
                app.quit();
            });
        });
        say(QStringLiteral("alert-presented ok=%1 platform=%2 call-ms=%3 main-screen=%4")
                .arg(shown)
                .arg(QGuiApplication::platformName())
                .arg(call.elapsed())
                .arg(backend.mainScreenID().value_or(QString())));
        if (FullScreenAlertPanel* panel = backend.currentPanel(); panel && panel->windowHandle()) {
            panel->windowHandle()->installEventFilter(&watcher);
            say(QStringLiteral("alert-window %1").arg(panel->winId()));
            // The first frame: the first expose of the shown window, once handled.
            struct Expose final : QObject {
                QElapsedTimer* since = nullptr;
                bool done = false;
                bool eventFilter(QObject* watched, QEvent* event) override
                {
                    if (!done && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
                        done = true;
                        QMetaObject::invokeMethod(
                            this,
                            [this] { say(QStringLiteral("alert-first-frame after-ms=%1").arg(since->elapsed())); },
                            Qt::QueuedConnection);
                    }
                    return false;
                }
            };
            auto* expose = new Expose;
            expose->setParent(panel);
            expose->since = &shownAt;
            panel->windowHandle()->installEventFilter(expose);
        }
        report();
        poll.start(500);
        if (dismissAfter > 0) {
            QTimer::singleShot(static_cast<int>(dismissAfter * 1000), &app, [&] {
                if (!controller.isPresenting())
                    return;
                say(QStringLiteral("alert-dismissed-by-itself"));
                poll.stop();
                controller.dismiss();
                QTimer::singleShot(1500, [&] {
                    const auto active = X11Desktop::activeWindow();
                    say(QStringLiteral("after-dismiss x11-active=%1").arg(active ? active->window : 0));
                    app.quit();
                });
            });
        }
    });
    say(QStringLiteral("alert-waiting platform=%1").arg(QGuiApplication::platformName()));
    return app.exec();
}

} // namespace
} // namespace quorvane

int main(int argc, char** argv)
{
    using namespace quorvane;
    sinceStart.start();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("editor"))
        return runEditor(app);
    if (arguments.value(1) == QLatin1String("alert"))
        return runAlert(app, arguments.value(2, QStringLiteral("3")).toDouble(),
                        arguments.value(3, QStringLiteral("0")).toDouble());
    std::fprintf(stderr, "usage: %s editor | alert <seconds> [<dismiss>]\n", argv[0]);
    return 2;
}
