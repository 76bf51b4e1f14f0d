#include "AlertOnDisplayFixture.h"

#include "alert/AlertButton.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QWindow>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::pressKeyOnTheServer;
using testing::processEventsUntil;
using Action = FullScreenAlertAction;

bool runXdotool(const QString& command, const QString& key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {command, key}) == 0;
}

// Counts the key events the X server delivers to one window, before anything in the program
// judges them: it shows that a key has arrived, whatever the alert made of it.
class KeyWitness final : public QObject {
public:
    ~KeyWitness() override { qApp->removeEventFilter(this); }

    // Watches `window` from now on, ahead of every filter installed so far.
    void watch(QWindow* window)
    {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
        m_window = window;
        presses = 0;
        releases = 0;
    }

    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress)
            ++presses;
        if (watched == m_window && event->type() == QEvent::KeyRelease)
            ++releases;
        return false;
    }

private:
    QWindow* m_window = nullptr;
};

// How the key of a cell is pressed.
enum class Press { returnKey, space, escape, returnHeldFromBefore, returnAtOnce };

const char* nameOf(Press press)
{
    switch (press) {
    case Press::returnKey:
        return "Return";
    case Press::space:
        return "Space";
    case Press::escape:
        return "Escape";
    case Press::returnHeldFromBefore:
        return "Return held from before";
    case Press::returnAtOnce:
        break;
    }
    return "Return within 0.3 s of the alert";
}

class AlertKeysOnDisplay;

// One row of the table: an alert as the user meets it, and what each key does on it.
struct KeyRow {
    const char* name;
    // What comes before the alert the keys are pressed on (an alert it replaces).
    std::function<void(AlertKeysOnDisplay&)> before;
    std::function<QList<MeetingOccurrence>(AlertKeysOnDisplay&)> meetings;
    // What happens once the alert has the keyboard, before the key is pressed.
    std::function<void(AlertKeysOnDisplay&)> then;
    std::optional<Action> onReturn;
    std::optional<Action> onSpace;
    Action onEscape;
};

// The keys of the alert as a person presses them: through the X server, to the window that has
// the keyboard. Return joins (the Join with the keyboard, else the primary meeting) and does
// nothing else; Space acts on the control with the keyboard; Escape dismisses; a key held down
// as the alert takes the keyboard, and a key pressed right after it appears, do nothing.
class AlertKeysOnDisplay : public testing::AlertOnDisplay {
public:
    // Shows the alert and presses the key; false when the machine was too slow to press it
    // within 0.3 s of the alert, and the cell has to be run again.
    bool runCell(const KeyRow& row, Press press)
    {
        actions.clear();
        viewClockAhead = 0;
        // Only the cell about it waits for the hold on keys as the alert appears.
        controller.setKeyGuard(press == Press::returnAtOnce ? FullScreenAlertController::keyGuard
                                                            : std::chrono::milliseconds(0));
        EXPECT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 5000));
        if (row.before)
            row.before(*this);
        const bool held = press == Press::returnHeldFromBefore;
        if (held)
            EXPECT_TRUE(runXdotool(QStringLiteral("keydown"), QStringLiteral("Return")));
        const auto releaseHeldKey = qScopeGuard([&] {
            if (held)
                runXdotool(QStringLiteral("keyup"), QStringLiteral("Return"));
        });
        EXPECT_TRUE(controller.present(row.meetings(*this), std::nullopt, record));
        EXPECT_TRUE(waitForTheKeyboard());
        if (!controller.isPresenting()) {
            ADD_FAILURE() << "the alert went before its key was pressed";
            return true;
        }
        QElapsedTimer sinceTheKeyboardCame;
        sinceTheKeyboardCame.start();
        if (row.then)
            row.then(*this);
        witness.watch(shownPanel()->windowHandle());
        if (!pressKey(press, sinceTheKeyboardCame)) {
            // Too late to say anything of the hold: the cell starts again.
            processEventsUntil([&] { return witness.releases > 0; }, 5000);
            controller.dismiss();
            return false;
        }
        if (held) {
            // Its repeats reach the alert; then the key comes up.
            EXPECT_TRUE(processEventsUntil([&] { return witness.presses >= 2; }, 5000));
            const int releases = witness.releases;
            EXPECT_TRUE(runXdotool(QStringLiteral("keyup"), QStringLiteral("Return")));
            EXPECT_TRUE(processEventsUntil([&] { return witness.releases > releases; }, 5000));
        }
        expectOutcome(press == Press::returnKey ? row.onReturn
                      : press == Press::space   ? row.onSpace
                      : press == Press::escape  ? std::optional(row.onEscape)
                                                : std::nullopt);
        return true;
    }

    FullScreenMeetingAlertView& view() const { return *shownPanel()->view(); }

    // The view's time moves on by `seconds` at once, as at its next tick.
    void moveTheViewsClockOn(double seconds)
    {
        viewClockAhead = seconds;
        view().refresh();
    }

    // The first alert of a row that replaces it, shown with the keyboard and with its keys free.
    void showFirst(const QList<MeetingOccurrence>& meetings)
    {
        ASSERT_TRUE(controller.present(meetings, std::nullopt, record));
        ASSERT_TRUE(waitForTheKeyboard());
        ASSERT_TRUE(processEventsUntil([&] { return !shownPanel()->areKeysHeld(); }, 5000));
    }

private:
    bool waitForTheKeyboard()
    {
        return processEventsUntil(
            [&] {
                return !controller.isPresenting()
                       || (controller.panel()->isKeyWindow() && shownPanel() && shownPanel()->isActiveWindow());
            },
            10000);
    }

    bool pressKey(Press press, const QElapsedTimer& sinceTheKeyboardCame)
    {
        if (press == Press::returnAtOnce) {
            EXPECT_TRUE(pressKeyOnTheServer(QStringLiteral("Return")));
            return sinceTheKeyboardCame.elapsed() < 300;
        }
        if (press == Press::returnHeldFromBefore)
            return true;
        // A window manager that granted the keyboard late holds the keys a second.
        EXPECT_TRUE(processEventsUntil([&] { return !shownPanel()->areKeysHeld(); }, 5000));
        const char* key = press == Press::returnKey ? "Return" : press == Press::space ? "space" : "Escape";
        EXPECT_TRUE(pressKeyOnTheServer(QString::fromLatin1(key)));
        return true;
    }

    void expectOutcome(const std::optional<Action>& expected)
    {
        if (expected) {
            EXPECT_TRUE(processEventsUntil([&] { return !actions.isEmpty(); }, 5000));
            EXPECT_EQ(actions, QList<Action>{*expected});
            return;
        }
        // The key has come and gone, and was handled as it came.
        EXPECT_TRUE(processEventsUntil([&] { return witness.releases > 0; }, 5000));
        EXPECT_TRUE(
            processEventsUntil([&] { return !controller.isPresenting() || !shownPanel()->areKeysHeld(); }, 5000));
        EXPECT_EQ(actions, QList<Action>{});
        EXPECT_TRUE(controller.isPresenting());
        controller.dismiss();
    }

    KeyWitness witness;
};

MeetingOccurrence meetingAt(const QString& series, Date start, bool withLink)
{
    auto meeting = alertMeeting(series, start).titled(QStringLiteral("Meeting %1").arg(series));
    if (withLink)
        meeting.withLink(QStringLiteral("https://meet.example.com/%1").arg(series));
    return meeting;
}

QList<KeyRow> keyRows(Date now)
{
    const auto plain = meetingAt(QStringLiteral("plain"), now.addingTimeInterval(120), false);
    const auto linked = meetingAt(QStringLiteral("linked"), now.addingTimeInterval(120), true);
    const auto second = meetingAt(QStringLiteral("second"), now.addingTimeInterval(180), true);
    // Far enough ahead not to start by itself before the table's last cell.
    const auto soon = meetingAt(QStringLiteral("soon"), now.addingTimeInterval(600), true);
    const auto ids = [](const QList<MeetingOccurrence>& meetings) {
        QList<MeetingIdentity> identities;
        for (const auto& meeting : meetings)
            identities.append(meeting.identity);
        return identities;
    };
    const auto just = [](QList<MeetingOccurrence> meetings) { return [meetings](auto&) { return meetings; }; };
    return {
        {"one meeting without a link", nullptr, just({plain}), nullptr, std::nullopt, std::nullopt,
         Action::dismiss(ids({plain}))},
        {"one meeting with a link", nullptr, just({linked}), nullptr, Action::join(linked), Action::join(linked),
         Action::dismiss(ids({linked}))},
        {"no link, then a link", nullptr, just({plain, linked}), nullptr, Action::join(linked), Action::join(linked),
         Action::dismiss(ids({plain, linked}))},
        {"two with links, the second's Join focused", nullptr, just({linked, second}),
         [](AlertKeysOnDisplay& test) { test.view().cards()[1]->joinButton()->setFocus(Qt::TabFocusReason); },
         Action::join(second), Action::join(second), Action::dismiss(ids({linked, second}))},
        {"the last meeting starts under Until start", nullptr, just({soon}),
         [](AlertKeysOnDisplay& test) {
             test.view().snoozeButton(FullScreenAlertSnooze::untilStart)->setFocus(Qt::TabFocusReason);
             test.moveTheViewsClockOn(601);
         },
         Action::join(soon), Action::join(soon), Action::dismiss(ids({soon}))},
        {"replaced after a calendar change", [plain](AlertKeysOnDisplay& test) { test.showFirst({plain}); },
         just({plain, linked}), nullptr, Action::join(linked), Action::join(linked),
         Action::dismiss(ids({plain, linked}))},
    };
}

TEST_F(AlertKeysOnDisplay, EachKeyDoesWhatTheRuleSaysOnEveryKindOfAlert)
{
    for (const KeyRow& row : keyRows(timers.now())) {
        for (const Press press :
             {Press::returnKey, Press::space, Press::escape, Press::returnHeldFromBefore, Press::returnAtOnce}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(QString::fromLatin1(row.name), QString::fromLatin1(nameOf(press)))
                             .toStdString());
            bool inTime = false;
            for (int attempt = 0; attempt < 3 && !inTime; ++attempt)
                inTime = runCell(row, press);
            EXPECT_TRUE(inTime) << "the key was never pressed within 0.3 s of the alert";
        }
    }
}

} // namespace
} // namespace quorvane
