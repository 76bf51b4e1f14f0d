#pragma once

#include "../AlertFixtures.h"

#include "alert/FullScreenAlertController.h"
#include "alert/FullScreenAlertPanel.h"
#include "alert/QtAlertWindowBackend.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "platform/X11Desktop.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "support/Artifacts.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace quorvane::testing {

// Presses `key` as a keyboard would: through the X server (its XTEST extension), to the window
// that has the keyboard there.
inline bool pressKeyOnTheServer(const QString& key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) == 0;
}

// Runs xdotool with `arguments` (keys and clicks through the X server) and waits for it.
inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Records the keys and clicks the X server delivers to one window, with the server's stamps,
// before anything in the program judges them: it shows that an input has arrived and when it
// was made, whatever the alert made of it.
class InputWitness final : public QObject {
public:
    struct Input {
        QEvent::Type type;
        quint32 code;
        // The server's stamp; for a close request, which carries none, `now` when it came.
        quint64 at;
        bool flaggedRepeat = false;
    };

    // The window system's time now, for the inputs that carry no stamp of their own.
    std::function<quint64()> now;

    ~InputWitness() override { qApp->removeEventFilter(this); }

    // Watches the window `window` names at each event from now on, ahead of every filter
    // installed so far.
    void watch(std::function<QWindow*()> window)
    {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
        m_window = std::move(window);
        inputs.clear();
    }

    QList<Input> of(QEvent::Type type) const
    {
        QList<Input> found;
        for (const Input& input : inputs) {
            if (input.type == type)
                found.append(input);
        }
        return found;
    }
    qsizetype presses() const { return of(QEvent::KeyPress).size(); }
    qsizetype releases() const { return of(QEvent::KeyRelease).size(); }

    QList<Input> inputs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        // The window is asked for only for the inputs looked at: a panel being destroyed gets
        // events of its own, and is no longer one to ask.
        const bool input = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::MouseButtonPress
                           || type == QEvent::Close;
        if (!input || !m_window || !watched || watched != m_window())
            return false;
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            inputs.append({type, key->nativeScanCode(), key->timestamp(), key->isAutoRepeat()});
        } else if (type == QEvent::MouseButtonPress) {
            inputs.append({type, 0, static_cast<QMouseEvent*>(event)->timestamp()});
        } else if (type == QEvent::Close) {
            inputs.append({type, 0, now ? now() : 0});
        }
        return false;
    }

private:
    std::function<QWindow*()> m_window;
};

// The milliseconds from `earlier` to `later` on the X server's clock, which wraps at 32 bits.
inline qint64 serverMillisecondsFrom(quint64 earlier, quint64 later)
{
    return static_cast<qint32>(static_cast<quint32>(later) - static_cast<quint32>(earlier));
}

// The alert on a real X display under a window manager: an ordinary window has the keyboard
// when the alert comes, the alert covers the screen above it, takes the keyboard, answers
// Return and Escape, and gives the keyboard back.
class AlertOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(X11Desktop::isAvailable()) << "needs an X display (tests/run-tests.sh starts Xvfb)";
        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.resize(640, 400);
        editor.move(100, 100);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const auto active = X11Desktop::activeWindow();
                return active && active->window == editor.winId();
            },
            30000))
            << "the window manager never activated the ordinary window";
    }

    QList<MeetingOccurrence> meetings(int count) const
    {
        const Date now = timers.now();
        QList<MeetingOccurrence> result;
        const char* titles[] = {"Quarterly planning with the platform team", "Design review", "1:1 with Sam"};
        const char* calendars[] = {"Work", "Product", "Personal"};
        const char* colours[] = {"#3D7EFF", "#E0A526", "#B45CE6"};
        for (int i = 0; i < count; ++i) {
            auto meeting = alertMeeting(QStringLiteral("series-%1").arg(i), now.addingTimeInterval(120 + 60 * i))
                               .titled(QString::fromUtf8(titles[i]))
                               .inCalendar(QString::fromUtf8(calendars[i]))
                               .coloured(QString::fromLatin1(colours[i]));
            if (i != 1)
                meeting.withLink(QStringLiteral("https://meet.google.com/abc-defg-hi%1").arg(i));
            if (i == 0)
                meeting.at(QStringLiteral("Room 4.12 \u00b7 Harbour building"));
            if (i == 1)
                meeting.recurring();
            result.append(meeting);
        }
        return result;
    }

    // Two meetings, each with a link: Return defaults to the first card's Join.
    QList<MeetingOccurrence> twoMeetingsWithLinks() const
    {
        return {alertMeeting(QStringLiteral("first"), timers.now().addingTimeInterval(120))
                    .titled(QStringLiteral("Quarterly planning with the platform team"))
                    .withLink(QStringLiteral("https://meet.google.com/abc-defg-hi0")),
                alertMeeting(QStringLiteral("second"), timers.now().addingTimeInterval(180))
                    .titled(QStringLiteral("Design review"))
                    .inCalendar(QStringLiteral("Product"))
                    .withLink(QStringLiteral("https://meet.example.com/design-review"))};
    }

    FullScreenAlertPanel* shownPanel() const { return backend.currentPanel(); }

    bool editorHasKeyboard() const
    {
        const auto active = X11Desktop::activeWindow();
        return active && active->window == editor.winId();
    }

    void expectCoversTheScreenAboveTheEditor()
    {
        FullScreenAlertPanel* panel = shownPanel();
        ASSERT_NE(panel, nullptr);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ASSERT_TRUE(processEventsUntil([&] { return panel->isVisible() && panel->geometry() == screen; }, 30000))
            << "panel at " << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->width() << "x"
            << panel->height();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const auto stack = X11Desktop::stackingOrder();
                return stack.contains(panel->winId()) && stack.indexOf(panel->winId()) > stack.indexOf(editor.winId());
            },
            30000))
            << "the panel is not stacked above the ordinary window";
        // The keyboard is the panel's once the alert counts it as held: a window manager under
        // load may hand it over for a moment and take it back, and the alert then asks again.
        ASSERT_TRUE(processEventsUntil([&] { return controller.hasHeldKeyboard() && panel->isActiveWindow(); }, 10000))
            << "the panel never took the keyboard";
    }

    QString screenshot(const QString& name, int settleMs = 400)
    {
        processEventsUntil([] { return false; }, settleMs); // let the window manager and the paint settle
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString path = testing::saveArtifact(shot.toImage(), name);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }

    RunLoopAlertTimerScheduler timers;
    WorkspaceAlertPresentationSessionMonitor monitor;
    // The view's clock runs this many seconds ahead of the timers': a test moves the view's time
    // on without waiting for it.
    double viewClockAhead = 0;
    QtAlertWindowBackend backend{[this] { return timers.now().addingTimeInterval(viewClockAhead); },
                                 [] { return AlertAccessibilitySettings{}; }};
    FullScreenAlertController controller{monitor, timers, backend};
    QLabel editor{QStringLiteral("An ordinary window with the keyboard")};
    QList<FullScreenAlertAction> actions;
    // Records the action and answers it as the application does when it has no alert to show
    // after it: a window kept for the answer goes.
    AppAlertPresenting::ActionHandler record = [this](const FullScreenAlertAction& action) {
        actions.append(action);
        QTimer::singleShot(0, &editor, [this] {
            if (!controller.isPresenting())
                controller.dismiss();
        });
    };
};

} // namespace quorvane::testing
