#include "AlertOnDisplayFixture.h"

#include "alert/AlertButton.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QWindow>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::InputWitness;
using testing::pressKeyOnTheServer;
using testing::processEventsUntil;
using testing::serverMillisecondsFrom;
using Action = FullScreenAlertAction;

bool runXdotool(const QString& command, const QString& key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {command, key}) == 0;
}

constexpr quint32 returnCode = 36;

// How the key of a cell is pressed.
enum class Press { returnKey, shiftReturn, ctrlReturn, altReturn, space, escape, returnHeldFromBefore, returnAtOnce };

// The keys of a cell as xdotool names them.
const char* keysOf(Press press)
{
    switch (press) {
    case Press::shiftReturn:
        return "shift+Return";
    case Press::ctrlReturn:
        return "ctrl+Return";
    case Press::altReturn:
        return "alt+Return";
    case Press::space:
        return "space";
    case Press::escape:
        return "Escape";
    case Press::returnKey:
    case Press::returnHeldFromBefore:
    case Press::returnAtOnce:
        break;
    }
    return "Return";
}

const char* nameOf(Press press)
{
    switch (press) {
    case Press::returnKey:
        return "Return";
    case Press::shiftReturn:
    case Press::ctrlReturn:
    case Press::altReturn:
        return keysOf(press);
    case Press::space:
        return "Space";
    case Press::escape:
        return "Escape";
    case Press::returnHeldFromBefore:
        return "Return held from before";
    case Press::returnAtOnce:
        break;
    }
    return "Return within the hold, judged by its own stamp";
}

bool isReturn(Press press)
{
    return press == Press::returnKey || press == Press::shiftReturn || press == Press::ctrlReturn
           || press == Press::altReturn;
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
// the keyboard. Return and Space act on the control the user moved the keyboard to, and Return
// joins the primary meeting where the keyboard is where the alert put it; Return with modifiers
// acts as Return; Escape dismisses; a key held down as the alert takes the keyboard, and a key
// pressed right after it appears, do nothing.
class AlertKeysOnDisplay : public testing::AlertOnDisplay {
public:
    // The hold of the cell that presses its key right after the alert took the keyboard: long, so
    // that the key nearly always falls within it; whether it did, the key's own stamp tells.
    static constexpr std::chrono::milliseconds earlyKeyHold{1000};

    // Shows the alert and presses the key; false when the key of the cell about the hold came
    // after the hold by its own stamp (a slow machine), and the cell has to be run again.
    bool runCell(const KeyRow& row, Press press)
    {
        actions.clear();
        viewClockAhead = 0;
        // Only the cell about it waits for the hold on keys as the alert appears.
        controller.setKeyGuard(press == Press::returnAtOnce ? earlyKeyHold : std::chrono::milliseconds(0));
        EXPECT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));
        // Held from before the row's first alert too, where it replaces one.
        const bool held = press == Press::returnHeldFromBefore;
        if (held)
            EXPECT_TRUE(runXdotool(QStringLiteral("keydown"), QStringLiteral("Return")));
        const auto releaseHeldKey = qScopeGuard([&] {
            if (held)
                runXdotool(QStringLiteral("keyup"), QStringLiteral("Return"));
        });
        if (row.before)
            row.before(*this);
        EXPECT_TRUE(controller.present(row.meetings(*this), std::nullopt, record));
        EXPECT_TRUE(waitForTheKeyboard());
        if (!controller.isPresenting()) {
            ADD_FAILURE() << "the alert went before its key was pressed";
            return true;
        }
        witness.watch([this] { return shownPanel() ? shownPanel()->windowHandle() : nullptr; });
        if (row.then)
            row.then(*this);
        if (!pressKey(press)) {
            // The key came after the hold: the cell says nothing of it and starts again.
            processEventsUntil([&] { return witness.releases() > 0; }, 30000);
            controller.dismiss();
            return false;
        }
        if (held) {
            // Its repeats reach the alert, until another key is pressed; then the key comes up.
            EXPECT_TRUE(
                processEventsUntil([&] { return returnPresses() >= 2 || witness.presses() > returnPresses(); }, 30000));
            const qsizetype releases = witness.releases();
            EXPECT_TRUE(runXdotool(QStringLiteral("keyup"), QStringLiteral("Return")));
            EXPECT_TRUE(processEventsUntil([&] { return witness.releases() > releases; }, 30000));
        }
        expectOutcome(isReturn(press)          ? row.onReturn
                      : press == Press::space  ? row.onSpace
                      : press == Press::escape ? std::optional(row.onEscape)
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
    // The time of views drawn from now on moves on by `seconds`; the shown view is not redrawn.
    void moveTheNextViewsClockOn(double seconds) { viewClockAhead = seconds; }

    // The first alert of a row that replaces it, shown with the keyboard and with its keys free.
    void showFirst(const QList<MeetingOccurrence>& meetings)
    {
        ASSERT_TRUE(controller.present(meetings, std::nullopt, record));
        ASSERT_TRUE(waitForTheKeyboard());
        ASSERT_TRUE(processEventsUntil([&] { return !shownPanel()->areKeysHeld(); }, 30000));
    }

    // Presses Tab `count` times through the X server and waits until the alert had them.
    void pressTab(int count)
    {
        const qsizetype before = witness.releases();
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(pressKeyOnTheServer(QStringLiteral("Tab")));
        ASSERT_TRUE(processEventsUntil([&] { return witness.releases() >= before + count; }, 30000));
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

    qsizetype returnPresses() const
    {
        qsizetype count = 0;
        for (const auto& input : witness.of(QEvent::KeyPress))
            count += input.code == returnCode ? 1 : 0;
        return count;
    }

    // Presses the cell's key; false when the key about the hold came after it by its own stamp.
    bool pressKey(Press press)
    {
        if (press == Press::returnAtOnce) {
            const auto keyboardCame = shownPanel()->keyboardTime();
            EXPECT_TRUE(pressKeyOnTheServer(QStringLiteral("Return")));
            EXPECT_TRUE(processEventsUntil([&] { return returnPresses() > 0; }, 30000));
            const auto presses = witness.of(QEvent::KeyPress);
            return keyboardCame && !presses.isEmpty()
                   && serverMillisecondsFrom(*keyboardCame, presses.constFirst().at) < earlyKeyHold.count();
        }
        if (press == Press::returnHeldFromBefore)
            return true;
        // A window manager that granted the keyboard late holds the keys a second.
        EXPECT_TRUE(processEventsUntil([&] { return !shownPanel()->areKeysHeld(); }, 30000));
        EXPECT_TRUE(pressKeyOnTheServer(QString::fromLatin1(keysOf(press))));
        return true;
    }

    void expectOutcome(const std::optional<Action>& expected)
    {
        if (expected) {
            EXPECT_TRUE(processEventsUntil([&] { return !actions.isEmpty(); }, 30000));
            EXPECT_EQ(actions, QList<Action>{*expected});
            // As the application does once it has carried the action out.
            controller.dismiss();
            return;
        }
        // The key has come and gone, and was handled as it came.
        EXPECT_TRUE(processEventsUntil([&] { return witness.releases() > 0; }, 30000));
        EXPECT_TRUE(
            processEventsUntil([&] { return !controller.isPresenting() || !shownPanel()->areKeysHeld(); }, 30000));
        EXPECT_EQ(actions, QList<Action>{});
        EXPECT_TRUE(controller.isPresenting());
        controller.dismiss();
    }

    InputWitness witness;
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
        // Return acts on the control the user moved to, as the desktop's buttons do.
        {"one meeting with a link, Tab twice to 1 minute", nullptr, just({linked}),
         [](AlertKeysOnDisplay& test) { test.pressTab(2); },
         Action::snooze(ids({linked}), FullScreenAlertSnooze::oneMinute),
         Action::snooze(ids({linked}), FullScreenAlertSnooze::oneMinute), Action::dismiss(ids({linked}))},
        // The user chose "Until start"; in the alert that replaces it every meeting has started,
        // and the disabled button is nobody's choice: the keyboard is where the alert puts it.
        {"replaced with the chosen control disabled",
         [soon](AlertKeysOnDisplay& test) {
             test.showFirst({soon});
             test.view().snoozeButton(FullScreenAlertSnooze::untilStart)->setFocus(Qt::TabFocusReason);
             test.moveTheNextViewsClockOn(601);
         },
         just({plain, soon}),
         [](AlertKeysOnDisplay& test) { EXPECT_EQ(test.view().userChosenControl(), std::nullopt); }, Action::join(soon),
         Action::join(soon), Action::dismiss(ids({plain, soon}))},
    };
}

TEST_F(AlertKeysOnDisplay, EachKeyDoesWhatTheRuleSaysOnEveryKindOfAlert)
{
    for (const KeyRow& row : keyRows(timers.now())) {
        for (const Press press : {Press::returnKey, Press::shiftReturn, Press::ctrlReturn, Press::altReturn,
                                  Press::space, Press::escape, Press::returnHeldFromBefore, Press::returnAtOnce}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(QString::fromLatin1(row.name), QString::fromLatin1(nameOf(press)))
                             .toStdString());
            // A key that a slow machine sent after the hold says nothing of the hold: the cell is
            // set up again, a few times at most, and says so when it never came in time.
            bool inTime = false;
            for (int attempt = 0; attempt < 5 && !inTime; ++attempt)
                inTime = runCell(row, press);
            if (!inTime)
                std::cout << "[ NOTE     ] the key never came within the hold; the cell was not judged\n";
        }
    }
}

} // namespace
} // namespace quorvane
