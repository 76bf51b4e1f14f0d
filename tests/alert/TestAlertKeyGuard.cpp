#include "alert/AlertKeyGuard.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <chrono>
#include <optional>

namespace quorvane {
namespace {

using std::chrono::milliseconds;

// The hold every row uses, and the window system's time at which the keyboard comes.
constexpr milliseconds guardPause{500};
constexpr quint64 guardKeyboardCame = 1'000'000;

constexpr quint32 escapeKey = 9;
constexpr quint32 returnKey = 36;
constexpr quint32 spaceKey = 65;
constexpr quint32 tabKey = 23;
constexpr quint32 altKey = 64;

// One key event as the window system delivers it: stamped at `at` (milliseconds after the
// keyboard came), handled at `handledAt` (the same when not given), and whether the guard lets
// it through.
struct GuardKeyStep {
    QEvent::Type type = QEvent::KeyPress;
    quint32 code = 0;
    qint64 at = 0;
    std::optional<qint64> handledAt;
    bool flaggedRepeat = false;
    bool acts = false;
};

GuardKeyStep guardPress(quint32 code, qint64 at, bool acts = false)
{
    return {.type = QEvent::KeyPress, .code = code, .at = at, .acts = acts};
}

GuardKeyStep guardRelease(quint32 code, qint64 at, bool acts = false)
{
    return {.type = QEvent::KeyRelease, .code = code, .at = at, .acts = acts};
}

// Text typed on into another window as the alert takes the keyboard, one key every `interval`
// milliseconds from just before the keyboard came until `until`: letters, spaces, Tabs and a
// Return, none of which acts.
QList<GuardKeyStep> guardTypingOn(qint64 interval, qint64 until)
{
    const quint32 codes[] = {38, 56, spaceKey, tabKey, 57, returnKey, 32, spaceKey};
    QList<GuardKeyStep> steps;
    int i = 0;
    for (qint64 at = -interval / 2; at < until; at += interval, ++i) {
        const quint32 code = codes[i % std::size(codes)];
        steps << guardPress(code, at) << guardRelease(code, at + interval / 2);
    }
    return steps;
}

struct GuardRow {
    const char* name;
    QList<quint32> downWhenTheKeyboardCame;
    QList<GuardKeyStep> steps;
};

QList<GuardRow> guardRows()
{
    auto typing130 = guardTypingOn(130, 2000);
    typing130 << guardPress(returnKey, 2500, true) << guardRelease(returnKey, 2560, true);
    auto typing250 = guardTypingOn(250, 2500);
    typing250 << guardPress(escapeKey, 3000, true);
    // A key held in the other window, its repeats arriving as a release and a press with one
    // stamp, not flagged, and the server not listing it as down; slower than the guardPause.
    QList<GuardKeyStep> unflaggedRepeats;
    for (qint64 at = 40; at < 2500; at += 600)
        unflaggedRepeats << guardRelease(escapeKey, at) << guardPress(escapeKey, at);
    unflaggedRepeats << guardRelease(escapeKey, 2600) << guardPress(escapeKey, 3200, true);
    return {
        {"typing on at 130 ms a key, then a pause and Return", {}, typing130},
        {"typing on at 250 ms a key, then a pause and Escape", {}, typing250},
        {"a key stamped inside the hold but handled after it",
         {},
         {{.code = escapeKey, .at = 200, .handledAt = 900},
          {.type = QEvent::KeyRelease, .code = escapeKey, .at = 260, .handledAt = 950},
          guardPress(escapeKey, 720, true)}},
        {"repeats as release-press pairs of a key whose press the alert never saw", {}, unflaggedRepeats},
        {"a key down when the keyboard came, its first repeat after the pause",
         {escapeKey},
         {guardPress(escapeKey, 660), guardRelease(escapeKey, 900), guardPress(escapeKey, 1500, true)}},
        {"after the pause keys act without another",
         {},
         {guardPress(tabKey, 600, true), guardRelease(tabKey, 650, true), guardPress(spaceKey, 700, true),
          guardRelease(spaceKey, 760, true)}},
        {"a key that acted: its repeats do nothing, flagged or as pairs",
         {},
         {guardPress(escapeKey, 600, true),
          {.code = escapeKey, .at = 1100, .flaggedRepeat = true},
          guardRelease(escapeKey, 1200, true),
          guardPress(escapeKey, 1200),
          guardRelease(escapeKey, 1300),
          guardPress(escapeKey, 2000, true)}},
        {"a release alone does nothing", {}, {guardRelease(spaceKey, 900)}},
        {"a key pressed in the hold does nothing, nor does its release after it",
         {},
         {guardPress(spaceKey, 100), guardRelease(spaceKey, 800), guardPress(spaceKey, 1400, true)}},
        {"Alt pressed in the hold, its release taken by the window manager's grab, pressed again later",
         {},
         {guardPress(altKey, 100), guardPress(altKey, 2000, true), guardRelease(altKey, 2100, true)}},
        {"a modifier typed on keeps the hold",
         {},
         {guardPress(altKey, 300), guardPress(tabKey, 700), guardRelease(tabKey, 750), guardRelease(altKey, 760),
          guardPress(returnKey, 1300, true)}},
    };
}

class KeyGuardTest : public ::testing::Test {
protected:
    KeyGuardTest()
    {
        guard.eventTimeNow = [this] { return clock; };
        guard.hasKeyboard = [this] { return hasKeyboard; };
        guard.keysDown = [this] { return down; };
    }

    // Delivers `step` at its handling time; true when the guard swallowed it.
    bool deliver(const GuardKeyStep& step)
    {
        clock = guardKeyboardCame + step.handledAt.value_or(step.at);
        QKeyEvent event(step.type, Qt::Key_Escape, Qt::NoModifier, step.code, 0, 0, QString(), step.flaggedRepeat);
        event.setTimestamp(guardKeyboardCame + step.at);
        return guard.swallows(event);
    }

    bool click(QEvent::Type type, qint64 at)
    {
        clock = guardKeyboardCame + at;
        QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(guardKeyboardCame + at);
        return guard.swallows(event);
    }

    AlertKeyGuard guard;
    quint64 clock = guardKeyboardCame;
    bool hasKeyboard = true;
    QList<quint32> down;
};

// Keys typed on as the alert takes the keyboard do nothing until the user pauses, judged by each
// key's own stamp: a run of keys is held to its end however long it goes on, a key whose press
// the alert never saw does nothing, and a release and a press with one stamp are a repeat.
TEST_F(KeyGuardTest, KeysActOnlyAfterTheUsersPauseJudgedByTheirOwnTime)
{
    for (const GuardRow& row : guardRows()) {
        SCOPED_TRACE(row.name);
        AlertKeyGuard fresh;
        guard = fresh;
        guard.eventTimeNow = [this] { return clock; };
        guard.hasKeyboard = [this] { return hasKeyboard; };
        guard.keysDown = [this] { return down; };
        down = row.downWhenTheKeyboardCame;
        clock = guardKeyboardCame;
        guard.holdKeys(guardPause);
        down.clear();
        for (const GuardKeyStep& step : row.steps) {
            SCOPED_TRACE(::testing::Message()
                         << (step.type == QEvent::KeyPress ? "press " : "release ") << step.code << " at " << step.at);
            EXPECT_EQ(!deliver(step), step.acts);
        }
    }
}

// A hold asked for before the keyboard comes starts when it comes, however late.
TEST_F(KeyGuardTest, AHoldWaitsForTheKeyboard)
{
    hasKeyboard = false;
    guard.holdKeys(guardPause);
    clock = guardKeyboardCame + 5000;
    EXPECT_TRUE(guard.areKeysHeld());
    hasKeyboard = true;
    guard.keyboardArrived();
    EXPECT_EQ(guard.keyboardTime(), guardKeyboardCame + 5000);
    EXPECT_TRUE(deliver(guardPress(returnKey, 5300)));
    EXPECT_TRUE(deliver(guardRelease(returnKey, 5350)));
    EXPECT_FALSE(deliver(guardPress(returnKey, 5900)));
}

// The window manager's close request passes through the same hold: Alt+F4 typed for the other
// window does nothing, one typed after the guardPause closes.
TEST_F(KeyGuardTest, ACloseRequestIsHeldWithTheKeys)
{
    guard.holdKeys(guardPause);
    EXPECT_TRUE(deliver(guardPress(altKey, 200)));
    clock = guardKeyboardCame + 800;
    EXPECT_TRUE(guard.holdsCloseRequest()) << "Alt is still down";
    EXPECT_TRUE(deliver(guardRelease(altKey, 850)));
    clock = guardKeyboardCame + 900;
    EXPECT_FALSE(guard.holdsCloseRequest());
    EXPECT_FALSE(deliver(guardPress(altKey, 2000)));
    clock = guardKeyboardCame + 2050;
    EXPECT_FALSE(guard.holdsCloseRequest()) << "Alt pressed after the pause";

    // The window manager's grab took Alt's release: the close request that comes much later is
    // not held for it.
    EXPECT_FALSE(deliver(guardRelease(altKey, 2100)));
    clock = guardKeyboardCame + 2150;
    guard.holdKeys(guardPause);
    EXPECT_TRUE(deliver(guardPress(altKey, 2200)));
    clock = guardKeyboardCame + 2800;
    EXPECT_TRUE(guard.holdsCloseRequest());
    clock = guardKeyboardCame + 4000;
    EXPECT_FALSE(guard.holdsCloseRequest());
}

// A key pressed on the alert and released in its menu is up: the next press acts.
TEST_F(KeyGuardTest, AKeyReleasedInTheAlertsMenuIsUp)
{
    guard.holdKeys(guardPause);
    EXPECT_FALSE(deliver(guardPress(spaceKey, 600)));
    QKeyEvent inTheMenu(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, spaceKey, 0, 0);
    inTheMenu.setTimestamp(guardKeyboardCame + 700);
    guard.releasedElsewhere(inTheMenu);
    EXPECT_FALSE(deliver(guardPress(spaceKey, 1500)));
}

// A click whose press came before the window was drawn or within the guardPause after does nothing,
// nor does its release; a later one acts.
TEST_F(KeyGuardTest, ClicksActOnlyAfterThePauseSinceTheWindowWasDrawn)
{
    guard.holdKeys(guardPause);
    EXPECT_TRUE(guard.areClicksHeld());
    EXPECT_TRUE(click(QEvent::MouseButtonPress, 50)) << "before the window was drawn";
    clock = guardKeyboardCame + 100;
    EXPECT_TRUE(guard.windowDrawn());
    EXPECT_FALSE(guard.windowDrawn());
    EXPECT_TRUE(click(QEvent::MouseButtonRelease, 150));
    EXPECT_TRUE(click(QEvent::MouseButtonPress, 210));
    clock = guardKeyboardCame + 700;
    EXPECT_TRUE(click(QEvent::MouseButtonRelease, 700)) << "handled after the pause";
    EXPECT_EQ(guard.clickHoldLeft(), milliseconds(0));
    EXPECT_FALSE(click(QEvent::MouseButtonPress, 620));
    EXPECT_FALSE(click(QEvent::MouseButtonRelease, 700));

    guard.windowHidden();
    EXPECT_TRUE(click(QEvent::MouseButtonPress, 800)) << "shown again, not drawn yet";
}

} // namespace
} // namespace quorvane
