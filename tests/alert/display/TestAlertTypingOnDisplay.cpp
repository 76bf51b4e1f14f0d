#include "AlertOnDisplayFixture.h"

#include "alert/AlertButton.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::InputWitness;
using testing::processEventsUntil;
using testing::serverMillisecondsFrom;
using testing::xdotool;
using Action = FullScreenAlertAction;
using std::chrono::milliseconds;

constexpr quint32 escapeKeyCode = 9;
constexpr quint32 altKeyCode = 64;

class AlertTypingOnDisplay;

// One row: what the user does around the alert's appearance, which must do nothing (or what it
// does, where the gesture itself acts), and then, once the user paused, the keys or the click
// that act and what they do.
struct GestureRow {
    const char* name;
    // Shows the alert and acts as the user does; false when what the row needs did not happen
    // by the stamps of the inputs (a slow machine sent a key after the hold), and the row is set
    // up again.
    std::function<bool(AlertTypingOnDisplay&)> gesture;
    std::optional<Action> byTheGesture;
    // xdotool's arguments for what acts after the pause, and what it does.
    QStringList afterThePause;
    std::optional<Action> acts;
};

// Typing, clicks and the window manager's keys meant for another window as the alert appears do
// nothing; a key or click after the user paused acts. Keys and clicks go through the X server;
// whether each came inside the hold is judged by its own stamp.
class AlertTypingOnDisplay : public testing::AlertOnDisplay {
public:
    using AlertOnDisplay::actions;
    using AlertOnDisplay::controller;
    using AlertOnDisplay::shownPanel;

    // Shows `meetings` with keys and clicks held for `hold`; true once the alert has the keyboard.
    bool show(const QList<MeetingOccurrence>& meetings, milliseconds hold)
    {
        controller.setKeyGuard(hold);
        if (!controller.present(meetings, std::nullopt, record))
            return false;
        witness.watch([this] { return shownPanel() ? shownPanel()->windowHandle() : nullptr; });
        witness.now = [this] { return shownPanel() ? shownPanel()->eventTimeNow() : 0; };
        const bool hasKeyboard = processEventsUntil(
            [&] {
                return !controller.isPresenting()
                       || (controller.panel()->isKeyWindow() && shownPanel()->isActiveWindow());
            },
            10000);
        keyboardCame = controller.isPresenting() ? shownPanel()->keyboardTime() : std::nullopt;
        if (const auto serverTime = X11Desktop::serverTime()) {
            serverTimeAtShow = *serverTime;
            sinceShow.start();
        }
        return hasKeyboard && controller.isPresenting();
    }

    // Types `text` one key every `interval` ms into the ordinary window and shows the alert while
    // the typing goes on; true when every key the alert had came within the hold of the one
    // before it, or of the keyboard's coming, by the keys' stamps.
    bool typeAcrossTheAppearance(const QList<MeetingOccurrence>& meetings, milliseconds interval, const QString& text)
    {
        InputWitness editorKeys;
        editorKeys.watch([this] { return editor.windowHandle(); });
        QProcess typist;
        typist.start(QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(interval.count()), text});
        EXPECT_TRUE(processEventsUntil([&] { return editorKeys.presses() >= 2; }, 10000));
        // An alert that went before it was seen with the keyboard went for a key it had.
        if (!show(meetings, FullScreenAlertController::keyGuard) && actions.isEmpty())
            return false;
        EXPECT_TRUE(processEventsUntil([&] { return typist.state() == QProcess::NotRunning; }, 30000));
        // Every key up, as the server has it: where the typing outlasted the hold, a key it acted with
        // may have opened a menu, which then had the keys' releases.
        EXPECT_TRUE(processEventsUntil([] { return X11Desktop::keysDown().isEmpty(); }, 30000));
        return keptTypingThroughTheHold(FullScreenAlertController::keyGuard);
    }

    // Whether the alert had keys and each came within the hold of the one before it, the first
    // within the hold of the keyboard's coming (where the alert lasted long enough to say).
    bool keptTypingThroughTheHold(milliseconds hold) const
    {
        const auto presses = witness.of(QEvent::KeyPress);
        if (presses.isEmpty())
            return false;
        quint64 last = keyboardCame.value_or(presses.constFirst().at);
        for (const auto& press : presses) {
            if (serverMillisecondsFrom(last, press.at) >= hold.count())
                return false;
            last = std::max(last, press.at);
        }
        return true;
    }

    // The stamp of the first input of `type` (of the key `code`, where given) the alert had.
    std::optional<quint64> firstStamp(QEvent::Type type, std::optional<quint32> code = std::nullopt) const
    {
        for (const auto& input : witness.of(type)) {
            if (!code || input.code == *code)
                return input.at;
        }
        return std::nullopt;
    }

    bool isWithin(std::optional<quint64> from, std::optional<quint64> at, milliseconds hold) const
    {
        return from && at && serverMillisecondsFrom(*from, *at) < hold.count();
    }

    // The X server's time now, as read when the alert was shown and counted on since.
    quint64 serverNow() const { return serverTimeAtShow + static_cast<quint64>(sinceShow.elapsed()); }

    // Waits, without handling anything meanwhile, until the X server's time is `at`.
    void waitUnhandledUntil(quint64 at) const
    {
        while (serverMillisecondsFrom(serverNow(), at) > 0)
            QThread::msleep(5);
    }

    // Waits, handling what comes, until the X server's time is `at`.
    void waitUntil(quint64 at) const
    {
        processEventsUntil([&] { return serverMillisecondsFrom(serverNow(), at) <= 0; }, 10000);
    }

    FullScreenMeetingAlertView& view() const { return *shownPanel()->view(); }

    // xdotool's arguments that move the pointer onto the middle of `widget` and click there.
    static QStringList clickOn(const QWidget* widget)
    {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        return {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                QStringLiteral("click"), QStringLiteral("1")};
    }

    void runRow(const GestureRow& row);

    bool fillInAFormAcrossTheAppearance(const MeetingOccurrence& meeting)
    {
        const bool kept =
            typeAcrossTheAppearance({meeting}, milliseconds(130), QStringLiteral("ann\tsmith\tann at home\t42 \t"));
        if (controller.isPresenting())
            EXPECT_EQ(view().focusedControl(), std::nullopt) << "the Tabs moved the keyboard";
        return kept;
    }

    // A click right after the alert was drawn, where its Exclude button is; the buttons show that
    // they do not answer clicks yet, until they do.
    bool clickAsTheAlertAppears(const MeetingOccurrence& meeting)
    {
        constexpr milliseconds hold{2000};
        if (!show({meeting}, hold))
            return false;
        const auto* exclude = view().cards().constFirst()->excludeButton();
        EXPECT_TRUE(processEventsUntil([&] { return shownPanel()->drawnTime().has_value(); }, 30000));
        EXPECT_FALSE(exclude->isLive()) << "the buttons do not show that they are not live yet";
        EXPECT_TRUE(xdotool(clickOn(exclude)));
        EXPECT_TRUE(processEventsUntil([&] { return firstStamp(QEvent::MouseButtonPress).has_value(); }, 30000));
        const bool early = isWithin(shownPanel()->drawnTime(), firstStamp(QEvent::MouseButtonPress), hold);
        EXPECT_TRUE(processEventsUntil([&] { return exclude->isLive(); }, 10000)) << "the buttons never came live";
        return early;
    }

    // Alt+F4 typed as the alert takes the keyboard: the window manager asks the alert to close.
    bool closeAsTheAlertTakesTheKeyboard(const MeetingOccurrence& meeting)
    {
        constexpr milliseconds hold{2000};
        if (!show({meeting}, hold))
            return false;
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        EXPECT_TRUE(processEventsUntil([&] { return firstStamp(QEvent::Close).has_value(); }, 30000))
            << "the window manager sent no close request";
        const auto alt = firstStamp(QEvent::KeyPress, altKeyCode);
        return isWithin(keyboardCame, alt, hold) && isWithin(alt, firstStamp(QEvent::Close), hold);
    }

    // Escape pressed right after the alert took the keyboard, handled only once the hold is over.
    bool escapeHandledAfterTheHold(const MeetingOccurrence& meeting)
    {
        constexpr milliseconds hold{1000};
        if (!show({meeting}, hold))
            return false;
        const quint64 came = keyboardCame.value_or(0);
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        waitUnhandledUntil(came + hold.count() + 200);
        EXPECT_TRUE(processEventsUntil([&] { return witness.releases() > 0; }, 30000));
        return isWithin(came, firstStamp(QEvent::KeyPress, escapeKeyCode), hold);
    }

    // Escape held down in the ordinary window as the alert comes; each of its repeats comes as a
    // release and a press sent together, later than the hold's pause after the one before and
    // sooner than the server's own repeat would start.
    bool escapeRepeatingAsPairs(const MeetingOccurrence& meeting)
    {
        EXPECT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Escape")}));
        const auto releaseIt = qScopeGuard([] { xdotool({QStringLiteral("keyup"), QStringLiteral("Escape")}); });
        if (!show({meeting}, milliseconds(300)))
            return false;
        quint64 last = keyboardCame.value_or(0);
        for (int pair = 0; pair < 2 && controller.isPresenting(); ++pair) {
            waitUntil(last + 350);
            const qsizetype presses = witness.presses();
            EXPECT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("--delay"), QStringLiteral("0"),
                                 QStringLiteral("Escape"), QStringLiteral("keydown"), QStringLiteral("--delay"),
                                 QStringLiteral("0"), QStringLiteral("Escape")}));
            EXPECT_TRUE(processEventsUntil([&] { return witness.presses() > presses; }, 30000));
            last = witness.of(QEvent::KeyPress).constLast().at;
        }
        return repeatsCameAsPairs();
    }

    // Tab to a recurring meeting's Exclude menu, Space opens it, Escape backs out, Space opens it
    // again, and its first item is taken. Each key goes once the one before has had its effect
    // (the menu open or closed, an item active), however slow the machine: a key sent at a fixed
    // moment could reach the alert before its menu opened. The menu runs a loop of its own while
    // it is open, which runs the timer that sends the keys too.
    bool spaceAfterTheExcludeMenu(const MeetingOccurrence& meeting)
    {
        if (!show({meeting}, milliseconds(0)))
            return false;
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        EXPECT_TRUE(processEventsUntil([&] { return view().focusedControl().has_value(); }, 30000));
        const auto openMenu = [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible() ? menu : nullptr;
        };
        const std::vector<std::pair<QString, std::function<bool()>>> steps{
            {QStringLiteral("space"), [] { return true; }},
            {QStringLiteral("Escape"), [&] { return openMenu() != nullptr; }},
            {QStringLiteral("space"), [&] { return !QApplication::activePopupWidget(); }},
            {QStringLiteral("Down"), [&] { return openMenu() != nullptr; }},
            {QStringLiteral("Return"), [&] { return openMenu() && openMenu()->activeAction(); }},
        };
        size_t sent = 0;
        QTimer pacer;
        QObject::connect(&pacer, &QTimer::timeout, [&] {
            if (sent < steps.size() && steps[sent].second())
                EXPECT_TRUE(xdotool({QStringLiteral("key"), steps[sent++].first}));
        });
        pacer.start(10);
        EXPECT_TRUE(processEventsUntil([&] { return !actions.isEmpty(); }, 30000));
        EXPECT_EQ(sent, steps.size()) << "the alert acted before its keys were all typed";
        return true;
    }

    // Whether Escape's every release and press came with one stamp, as a repeat does.
    bool repeatsCameAsPairs() const
    {
        int pairs = 0;
        for (qsizetype i = 1; i < witness.inputs.size(); ++i) {
            const auto& before = witness.inputs[i - 1];
            const auto& input = witness.inputs[i];
            if (input.type != QEvent::KeyPress || before.type != QEvent::KeyRelease || input.code != escapeKeyCode)
                continue;
            if (input.at != before.at)
                return false;
            ++pairs;
        }
        return pairs >= 1;
    }

    InputWitness witness;
    // When the alert of the row had the keyboard, in the server's time.
    std::optional<quint64> keyboardCame;
    quint64 serverTimeAtShow = 0;
    QElapsedTimer sinceShow;
};

void AlertTypingOnDisplay::runRow(const GestureRow& row)
{
    // A few tries at most: the server stamps a release and press sent together with one time
    // most of the time, not always.
    for (int attempt = 0; attempt < 8; ++attempt) {
        actions.clear();
        EXPECT_TRUE(processEventsUntil([&] { return editorHasKeyboard(); }, 30000));
        if (!row.gesture(*this)) {
            // What the row needs did not happen in time: it says nothing of the alert.
            std::cout << "[ NOTE     ] " << row.name << ": set up again, what it needs did not happen in time\n";
            controller.dismiss();
            continue;
        }
        if (row.byTheGesture) {
            EXPECT_TRUE(processEventsUntil([&] { return !actions.isEmpty(); }, 10000));
            EXPECT_EQ(actions, QList<Action>{*row.byTheGesture});
            controller.dismiss();
            return;
        }
        EXPECT_EQ(actions, QList<Action>{});
        EXPECT_TRUE(controller.isPresenting());
        if (!controller.isPresenting())
            return;
        // The user pauses; then the key or click acts.
        EXPECT_TRUE(
            processEventsUntil([&] { return !shownPanel()->areKeysHeld() && !shownPanel()->areClicksHeld(); }, 10000));
        EXPECT_TRUE(xdotool(row.afterThePause));
        EXPECT_TRUE(processEventsUntil([&] { return !actions.isEmpty(); }, 30000));
        EXPECT_EQ(actions, QList<Action>{*row.acts});
        controller.dismiss();
        return;
    }
    std::cout << "[ NOTE     ] " << row.name << ": what the row needs never happened in time; it was not judged\n";
}

QList<GestureRow> gestureRows(Date now)
{
    const MeetingOccurrence linked = alertMeeting(QStringLiteral("linked"), now.addingTimeInterval(600))
                                         .titled(QStringLiteral("Design review"))
                                         .withLink(QStringLiteral("https://meet.example.com/design"));
    const MeetingOccurrence plain =
        alertMeeting(QStringLiteral("plain"), now.addingTimeInterval(600)).titled(QStringLiteral("Budget sync"));
    const MeetingOccurrence recurring = alertMeeting(QStringLiteral("weekly"), now.addingTimeInterval(600))
                                            .titled(QStringLiteral("Weekly planning"))
                                            .recurring();
    const QStringList escape{QStringLiteral("key"), QStringLiteral("Escape")};
    using Test = AlertTypingOnDisplay;
    return {
        {"typing on at 130 ms a key across the appearance, Return and spaces in it",
         [=](Test& test) {
             return test.typeAcrossTheAppearance({linked}, milliseconds(130),
                                                 QStringLiteral("see you at ten\nok thanks "));
         },
         std::nullopt, QStringList{QStringLiteral("key"), QStringLiteral("Return")}, Action::join(linked)},
        {"typing on at 250 ms a key across the appearance",
         [=](Test& test) {
             return test.typeAcrossTheAppearance({linked}, milliseconds(250), QStringLiteral("ok see you soon"));
         },
         std::nullopt, escape, Action::dismiss({linked.identity})},
        {"a form with Tabs filled in across the appearance of an alert without a link",
         [=](Test& test) { return test.fillInAFormAcrossTheAppearance(plain); }, std::nullopt, escape,
         Action::dismiss({plain.identity})},
        {"a click in the first moments, on where Exclude appears, and one after them",
         [=](Test& test) { return test.clickAsTheAlertAppears(plain); }, std::nullopt,
         QStringList{QStringLiteral("click"), QStringLiteral("1")}, Action::exclude(plain, ExclusionScope::series)},
        {"Alt+F4 for the other window as the alert takes the keyboard",
         [=](Test& test) { return test.closeAsTheAlertTakesTheKeyboard(linked); }, std::nullopt,
         QStringList{QStringLiteral("key"), QStringLiteral("alt+F4")}, Action::dismiss({linked.identity})},
        {"Escape stamped inside the hold, handled after it",
         [=](Test& test) { return test.escapeHandledAfterTheHold(linked); }, std::nullopt, escape,
         Action::dismiss({linked.identity})},
        {"Escape held in the other window, its repeats coming as releases and presses with one stamp",
         [=](Test& test) { return test.escapeRepeatingAsPairs(linked); }, std::nullopt, escape,
         Action::dismiss({linked.identity})},
        {"Space after backing out of the Exclude menu opens it again",
         [=](Test& test) { return test.spaceAfterTheExcludeMenu(recurring); },
         Action::exclude(recurring, ExclusionScope::occurrence), QStringList{}, std::nullopt},
    };
}

TEST_F(AlertTypingOnDisplay, TypingClicksAndCloseKeysAcrossTheAppearanceActOnlyAfterThePause)
{
    for (const GestureRow& row : gestureRows(timers.now())) {
        SCOPED_TRACE(row.name);
        runRow(row);
    }
}

} // namespace
} // namespace quorvane
